/*
 * An icon engine holds a list of PNG files with the sizes from their headers, sorted by area when
 * it is built. To draw, it picks the best picture for the device pixels needed, decodes it if that
 * has not happened yet, scales it down where necessary and lets the style alter it for the
 * disabled and selected modes. Copies of an icon work on the same list, so a picture decoded
 * through one is ready for the others.
 */
#include "PngIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class TPngIconEngine : public QIconEngine {
public:
    struct TPicture {
        QString File;
        QSize Size;     // from the file's header
        QPixmap Pixmap; // decoded on first use
    };

    explicit TPngIconEngine(std::initializer_list<QString> files) : FPictures(std::make_shared<TPictures>())
    {
        for (const QString& file : files) {
            const QSize size = Reader(file)->size();
            // A file whose header gives no size is left out, so an icon whose files all fail is a
            // null icon.
            if (size.isValid())
                FPictures->push_back({file, size, {}});
        }
        // Best relies on this order: its first match is the smallest by area, and the last element
        // is the largest.
        std::sort(FPictures->begin(), FPictures->end(), [](const TPicture& a, const TPicture& b) {
            return a.Size.width() * a.Size.height() < b.Size.width() * b.Size.height();
        });
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        // The rectangle is in logical units and the pictures are in pixels: 24x24 at a ratio of 2
        // asks for 48x48.
        const QSize pixels = rect.size() * ratio;
        QPixmap picture = pixmap(pixels, mode, state);
        if (picture.isNull())
            return;
        // Back to logical units, so that the picture can be centred: one shown at 32x32 in a 40x40
        // rectangle starts 4 units in from the left and the top.
        const QSize shown = picture.size() / ratio;
        painter->drawPixmap(
            QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2, (rect.height() - shown.height()) / 2),
                  shown),
            picture);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const TPicture* best = Best(size);
        if (best == nullptr)
            return {};
        // Never larger than asked, and never larger than drawn.
        const QSize drawn = best->Size;
        // With pictures of 16, 32 and 48 pixels square, asking for 24x24 picks the 32 and gives
        // 24x24, while asking for 64x64 picks the 48 and leaves it at 48x48.
        return drawn.width() <= size.width() && drawn.height() <= size.height()
                   ? drawn
                   : drawn.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        TPicture* best = Best(size);
        if (best == nullptr)
            return {};
        // A failed read leaves the pixmap null, so the file is tried again at the next call.
        if (best->Pixmap.isNull())
            best->Pixmap = QPixmap::fromImage(Reader(best->File)->read());
        const QSize wanted = actualSize(size, mode, state);
        // The stored pixmap keeps its drawn size; a scaled one is made afresh for each call, so
        // quality is not lost by scaling twice.
        QPixmap picture = best->Pixmap.size() == wanted
                              ? best->Pixmap
                              : best->Pixmap.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode == QIcon::Normal || mode == QIcon::Active || QApplication::style() == nullptr)
            return picture;
        // Greyed or highlighted as the style draws it for any icon.
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, picture, &option);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const TPicture& picture : *FPictures)
            sizes.append(picture.Size);
        return sizes;
    }

    QIconEngine* clone() const override { return new TPngIconEngine(*this); }
    QString key() const override { return QStringLiteral("TPngIconEngine"); }
    bool isNull() override { return FPictures->empty(); }

private:
    using TPictures = std::vector<TPicture>;

    // Told the format and not to guess it: guessing asks every image plugin, which loads them all.
    static std::unique_ptr<QImageReader> Reader(const QString& file)
    {
        auto reader = std::make_unique<QImageReader>(file, "png");
        reader->setAutoDetectImageFormat(false);
        return reader;
    }

    // The smallest picture at least as large as asked, else the largest.
    TPicture* Best(const QSize& size)
    {
        if (FPictures->empty())
            return nullptr;
        // A picture must cover both width and height; 32x16 does not serve a request for 24x24.
        for (TPicture& picture : *FPictures) {
            if (picture.Size.width() >= size.width() && picture.Size.height() >= size.height())
                return &picture;
        }
        return &FPictures->back();
    }

    // Shared by the copies of one icon, so that each file is decoded once.
    std::shared_ptr<TPictures> FPictures;
};

} // namespace

QIcon PngIcon(std::initializer_list<QString> files)
{
    // The icon takes ownership of the engine.
    return QIcon(new TPngIconEngine(files));
}

QIcon PngIcon(const QString& file)
{
    // The braces select the list overload; without them this function would call itself.
    return PngIcon({file});
}
