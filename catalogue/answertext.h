#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The text of a portal answer: the body decoded in the character set that
// its Content-Type names, UTF-8 when it names none. A character set that the
// program does not know leaves the answer unreadable.
std::optional<QString> answerText(const QByteArray &body, const QByteArray &contentType);
