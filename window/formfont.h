#pragma once

#include <QStringList>

class QWidget;

// The form places its widgets at fixed pixel positions and sizes, laid out
// for 9-point text at 96 dpi in a compact Chinese font. Where the platform's
// default font is taller or wider (Noto Sans CJK has a line height of 1.45
// em), check box and radio button labels are cut off.

// The object names of the shown labels and buttons below `root` whose text
// (or check indicator) does not show whole in what their parents leave visible
// of them. Layouts must have run.
QStringList clippedTexts(const QWidget *root);

// Keeps the platform's default font when the form's texts fit in it;
// otherwise takes the first installed compact family at 9 points that makes
// them fit, or else the choice that cuts the fewest texts. Call once the
// application object exists, before the window is built.
void chooseFormFont();

// Whether each character of `text` beyond ASCII is in one of `families`
// (installed font families, each taken alone), as the toolkit's fallback
// from one font to the next would find it.
bool familiesShow(const QStringList &families, const QString &text);

// Whether the installed fonts show the window's title and the texts of the
// form's labels and buttons. Without a CJK font (fonts-noto-cjk,
// fonts-arphic-uming) each of them is a row of empty boxes. Call once the
// application object exists.
bool formTextsHaveFont();
