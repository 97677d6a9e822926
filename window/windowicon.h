#pragma once

#include <QIcon>

// The given icon, or the program's own icon compiled into it when the given one
// yields no picture (its file missing or no image): an installed program starts
// in any folder and still shows its icon.
QIcon iconOrBuiltIn(const QIcon &icon);
