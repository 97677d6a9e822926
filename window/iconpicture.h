#pragma once

#include <QImage>

class QString;

// The icon drawn in `svgFile` as a square picture of `size` pixels, or a null
// image when the file holds no drawing.
QImage iconPicture(const QString &svgFile, int size);
