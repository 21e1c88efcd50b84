#include "TTrayPicture.h"

#include "PngIcon.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

// A gap cut out around the badge and the mark keeps them apart from the envelope on any panel colour.
void CutOut(QPainter& p, const QPainterPath& shape, double gap)
{
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 2 * gap, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::black);
    p.drawPath(shape);
    p.restore();
}

// A red pill at the top right, as tall as about half the picture, widening for more digits.
void DrawBadge(QPainter& p, int pixels, const QString& text)
{
    const double height = std::round(pixels * 0.56);
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(6, static_cast<int>(std::round(height * 0.78))));
    QPainterPath glyphs;
    glyphs.addText(0, 0, font, text);
    const QRectF box = glyphs.boundingRect();
    // Long texts are squeezed rather than let out of the picture.
    const double room = pixels - height * 0.35;
    const double squeeze = std::min(1.0, room / box.width());
    const double width = std::min(static_cast<double>(pixels), std::max(height, box.width() * squeeze + height * 0.4));
    const QRectF pill(pixels - width, 0, width, height);

    QPainterPath shape;
    shape.addRoundedRect(pill, height / 2, height / 2);
    CutOut(p, shape, std::max(1.0, pixels / 22.0));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd7, 0x26, 0x1e));
    p.drawPath(shape);

    QTransform place;
    place.translate(pill.center().x(), pill.center().y());
    place.scale(squeeze, 1.0);
    place.translate(-box.center().x(), -box.center().y());
    p.setBrush(Qt::white);
    p.drawPath(place.map(glyphs));
}

// An amber warning triangle with an exclamation mark at the bottom left.
void DrawErrorMark(QPainter& p, int pixels)
{
    const double side = std::round(pixels * 0.56);
    const double top = pixels - side * 0.9;
    QPainterPath triangle;
    triangle.moveTo(side / 2, top);
    triangle.lineTo(side, pixels);
    triangle.lineTo(0, pixels);
    triangle.closeSubpath();
    const double line = std::max(1.0, pixels / 22.0);
    // Drawn inside its box: the outline's half width is taken off every side.
    const QRectF inner(line / 2, top + line, side - line, pixels - top - line);
    QPainterPath shape;
    shape.moveTo(inner.center().x(), inner.top());
    shape.lineTo(inner.right(), inner.bottom());
    shape.lineTo(inner.left(), inner.bottom());
    shape.closeSubpath();
    CutOut(p, triangle, line);
    p.setPen(QPen(QColor(0x4a, 0x32, 0x00), line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xff, 0xb3, 0x1a));
    p.drawPath(shape);

    // The stroke and the dot of the mark, on whole pixels where the size allows.
    const double stroke = std::max(1.0, std::round(side * 0.16));
    const double x = std::round(inner.center().x() - stroke / 2);
    const double height = inner.height();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x1d, 0x00));
    p.drawRect(QRectF(x, inner.top() + height * 0.32, stroke, height * 0.34));
    p.drawRect(QRectF(x, inner.bottom() - line - stroke - height * 0.06, stroke, stroke));
}

// Draws on demand, so every size the tray asks for gets its own picture.
class TDecoratedEngine : public QIconEngine {
public:
    TDecoratedEngine(QIcon artwork, int count, bool error) : FArtwork(std::move(artwork)), FCount(count), FError(error)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(rect.width(), rect.height());
        if (side <= 0)
            return;
        const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        const qreal ratio = painter->device()->devicePixelRatioF();
        QPixmap picture = Picture(static_cast<int>(std::lround(side * ratio)));
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(square, picture);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    // QIcon asks in device pixels: a screen of twice the density asks for twice the size (and QIcon sets the
    // picture's pixel ratio from what it gets).
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        return Picture(std::min(size.width(), size.height()));
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return FArtwork.availableSizes(mode, state);
    }

    QIconEngine* clone() const override { return new TDecoratedEngine(*this); }
    QString key() const override { return QStringLiteral("TTrayPicture"); }
    bool isNull() override { return FArtwork.isNull(); }

private:
    QPixmap Picture(int pixels) const
    {
        return pixels > 0 ? QPixmap::fromImage(TTrayPicture::Draw(FArtwork, FCount, FError, pixels)) : QPixmap();
    }

    QIcon FArtwork;
    int FCount;
    bool FError;
};

} // namespace

QIcon TTrayPicture::StillArtwork()
{
    // Made once and shared: each picture is read when a size first asks for it.
    static const QIcon artwork = PngIcon({QStringLiteral(":/icons/tray-16.png"), QStringLiteral(":/icons/tray-22.png"),
                                          QStringLiteral(":/icons/tray-24.png"), QStringLiteral(":/icons/corvanta.png"),
                                          QStringLiteral(":/icons/tray-44.png"), QStringLiteral(":/icons/tray-48.png"),
                                          QStringLiteral(":/icons/tray-64.png"),
                                          QStringLiteral(":/icons/corvanta-128.png"),
                                          QStringLiteral(":/icons/corvanta-256.png")});
    return artwork;
}

QIcon TTrayPicture::Decorate(const QIcon& artwork, int count, bool error)
{
    if (count <= 0 && !error)
        return artwork;
    return QIcon(new TDecoratedEngine(artwork, count, error));
}

QImage TTrayPicture::Draw(const QIcon& artwork, int count, bool error, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Artwork not drawn at this size is scaled from the nearest larger one (QIcon picks it) and centred.
    const QPixmap base = artwork.pixmap(QSize(pixels, pixels), 1.0);
    if (!base.isNull()) {
        const QImage scaled = base.toImage().scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawImage((pixels - scaled.width()) / 2, (pixels - scaled.height()) / 2, scaled);
    }
    p.setRenderHint(QPainter::Antialiasing);
    if (error)
        DrawErrorMark(p, pixels);
    if (count > 0)
        DrawBadge(p, pixels, BadgeText(count));
    p.end();
    return image;
}

QString TTrayPicture::BadgeText(int count)
{
    if (count <= 0)
        return {};
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}
