/*
 * Feeds a TTrayState with announcements, table cells, window visibility and a disabled flag, and
 * judges it by the picture on the tray icon and the lines of its tooltip. The fixture names two
 * accounts and sets both rows to Active, so a test begins with the plain artwork. Expected
 * pictures come from TTrayPicture::Draw, given the count for the badge and whether the failure
 * mark is wanted. Accounts are numbered from 1 but table rows from 0, so row 1 belongs to account
 * 2.
 */
#include "TTrayState.h"
#include "NotifyResources.h"
#include "PictureCompare.h"
#include "TRxTrayIcon.h"
#include "TStatusTable.h"
#include "TTrayPicture.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace picturecompare;

namespace {

class TTrayStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitNotifyResources(); }

    void SetUp() override
    {
        Icon.SetIcon(Artwork);
        Icon.SetIcons({QIcon(QStringLiteral(":/icons/frame1.png")), QIcon(QStringLiteral(":/icons/frame2.png"))});
        State.SetName(1, "Home");
        State.SetName(2, "Work");
        State.Attach(Table, Window);
        Table.SetCell(0, TStatusTable::Status, "Active");
        Table.SetCell(1, TStatusTable::Status, "Active");
    }

    // The still picture at the tray's size and twice it.
    QImage Still(double ratio = 1.0) const { return At(Icon.Icon(), 22, ratio); }
    // Rendered through the same At as Still, so the two are equal exactly when nothing is drawn
    // over the artwork.
    QImage Plain22(double ratio = 1.0) const { return At(Artwork, 22, ratio); }

    QIcon Artwork = TTrayPicture::StillArtwork();
    TRxTrayIcon Icon;
    TStatusTable Table;
    QWidget Window;
    // Built from Icon and Artwork, so it must stay declared after them.
    TTrayState State{Icon, Artwork};
};

TEST_F(TTrayStateTest, AnAnnouncementDrawsTheBadgeAndOpeningTheWindowClearsIt)
{
    ASSERT_EQ(Still(), Plain22());
    State.AddAnnounced(2, 3);
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // Guards the next check: if Draw gave back the plain artwork, that one would pass without
        // a badge. Draw takes real pixels, so ratio 2.0 asks for 22 * 2 = 44.
        EXPECT_NE(Still(ratio), Plain22(ratio));
        EXPECT_EQ(Still(ratio), Plain(TTrayPicture::Draw(Artwork, 3, false, static_cast<int>(22 * ratio))));
    }
    EXPECT_EQ(Icon.HintLines(), (QStringList{"Home: 0 new, 0 in all", "Work: 3 new, 0 in all"}));

    Window.show();
    EXPECT_EQ(Still(), Plain22());
    EXPECT_EQ(Icon.HintLines(), (QStringList{"Home: 0 new, 0 in all", "Work: 0 new, 0 in all"}));
    // Hiding the window must not bring back a badge that was already looked at.
    Window.hide();
    EXPECT_EQ(Still(), Plain22());
}

TEST_F(TTrayStateTest, AFailedCheckOfAnActiveAccountDrawsTheMarkUntilACheckBeginsAgain)
{
    // The steps build on each other in one table. In the third, row 0 becomes Active again while
    // its login text is still "Connection refused", so the mark returns without a new failure.
    const struct {
        int Row;
        const char* Column;
        std::string Text;
        bool Mark;
    } steps[] = {
        {0, "Last Login", "Connection refused", true},
        {0, "Status", "Idle", false},
        {0, "Status", "Active", true},
        {0, "Last Login", "01/05/2000 09:07:03", false},
        {1, "Last Login", "Timed out", true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.Column) + " := " + s.Text);
        Table.SetCell(s.Row, std::string(s.Column) == "Status" ? TStatusTable::Status : TStatusTable::LastLogin,
                      s.Text);
        EXPECT_EQ(Still(), Plain(TTrayPicture::Draw(Artwork, 0, s.Mark, 22)));
    }
    EXPECT_EQ(Icon.HintLines(), (QStringList{"Home: 0 new, 0 in all", "Work: Timed out"}));
    // Looking is about new mail: the mark stays while the account fails.
    Window.show();
    EXPECT_EQ(Still(), Plain(TTrayPicture::Draw(Artwork, 0, true, 22)));
}

TEST_F(TTrayStateTest, ARenameInTheTableRenamesTheLine)
{
    Table.SetCell(0, TStatusTable::Accounts, "Private");
    Table.SetCell(0, TStatusTable::TotalMessages, "8");
    EXPECT_EQ(Icon.HintLines(), (QStringList{"Private: 0 new, 8 in all", "Work: 0 new, 0 in all"}));
}

TEST_F(TTrayStateTest, TheDisabledPictureWinsAndEnablingShowsTheBadgeAsItStands)
{
    const QIcon disabled(QStringLiteral(":/icons/disabled.png"));
    State.SetDisabled(true);
    // The test puts the disabled picture on the icon itself; the news that follows must leave it
    // there.
    Icon.SetIcon(disabled);
    State.AddAnnounced(1, 2);
    Table.SetCell(1, TStatusTable::LastLogin, "Timed out");
    EXPECT_EQ(Still(), At(disabled, 22));
    EXPECT_EQ(Icon.HintLines(), (QStringList{"Home: 2 new, 0 in all", "Work: Timed out"}))
        << "the tooltip goes on telling";

    State.SetDisabled(false);
    // Nobody sets the icon again here: enabling alone must draw the badge of 2 and the mark that
    // came up meanwhile.
    EXPECT_EQ(Still(), Plain(TTrayPicture::Draw(Artwork, 2, true, 22)));
}

TEST_F(TTrayStateTest, TheAnimationRunsOnAndTheBadgeShowsWhenItStops)
{
    Icon.SetAnimated(true);
    const QImage frame = At(Icon.ShownIcon(), 22);
    State.AddAnnounced(1, 1);
    EXPECT_EQ(Icon.CurrentFrame(), 0);
    EXPECT_EQ(At(Icon.ShownIcon(), 22), frame);
    Icon.SetAnimated(false);
    EXPECT_EQ(At(Icon.ShownIcon(), 22), Plain(TTrayPicture::Draw(Artwork, 1, false, 22)));
}

TEST_F(TTrayStateTest, RefreshAsksTheExtraTextAgain)
{
    QString extra;
    // Captures extra by reference, so the later assignment changes the answer, which the tooltip
    // takes up at the next Refresh. An empty text adds no line.
    State.Accounts().ExtraText = [&](int account) { return account == 1 ? extra : QString(); };
    State.Refresh();
    EXPECT_EQ(Icon.HintLines().size(), 2);
    extra = QStringLiteral("next try at 09:30");
    State.Refresh();
    EXPECT_EQ(Icon.HintLines(),
              (QStringList{"Home: 0 new, 0 in all", "Home: next try at 09:30", "Work: 0 new, 0 in all"}));
}

TEST_F(TTrayStateTest, AnnouncementsForNoSuchAccountAreIgnored)
{
    for (int account : {0, -1, 6})
        State.AddAnnounced(account, 4);
    EXPECT_EQ(State.Accounts().Badge(), 0);
    EXPECT_EQ(Still(), Plain22());
}

} // namespace
