#pragma once

#include "support/outcome.h"

#include <QString>

// The failure to write the file `path`, the system's words `why` set off as
// its own: "无法写入文件 <path>（系统：<why>）".
Outcome cannotWrite(const QString &path, const QString &why);

// Replaces the entry `to` (whatever it is or points at) by `from` in one
// step. When it cannot, a failure to write `to`, in the system's words.
Outcome replaceEntry(const QString &from, const QString &to);
