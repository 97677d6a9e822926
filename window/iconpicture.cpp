/*
 * Rasterises an SVG into a square image, cleared first because new QImage pixels are
 * uninitialised; other proportions are stretched.
 */
#include "window/iconpicture.h"

#include <QPainter>
#include <QSvgRenderer>

QImage iconPicture(const QString &svgFile, int size)
{
    QSvgRenderer drawing(svgFile);
    if (!drawing.isValid())
        return QImage();
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    drawing.render(&painter);
    return picture;
}
