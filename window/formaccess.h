#pragma once

class QColor;
class QWidget;

// The form made usable from the keyboard and by a screen reader, without
// changing how it looks at 96 dpi.

// Gives the form's controls the names a screen reader says where their own
// text does not tell them apart or is missing: an edition box names its
// subject ("数学 人教版"), the two "浏览" buttons what they open, the fields
// and lists what they hold.
void nameControls(QWidget *window);

// Tab runs through the form from the top left to the bottom right: the
// grades, the subjects row by row, the folder and the date, then the buttons.
void orderTabs(QWidget *window);

// Return and Enter press a focused push button of the window, as Space does.
void pressButtonsOnReturn(QWidget *window);

// The read-only lists (课程表, 下载选项) stay disabled, as the form has them,
// with their text dark enough to read (4.5:1 or better on their background).
void readableDisabledLists(QWidget *window);

// The contrast ratio of two colours (1 to 21), as WCAG defines it.
double contrastRatio(const QColor &a, const QColor &b);
