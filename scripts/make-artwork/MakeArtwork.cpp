// Draws Corvanta's pictures into resources/: the application icon, the disabled tray picture, the six tray
// animation pictures and the hand cursor "TANGAN".
//
// Not part of the main build, which only uses the committed PNGs. To remake them, from the repository root:
//   cmake -S scripts/make-artwork -B /tmp/art-build -G Ninja && cmake --build /tmp/art-build
//   /tmp/art-build/make-artwork resources
//   scripts/make-artwork/contact-sheet.sh resources /tmp/artwork-sheet.png   # look before committing
//
// Every shape is drawn in a 32 x 32 design grid and scaled, so the large icons show the same design as the tray.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Palette {
    QColor outline;
    QColor bodyTop, bodyBottom;
    QColor flapLight, flapDark;   // outer side of the flap
    QColor innerLight, innerDark; // inside of the envelope, seen once the flap lifts
    QColor fold;                  // lower folds on the back of the envelope
    QColor seal, sealDark, sealRim;
    QColor paper, paperLine, paperAccent;
};

Palette colourPalette()
{
    Palette c;
    c.outline = QColor(0x1b, 0x28, 0x3f);
    c.bodyTop = QColor(0xff, 0xff, 0xff);
    c.bodyBottom = QColor(0xd5, 0xde, 0xeb);
    c.flapLight = QColor(0xf4, 0xf7, 0xfc);
    c.flapDark = QColor(0xc3, 0xcf, 0xe2);
    c.innerLight = QColor(0x8f, 0xa3, 0xc2);
    c.innerDark = QColor(0x5d, 0x72, 0x94);
    c.fold = QColor(0x9d, 0xae, 0xc8);
    c.seal = QColor(0xf0, 0x6a, 0x3c);
    c.sealDark = QColor(0xc2, 0x3b, 0x1c);
    c.sealRim = QColor(0x6e, 0x1a, 0x0b);
    c.paper = QColor(0xff, 0xff, 0xff);
    c.paperLine = QColor(0x9a, 0xa8, 0xbd);
    c.paperAccent = QColor(0xe8, 0x5a, 0x2f);
    return c;
}

// The disabled picture keeps the shapes but loses the colour and some contrast.
Palette greyPalette()
{
    Palette c;
    c.outline = QColor(0x3a, 0x3d, 0x42);
    c.bodyTop = QColor(0xe6, 0xe7, 0xe9);
    c.bodyBottom = QColor(0xb9, 0xbc, 0xc1);
    c.flapLight = QColor(0xdc, 0xde, 0xe1);
    c.flapDark = QColor(0xaa, 0xae, 0xb4);
    c.innerLight = QColor(0x8a, 0x8e, 0x94);
    c.innerDark = QColor(0x6a, 0x6e, 0x74);
    c.fold = QColor(0x96, 0x9a, 0xa0);
    c.seal = QColor(0x9c, 0xa0, 0xa6);
    c.sealDark = QColor(0x7a, 0x7e, 0x84);
    c.sealRim = QColor(0x4a, 0x4d, 0x52);
    c.paper = QColor(0xee, 0xee, 0xee);
    c.paperLine = QColor(0xa0, 0xa0, 0xa0);
    c.paperAccent = QColor(0x90, 0x90, 0x90);
    return c;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Envelope geometry in the design grid.
// Edges sit a quarter pixel off the grid so that, at 32 px, the inner side of the outline is sharp.
constexpr double kLeft = 2.25;
constexpr double kRight = 29.75;
constexpr double kTop = 8.25;
constexpr double kBottom = 25.75;
constexpr double kCentre = 16.0;
constexpr double kCorner = 2.5;
constexpr double kFlap = 10.0;    // hinge to tip, closed
constexpr double kPocketV = 17.0; // where the side flaps meet

// Thinner outline, in grid units, on the large icons: scaled up from 32 px it would look heavy.
double outlineWidth(int size)
{
    return 1.5 * std::pow(32.0 / size, 0.25);
}

QPen outlinePen(const QColor& colour, double width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The flap's two slanted edges, from hinge corner to hinge corner with the tip rounded off.
QPainterPath flapEdges(double tipY)
{
    const QPointF left(kLeft + 0.4, kTop);
    const QPointF right(kRight - 0.4, kTop);
    const QPointF tip(kCentre, tipY);
    const double depth = std::abs(tipY - kTop);
    const double round = std::min(2.2, depth * 0.45);
    auto towards = [](QPointF from, QPointF to, double dist) {
        const QPointF d = to - from;
        const double len = std::hypot(d.x(), d.y());
        return len <= dist ? to : from + d * (dist / len);
    };
    QPainterPath path(left);
    path.lineTo(towards(tip, left, round));
    path.quadTo(tip, towards(tip, right, round));
    path.lineTo(right);
    return path;
}

QPainterPath flapShape(double tipY)
{
    QPainterPath path = flapEdges(tipY);
    path.closeSubpath();
    return path;
}

QPainterPath bodyPath()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(kLeft, kTop, kRight - kLeft, kBottom - kTop), kCorner, kCorner);
    return path;
}

// rise is in whole pixels so that the lines of the letter stay on the pixel grid at 32 px.
void drawLetter(QPainter& p, const Palette& c, int rise, double pen)
{
    const double top = kTop + 1.25 - rise;
    const QRectF sheet(6.5, top, 19.0, kBottom - 3.0 - top);
    QPainterPath path;
    path.addRoundedRect(sheet, 1.0, 1.0);
    p.setPen(outlinePen(c.outline, pen * 0.7));
    p.setBrush(c.paper);
    p.drawPath(path);

    p.setPen(QPen(c.paperAccent, 1.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(9.0, top + 3.0), QPointF(17.0, top + 3.0));
    p.setPen(QPen(c.paperLine, 1.0, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < 3; ++i) {
        const double y = top + 5.0 + i * 2.0;
        p.drawLine(QPointF(9.0, y), QPointF(i == 2 ? 18.0 : 23.0, y));
    }
}

// The envelope seen from its back. flapAngle is the flap's turn about its hinge in degrees: 0 closed, 90 standing
// straight towards the viewer, 180 lying flat above the envelope. rise lifts the letter out of the pocket.
void drawEnvelope(QPainter& p, const Palette& c, double flapAngle, int rise, double pen)
{
    const double cosA = std::cos(flapAngle * kPi / 180.0);
    // Once past upright the flap leans away from the viewer and is seen shortened.
    const double tipY = kTop + kFlap * cosA * (cosA < 0 ? 0.78 : 1.0);
    const bool flapBehind = flapAngle > 90.0;
    const QPainterPath body = bodyPath();

    if (flapBehind) {
        QLinearGradient inner(0, tipY, 0, kTop);
        inner.setColorAt(0, c.innerLight);
        inner.setColorAt(1, c.innerDark);
        p.setPen(outlinePen(c.outline, pen));
        p.setBrush(inner);
        p.drawPath(flapShape(tipY));
    }

    // Back panel, seen from inside through the opening between the side flaps; the letter stands in front of it.
    QLinearGradient inside(0, kTop, 0, kPocketV);
    inside.setColorAt(0, c.innerDark);
    inside.setColorAt(1, c.innerLight);
    p.setPen(outlinePen(c.outline, pen));
    p.setBrush(inside);
    p.drawPath(body);
    if (flapAngle > 0.0) {
        p.save();
        p.setClipPath(body.united(flapShape(kTop - 20.0)));
        drawLetter(p, c, rise, pen);
        p.restore();
    }

    // The pocket: the body without the V-shaped opening at the top.
    QPainterPath opening(QPointF(kLeft - 1, kTop - 1));
    opening.lineTo(kLeft - 1, kTop);
    opening.lineTo(kCentre, kPocketV);
    opening.lineTo(kRight + 1, kTop);
    opening.lineTo(kRight + 1, kTop - 1);
    opening.closeSubpath();
    const QPainterPath pocket = body.subtracted(opening);
    QLinearGradient front(0, kTop, 0, kBottom);
    front.setColorAt(0, c.bodyTop);
    front.setColorAt(1, c.bodyBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(front);
    p.drawPath(pocket);
    p.setPen(QPen(c.fold, pen * 0.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(kLeft + 1.3, kBottom - 1.0), QPointF(kCentre - 2.6, kPocketV + 1.4));
    p.drawLine(QPointF(kRight - 1.3, kBottom - 1.0), QPointF(kCentre + 2.6, kPocketV + 1.4));
    p.setPen(outlinePen(c.outline, pen));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pocket);

    if (!flapBehind) {
        // The flap turns away from the light as it stands up.
        const double shade = flapAngle / 90.0 * 0.45;
        const double tip = std::max(tipY, kTop + 0.9);
        QLinearGradient outer(0, kTop, 0, tip);
        outer.setColorAt(0, mix(c.flapLight, c.flapDark, shade));
        outer.setColorAt(1, mix(c.flapDark, c.innerLight, shade));
        p.setPen(Qt::NoPen);
        p.setBrush(outer);
        p.drawPath(flapShape(tip).intersected(body));
        // Clipped, so the round caps of the edges do not poke out past the rounded corners.
        p.save();
        p.setClipPath(body);
        p.setPen(outlinePen(c.outline, pen));
        p.setBrush(Qt::NoBrush);
        p.drawPath(flapEdges(tip));
        p.restore();
        p.setPen(outlinePen(c.outline, pen));
        p.setBrush(Qt::NoBrush);
        p.drawPath(body);

        // Wax seal near the tip, foreshortened with the flap.
        const double squash = std::max(cosA, 0.0);
        if (squash > 0.4) {
            const QPointF centre(kCentre, kTop + (kFlap - 2.6) * cosA);
            const double r = 3.1;
            QRadialGradient wax(centre + QPointF(-1.0, -1.0 * squash), r * 1.4);
            wax.setColorAt(0, c.seal);
            wax.setColorAt(1, c.sealDark);
            p.setPen(QPen(c.sealRim, pen * 0.75));
            p.setBrush(wax);
            p.drawEllipse(centre, r, r * squash);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 150));
            p.drawEllipse(centre + QPointF(-1.0, -1.1 * squash), 0.9, 0.6 * squash);
        }
    }
}

void drawPauseBadge(QPainter& p, double pen)
{
    const QPointF centre(25.0, 24.5);
    const double r = 6.3;
    // A transparent ring keeps the badge apart from the envelope on any panel colour.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(centre, r + 1.4, r + 1.4);
    p.restore();

    QLinearGradient disc(0, centre.y() - r, 0, centre.y() + r);
    disc.setColorAt(0, QColor(0x7a, 0x80, 0x8a));
    disc.setColorAt(1, QColor(0x45, 0x4b, 0x55));
    p.setPen(outlinePen(QColor(0x1a, 0x1d, 0x22), pen));
    p.setBrush(disc);
    p.drawEllipse(centre, r, r);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(centre.x() - 2.6, centre.y() - 3.0, 1.9, 6.0), 0.5, 0.5);
    p.drawRoundedRect(QRectF(centre.x() + 0.7, centre.y() - 3.0, 1.9, 6.0), 0.5, 0.5);
}

QImage blankImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

template <typename Draw> QImage render(int size, Draw draw)
{
    QImage image = blankImage(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    draw(p, outlineWidth(size));
    p.end();
    return image;
}

// Box blur of the alpha channel, three passes approximate a Gaussian; used for the cursor's drop shadow.
QImage blurred(const QImage& source, int radius)
{
    const int w = source.width();
    const int h = source.height();
    std::vector<double> a(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = qAlpha(source.pixel(x, y));
    std::vector<double> tmp(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += a[size_t(y) * w + std::clamp(x + k, 0, w - 1)];
                tmp[size_t(y) * w + x] = sum / (2 * radius + 1);
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                for (int k = -radius; k <= radius; ++k)
                    sum += tmp[size_t(std::clamp(y + k, 0, h - 1)) * w + x];
                a[size_t(y) * w + x] = sum / (2 * radius + 1);
            }
    }
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.setPixel(x, y, qRgba(0, 0, 0, int(std::lround(a[size_t(y) * w + x]))));
    return out;
}

// Soft shadow under the picture, for the large icons that the desktop shows on its own backgrounds.
QImage withShadow(const QImage& picture)
{
    const int size = picture.width();
    QImage shape = blankImage(size);
    {
        QPainter p(&shape);
        p.setOpacity(0.35);
        p.drawImage(QPointF(0, size / 48.0), picture);
    }
    QImage result = blurred(shape, std::max(1, size / 64)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&result);
    p.drawImage(0, 0, picture);
    return result;
}

// Hotspot of the hand cursor: the tip of the index finger. The program does not read it from here; keep
// resources/resources.qrc and resources/README.md in step when the hand moves.
constexpr int kHotX = 9;
constexpr int kHotY = 1;

// Outlines run through pixel centres so that the cursor stays crisp at its native size.
QPainterPath handPath()
{
    auto capsule = [](double x, double y, double w, double h) {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, y, w, h), w / 2, w / 2);
        return path;
    };
    QPainterPath hand = capsule(7.5, 1.5, 4.0, 17.0); // index finger
    hand = hand.united(capsule(11.5, 8.5, 4.0, 10.0));
    hand = hand.united(capsule(15.5, 9.5, 4.0, 10.0));
    hand = hand.united(capsule(19.5, 11.5, 3.5, 9.0));

    QPainterPath palm;
    palm.moveTo(7.5, 14.0);
    palm.lineTo(23.0, 15.0);
    palm.lineTo(23.0, 22.0);
    palm.cubicTo(23.0, 25.0, 21.5, 27.0, 20.5, 28.5);
    palm.lineTo(10.5, 28.5);
    palm.cubicTo(9.4, 26.6, 7.8, 25.0, 6.6, 23.4);
    palm.closeSubpath();
    hand = hand.united(palm);

    // Thumb, bent out to the left.
    QPainterPath thumb;
    thumb.moveTo(8.6, 24.6);
    thumb.lineTo(3.0, 18.4);
    thumb.cubicTo(1.6, 16.8, 3.6, 14.4, 5.4, 15.6);
    thumb.lineTo(8.4, 18.4);
    thumb.closeSubpath();
    hand = hand.united(thumb);
    return hand.simplified();
}

QImage renderCursor()
{
    const QPainterPath hand = handPath();

    QImage shadowShape = blankImage(32);
    {
        QPainter p(&shadowShape);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(1.2, 1.4);
        p.fillPath(hand, QColor(0, 0, 0, 110));
    }
    QImage image = blurred(shadowShape, 1).convertToFormat(QImage::Format_ARGB32_Premultiplied);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient skin(0, 0, 24, 28);
    skin.setColorAt(0, QColor(0xff, 0xff, 0xff));
    skin.setColorAt(1, QColor(0xe4, 0xe6, 0xea));
    p.setPen(outlinePen(Qt::black, 1.0));
    p.setBrush(skin);
    p.drawPath(hand);

    // Creases between the curled fingers.
    p.setPen(QPen(QColor(0, 0, 0, 200), 0.9, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.5, 11.0), QPointF(11.5, 15.0));
    p.drawLine(QPointF(15.5, 12.0), QPointF(15.5, 16.0));
    p.drawLine(QPointF(19.5, 14.0), QPointF(19.5, 17.0));
    p.end();
    return image;
}

struct Frame {
    double flapAngle;
    int rise;
};

// The flap lifts and the letter rises; the tray plays 1..6 and back.
constexpr Frame kFrames[6] = {{35, 0}, {70, 0}, {105, 1}, {135, 2}, {152, 4}, {165, 6}};

bool save(const QImage& image, const QString& path)
{
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "make-artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork RESOURCES-DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath("icons") || !out.mkpath("cursors")) {
        std::fprintf(stderr, "make-artwork: cannot create folders in %s\n", argv[1]);
        return 1;
    }

    bool ok = true;
    const Palette colour = colourPalette();
    const Palette grey = greyPalette();

    for (int size : {32, 64, 128, 256}) {
        const QImage icon = render(size, [&](QPainter& p, double pen) { drawEnvelope(p, colour, 0, 0, pen); });
        ok &=
            save(size == 32 ? icon : withShadow(icon),
                 out.filePath(size == 32 ? QString("icons/corvanta.png") : QString("icons/corvanta-%1.png").arg(size)));
    }
    // The still picture once more at the sizes trays ask for (also twice as large, for high-density screens),
    // drawn at each size rather than scaled from another, and without the shadow of the large icons.
    for (int size : {16, 22, 24, 44, 48, 64}) {
        ok &= save(render(size, [&](QPainter& p, double pen) { drawEnvelope(p, colour, 0, 0, pen); }),
                   out.filePath(QString("icons/tray-%1.png").arg(size)));
    }
    ok &= save(render(32,
                      [&](QPainter& p, double pen) {
                          drawEnvelope(p, grey, 0, 0, pen);
                          drawPauseBadge(p, pen);
                      }),
               out.filePath("icons/disabled.png"));
    for (int i = 0; i < 6; ++i) {
        const Frame f = kFrames[i];
        ok &= save(render(32, [&](QPainter& p, double pen) { drawEnvelope(p, colour, f.flapAngle, f.rise, pen); }),
                   out.filePath(QString("icons/frame%1.png").arg(i + 1)));
    }
    ok &= save(renderCursor(), out.filePath("cursors/tangan.png"));
    std::printf("cursor hotspot: %d,%d\n", kHotX, kHotY);
    return ok ? 0 : 1;
}
