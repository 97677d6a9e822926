#pragma once

#include <QString>
#include <optional>

// The playlist URL of a play answer: the string at `info`, `playurl`.
// Fails when the text is not JSON or that member is missing or no string.
std::optional<QString> readPlayUrl(const QString &text);
