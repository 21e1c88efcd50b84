#include "TTrayPicture.h"

#include "PngIcon.h"

#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <functional>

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

// The smallest trays (GNOME draws its icons at 16 px) have no room for the badge and the mark beside the envelope
// at their usual sizes: there the envelope moves down to the bottom edge, and the badge and the mark are drawn on
// whole pixels in the strip it leaves at the top, the digits from a font of 3 x 5 pixels.
constexpr int SmallSize = 16;

// Rows of 3 pixels each, top to bottom, for "0" to "9" and "+".
const char* const SmallGlyphs[11][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"}, {"###", "..#", "###", "#..", "###"},
    {"###", "..#", ".##", "..#", "###"}, {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", ".#.", ".#.", ".#."}, {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"}, {"...", ".#.", "###", ".#.", "..."},
};

// The error mark at 16 px: an amber triangle with a dark exclamation mark, 7 x 6 pixels.
const char* const SmallMark[6] = {"...A...", "..AdA..", "..AdA..", ".AAdAA.", ".AAAAA.", "AAAdAAA"};

void DrawPixels(QImage& image, int left, int top, const char* const* rows, int count,
                const std::function<QColor(char)>& colour)
{
    for (int y = 0; y < count; ++y) {
        for (int x = 0; rows[y][x] != '\0'; ++x) {
            const QColor c = colour(rows[y][x]);
            if (c.isValid() && image.rect().contains(left + x, top + y))
                image.setPixelColor(left + x, top + y, c);
        }
    }
}

// The badge at 16 px: the count in white on a red tag 7 pixels high at the top right; its left edge.
int DrawSmallBadge(QImage& image, const QString& text)
{
    const int glyphs = static_cast<int>(text.size());
    const int width = std::max(7, 3 * glyphs + (glyphs - 1) + 2);
    const int left = SmallSize - width;
    const QColor red(0xd7, 0x26, 0x1e);
    for (int y = 0; y < 7; ++y) {
        for (int x = left; x < SmallSize; ++x) {
            // The four corners are left out, which rounds the tag.
            const bool corner = (y == 0 || y == 6) && (x == left || x == SmallSize - 1);
            if (!corner)
                image.setPixelColor(x, y, red);
        }
    }
    int x = left + (width - (3 * glyphs + glyphs - 1)) / 2;
    for (const QChar c : text) {
        const int index = c == QLatin1Char('+') ? 10 : c.digitValue();
        if (index >= 0)
            DrawPixels(image, x, 1, SmallGlyphs[index], 5,
                       [](char p) { return p == '#' ? QColor(Qt::white) : QColor(); });
        x += 4;
    }
    return left;
}

void DrawSmallMark(QImage& image, int top)
{
    DrawPixels(image, 0, top, SmallMark, 6, [](char p) {
        if (p == 'A')
            return QColor(0xff, 0xb3, 0x1a);
        if (p == 'd')
            return QColor(0x2b, 0x1d, 0x00);
        return QColor();
    });
}

QImage DrawSmall(const QIcon& artwork, int count, bool error)
{
    QImage image(SmallSize, SmallSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The envelope of the 16 px artwork leaves two rows free at the bottom: it moves down by them.
    const QImage envelope = artwork.pixmap(QSize(SmallSize, SmallSize), 1.0)
                                .toImage()
                                .scaled(SmallSize, SmallSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_ARGB32);
    {
        QPainter p(&image);
        p.drawImage(0, 2, envelope);
    }
    const int badgeLeft = count > 0 ? DrawSmallBadge(image, TTrayPicture::BadgeText(count)) : SmallSize;
    if (error) {
        // Beside the badge when there is room, else over the envelope's bottom left corner.
        DrawSmallMark(image, badgeLeft >= 7 ? 0 : SmallSize - 6);
    }
    return image;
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
    static const QIcon artwork =
        PngIcon({QStringLiteral(":/icons/tray-16.png"), QStringLiteral(":/icons/tray-22.png"),
                 QStringLiteral(":/icons/tray-24.png"), QStringLiteral(":/icons/corvanta.png"),
                 QStringLiteral(":/icons/tray-44.png"), QStringLiteral(":/icons/tray-48.png"),
                 QStringLiteral(":/icons/tray-64.png"), QStringLiteral(":/icons/corvanta-128.png"),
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
    if ((count > 0 || error) && pixels < 20) {
        // The 16 px layout; a little larger in the middle of a transparent square, smaller scaled down.
        const QImage small = DrawSmall(artwork, count, error);
        if (pixels < SmallSize)
            return small.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.drawImage((pixels - SmallSize) / 2, (pixels - SmallSize) / 2, small);
        return image;
    }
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
