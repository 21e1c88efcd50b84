#pragma once

#include <QIcon>
#include <QImage>
#include <QRect>

// Pixel comparisons of tray pictures.
namespace picturecompare {

inline QImage Plain(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The smallest rectangle holding every pixel in which the two pictures differ; empty when they are the same.
inline QRect Differences(const QImage& a, const QImage& b)
{
    const QImage x = Plain(a);
    const QImage y = Plain(b);
    QRect changed;
    if (x.size() != y.size())
        return QRect(QPoint(0, 0), x.size().expandedTo(y.size()));
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            if (x.pixel(column, row) != y.pixel(column, row))
                changed |= QRect(column, row, 1, 1);
    return changed;
}

// How many opaque pixels inside `area` are close to `colour`.
inline int CountNear(const QImage& image, const QRect& area, QColor colour, int tolerance = 40)
{
    const QImage x = Plain(image);
    int count = 0;
    for (int row = area.top(); row <= area.bottom(); ++row)
        for (int column = area.left(); column <= area.right(); ++column) {
            const QColor c = x.pixelColor(column, row);
            if (c.alpha() == 255 && std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

// The icon's picture at `size` logical pixels on a screen of `ratio`, in device pixels.
inline QImage At(const QIcon& icon, int size, double ratio = 1.0)
{
    return Plain(icon.pixmap(QSize(size, size), ratio).toImage());
}

} // namespace picturecompare
