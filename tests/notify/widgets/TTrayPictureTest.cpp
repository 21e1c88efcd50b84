/*
 * Checks the tray pictures pixel by pixel: the bare artwork, the artwork with a count badge or an
 * error mark, and the icon that draws them on request. The fixture registers the resources once
 * and loads the artwork anew for each test. From 22 px up, the tests compare a decorated picture
 * with the bare one and look at where they differ and in which colours. At 16 px another layout
 * applies, so those tests compare with an envelope moved down by two rows. The icon tests then
 * hold what QIcon delivers against a direct Draw of the same pixel size.
 */
#include "TTrayPicture.h"
#include "NotifyResources.h"
#include "PictureCompare.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace picturecompare;

namespace {

// The 16 px tests compare these colours exactly, so a change of colour in the drawing has to be
// made here too.
const QColor BadgeRed(0xd7, 0x26, 0x1e);
const QColor MarkAmber(0xff, 0xb3, 0x1a);

class TTrayPictureTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is made, so the resources are registered by the time
    // the Artwork member below is loaded from them.
    static void SetUpTestSuite() { InitNotifyResources(); }
    QIcon Artwork = TTrayPicture::StillArtwork();
};

// Sizes in device pixels: the tray's 22, 32 and 48 px, and the same on a screen of twice the density.
class TTrayPictureSizeTest : public TTrayPictureTest, public ::testing::WithParamInterface<int> {};

TEST_P(TTrayPictureSizeTest, TheArtworkIsTheOneDrawnAtThatSizeNotAScaledOne)
{
    const int pixels = GetParam();
    // The 32 px picture is the program's own icon; the other sizes have a file named after their
    // width.
    const QString file =
        pixels == 32 ? QStringLiteral(":/icons/corvanta.png") : QStringLiteral(":/icons/tray-%1.png").arg(pixels);
    const QImage drawn(file);
    // A file that is missing or unreadable gives an image of size 0 x 0, so this stops the test
    // before two empty pictures could be compared as equal.
    ASSERT_EQ(drawn.size(), QSize(pixels, pixels)) << file.toStdString();
    EXPECT_EQ(Plain(TTrayPicture::Draw(Artwork, 0, false, pixels)), Plain(drawn));
    EXPECT_EQ(At(Artwork, pixels), Plain(drawn));
}

TEST_P(TTrayPictureSizeTest, TheBadgeChangesOnlyTheTopRightAndTheMarkOnlyTheBottomLeft)
{
    const int pixels = GetParam();
    const QImage plain = TTrayPicture::Draw(Artwork, 0, false, pixels);
    const QImage badge = TTrayPicture::Draw(Artwork, 3, false, pixels);
    const QImage mark = TTrayPicture::Draw(Artwork, 0, true, pixels);
    const QImage both = TTrayPicture::Draw(Artwork, 3, true, pixels);
    for (const QImage* picture : {&badge, &mark, &both})
        EXPECT_EQ(picture->size(), QSize(pixels, pixels));

    // Each keeps to its own corner: two thirds of the picture's width and height.
    const int third = pixels / 3;
    // For 22 px a third is 7, so the badge may change columns 7 to 21 of rows 0 to 14, and the
    // mark columns 0 to 14 of rows 7 to 21. The two areas overlap in the middle, which is why the
    // picture with both is checked as well.
    const QRect topRight(third, 0, pixels - third, pixels - third);
    const QRect bottomLeft(0, third, pixels - third, pixels - third);
    const QRect badgeChange = Differences(plain, badge);
    const QRect markChange = Differences(plain, mark);
    ASSERT_FALSE(badgeChange.isEmpty());
    ASSERT_FALSE(markChange.isEmpty());
    EXPECT_TRUE(topRight.contains(badgeChange))
        << badgeChange.x() << "," << badgeChange.y() << " " << badgeChange.width() << "x" << badgeChange.height();
    EXPECT_TRUE(bottomLeft.contains(markChange))
        << markChange.x() << "," << markChange.y() << " " << markChange.width() << "x" << markChange.height();
    // Big enough to see: a fifth of the picture's width at least, in the badge's and the mark's own colours.
    EXPECT_GE(badgeChange.width(), pixels / 5);
    EXPECT_GE(markChange.width(), pixels / 5);
    // The bare artwork's count is taken off, since it may have similar colours of its own there.
    // For 48 px at least 57 pixels of the badge's red must be added, and in the next check 38 of
    // the mark's amber.
    EXPECT_GE(CountNear(badge, badgeChange, BadgeRed) - CountNear(plain, badgeChange, BadgeRed), pixels * pixels / 40);
    EXPECT_GE(CountNear(mark, markChange, MarkAmber) - CountNear(plain, markChange, MarkAmber), pixels * pixels / 60);

    // Both together are each of them in its place.
    EXPECT_EQ(Differences(badge, both), Differences(plain, mark));
    // Adding the badge to a marked picture must change the same rectangle as adding it to the bare
    // one. This compares the bounds of the change, not its pixels.
    EXPECT_EQ(Differences(mark, both), Differences(plain, badge));
}

// 44 and 64 are 22 and 32 on a screen of twice the density. A size added here needs a picture
// drawn at that size among the resources.
INSTANTIATE_TEST_SUITE_P(TraySizes, TTrayPictureSizeTest, ::testing::Values(22, 24, 32, 48, 44, 64));

// ---- 16 px, as GNOME draws tray icons ----

struct TSmallCase {
    const char* Name;
    int Count;
    bool Error;
};

class TSmallTrayPictureTest : public TTrayPictureTest, public ::testing::WithParamInterface<TSmallCase> {
protected:
    // The 16 px envelope two rows lower, at the bottom edge, where the small layout puts it.
    QImage Envelope() const
    {
        // The same format as Plain gives, so that colours read from both pictures can be compared
        // exactly. The fill is needed because a new QImage starts with undefined pixels.
        QImage moved(16, 16, QImage::Format_ARGB32);
        moved.fill(Qt::transparent);
        QPainter p(&moved);
        // Starting at row 2, the picture's lowest two rows fall outside the image and are cut off.
        p.drawImage(0, 2, QImage(QStringLiteral(":/icons/tray-16.png")));
        return moved;
    }
};

TEST_P(TSmallTrayPictureTest, TheEnvelopeStaysRecognisableAndTheBadgeAndMarkAreWholePixels)
{
    const TSmallCase& c = GetParam();
    const QImage envelope = Envelope();
    const QImage picture = Plain(TTrayPicture::Draw(Artwork, c.Count, c.Error, 16));
    ASSERT_EQ(picture.size(), QSize(16, 16));

    // `shown` and `covered` split the envelope's own pixels, those not fully transparent, while
    // `changed` also counts pixels drawn where the envelope has none.
    int shown = 0;
    int covered = 0;
    int changed = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QColor before = envelope.pixelColor(x, y);
            const QColor after = picture.pixelColor(x, y);
            if (before.alpha() > 0)
                (before == after ? shown : covered) += 1;
            if (before == after)
                continue;
            ++changed;
            // Sharp: the badge and the mark are drawn in their own colours only, with no blended edge.
            const bool own = after == BadgeRed || after == QColor(Qt::white) || after == MarkAmber ||
                             after == QColor(0x2b, 0x1d, 0x00);
            EXPECT_TRUE(own) << x << "," << y << " is " << after.name(QColor::HexArgb).toStdString();
        }
    }
    EXPECT_GT(changed, 0);
    // Most of the envelope is untouched, its seal in the middle always.
    EXPECT_GE(10 * shown, 7 * (shown + covered)) << shown << " of " << shown + covered << " envelope pixels shown";
    // Four pixels of row 9, which is row 7 of the picture before it was moved down.
    for (int x = 6; x <= 9; ++x)
        EXPECT_EQ(picture.pixelColor(x, 9), envelope.pixelColor(x, 9)) << x;
    // With a tolerance of 0 the colour must match exactly. Each colour has to appear when its part
    // is asked for and must be absent otherwise, so a badge cannot slip into a picture that has
    // only the mark.
    EXPECT_EQ(CountNear(picture, picture.rect(), BadgeRed, 0) > 0, c.Count > 0);
    EXPECT_EQ(CountNear(picture, picture.rect(), MarkAmber, 0) > 0, c.Error);
}

// Covers the three widths of the badge's text, one digit, two digits and "99+", each with and
// without the mark, and the mark alone.
INSTANTIATE_TEST_SUITE_P(States, TSmallTrayPictureTest,
                         ::testing::Values(TSmallCase{"OneDigit", 3, false}, TSmallCase{"TwoDigits", 12, false},
                                           TSmallCase{"Many", 150, false}, TSmallCase{"MarkOnly", 0, true},
                                           TSmallCase{"OneDigitAndMark", 7, true},
                                           TSmallCase{"TwoDigitsAndMark", 42, true},
                                           TSmallCase{"ManyAndMark", 150, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TTrayPictureTest, At16PixelsEveryCountUpTo99HasABadgeOfItsOwn)
{
    QList<QImage> seen;
    // Goes on to 100, the first count shown as "99+", so that this badge too must differ from the
    // 99 before it.
    for (int count = 1; count <= 100; ++count) {
        const QImage picture = Plain(TTrayPicture::Draw(Artwork, count, false, 16));
        EXPECT_FALSE(seen.contains(picture)) << count;
        seen.append(picture);
    }
    EXPECT_EQ(Plain(TTrayPicture::Draw(Artwork, 100, false, 16)), Plain(TTrayPicture::Draw(Artwork, 5000, false, 16)));
    // A tray a little larger or smaller gets the same layout, centred or scaled.
    EXPECT_EQ(Plain(TTrayPicture::Draw(Artwork, 5, true, 18)).copy(1, 1, 16, 16),
              Plain(TTrayPicture::Draw(Artwork, 5, true, 16)));
    // At 18 px the 16 px picture sat inside a border of (18 - 16) / 2 = 1 pixel. Below 16 px it
    // has to shrink, and then only the size is checked.
    EXPECT_EQ(TTrayPicture::Draw(Artwork, 5, true, 12).size(), QSize(12, 12));
}

TEST_F(TTrayPictureTest, TheBadgeSaysTheCountUpTo99)
{
    // Zero and negative counts give no text; the step from two digits to "99+" lies between 99 and
    // 100.
    const struct {
        int Count;
        const char* Text;
    } cases[] = {{-4, ""}, {0, ""}, {1, "1"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "99+"}, {123456, "99+"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Count);
        EXPECT_EQ(TTrayPicture::BadgeText(c.Count), QString::fromLatin1(c.Text));
    }
}

TEST_F(TTrayPictureTest, DifferentCountsDrawDifferentBadgesAndCountsAbove99TheSame)
{
    // One size from each end of the larger layout, since the 16 px one has its own test.
    for (int pixels : {22, 48}) {
        SCOPED_TRACE(pixels);
        const QImage one = TTrayPicture::Draw(Artwork, 1, false, pixels);
        const QImage two = TTrayPicture::Draw(Artwork, 2, false, pixels);
        const QImage many = TTrayPicture::Draw(Artwork, 100, false, pixels);
        EXPECT_NE(Plain(one), Plain(two));
        EXPECT_NE(Plain(two), Plain(many));
        EXPECT_EQ(Plain(many), Plain(TTrayPicture::Draw(Artwork, 5000, false, pixels)));
    }
}

// The icon the tray gets: each size and density is drawn for itself, not scaled from another size.
TEST_F(TTrayPictureTest, TheDecoratedIconDrawsEverySizeAndDensityItIsAskedFor)
{
    const QIcon icon = TTrayPicture::Decorate(Artwork, 7, true);
    // 24 at 1.5 asks for 36 pixels, a size that is not among those the artwork is checked for
    // above.
    const struct {
        int Size;
        double Ratio;
    } cases[] = {{22, 1}, {32, 1}, {48, 1}, {22, 2}, {32, 2}, {48, 2}, {24, 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Size) + " @" + std::to_string(c.Ratio));
        const QPixmap pixmap = icon.pixmap(QSize(c.Size, c.Size), c.Ratio);
        // The cast cuts off fractions, so a new case should have a whole product, as 24 * 1.5 = 36
        // is.
        const int pixels = static_cast<int>(c.Size * c.Ratio);
        EXPECT_EQ(pixmap.size(), QSize(pixels, pixels));
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), c.Ratio);
        EXPECT_EQ(Plain(pixmap.toImage()), Plain(TTrayPicture::Draw(Artwork, 7, true, pixels)));
    }
}

TEST_F(TTrayPictureTest, PaintingTheIconFillsTheTraysSquareCentredInItsPlace)
{
    const QIcon icon = TTrayPicture::Decorate(Artwork, 2, false);
    // A tray slot taller than wide, as trayer gives it, on a screen of twice the density.
    QImage slot(44, 68, QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so that the painter counts in logical pixels: 44 x 68 device pixels are
    // the 22 x 34 given to paint.
    slot.setDevicePixelRatio(2.0);
    slot.fill(Qt::transparent);
    {
        // The block ends the painter before the image is read below.
        QPainter painter(&slot);
        icon.paint(&painter, QRect(0, 0, 22, 34));
    }
    const QImage expected = TTrayPicture::Draw(Artwork, 2, false, 44);
    // copy counts in device pixels: the 44 px square leaves 68 - 44 = 24 rows, 12 above and 12
    // below.
    EXPECT_EQ(Plain(slot.copy(0, 12, 44, 44)), Plain(expected));
}

TEST_F(TTrayPictureTest, NothingToShowLeavesTheArtworkAsItIs)
{
    const QIcon icon = TTrayPicture::Decorate(Artwork, 0, false);
    // Equal cache keys mean the very same icon and not merely one that looks alike. A badge or a
    // mark alone is enough to get a new one.
    EXPECT_EQ(icon.cacheKey(), Artwork.cacheKey());
    EXPECT_FALSE(TTrayPicture::Decorate(Artwork, 1, false).cacheKey() == Artwork.cacheKey());
    EXPECT_FALSE(TTrayPicture::Decorate(Artwork, 0, true).cacheKey() == Artwork.cacheKey());
}

} // namespace
