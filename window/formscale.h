#pragma once

#include <QByteArray>

// The form is laid out in pixels for text at 96 dpi. A desktop that asks for
// larger text (its Xft.dpi resource, or QT_FONT_DPI) would otherwise get
// larger letters in the same boxes, cut to fragments; instead the whole form
// is scaled by the ratio, boxes and letters alike, and text stays at 96 dpi
// within it. A scale factor the user set (QT_SCALE_FACTOR) is kept as it is.
// Call before the application object is made.
void scaleFormToDesktopDpi();

// The text resolution an X resource database asks for ("Xft.dpi: 144"), 0
// when it names none or one out of reason.
double resourceDpi(const QByteArray &resources);

// The scale of the form for text asked for at `dpi`: 1 at 96 dpi or less.
double formScale(double dpi);
