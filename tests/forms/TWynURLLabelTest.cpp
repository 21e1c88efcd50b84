/*
 * Drives a link label with simulated mouse input and looks at its colour, underline, pointer and
 * menu. The fixture replaces two program-wide hooks, the shell opener and the error reporter, with
 * recorders that write into one list, Events. A click thus leaves an ordered trace, such as
 * "onclick" followed by "open" and the target, and an empty list proves that nothing was opened or
 * reported. Since the hooks are shared by the whole program, the earlier ones are kept in SetUp
 * and put back in TearDown.
 */
#include "TWynURLLabel.h"
#include "Cursors.h"
#include "Resources.h"
#include "Shell.h"
#include "TApplication.h"
#include "WidgetInput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const QColor Blue(0, 0, 255);
const QColor Purple(128, 0, 128);

// A link label on a shown window, with the desktop's open action recorded instead of run.
class URLLabelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitResources(); }

    void SetUp() override
    {
        Window = std::make_unique<QWidget>();
        Window->resize(300, 100);
        // The window is the parent and owns the label, so the pointer is never deleted here.
        Label = new TWynURLLabel(Window.get());
        Label->setGeometry(10, 10, 200, 20);
        Window->show();
        PreviousOpener = SetShellOpener([this](const QString& target) {
            Events.push_back("open " + target.toStdString());
            // True reports success to the label, so no error about a failed opening mixes into the
            // events.
            return true;
        });
        PreviousReporter = TApplication::SetReporter(
            [this](const std::string&, const std::string& message) { Events.push_back("error " + message); });
    }

    void TearDown() override
    {
        // Both recorders capture this fixture, so they have to be replaced before it is destroyed.
        SetShellOpener(std::move(PreviousOpener));
        TApplication::SetReporter(std::move(PreviousReporter));
    }

    std::unique_ptr<QWidget> Window;
    TWynURLLabel* Label = nullptr;
    std::vector<std::string> Events;
    TShellOpener PreviousOpener;
    TApplication::Reporter PreviousReporter;
};

TEST_F(URLLabelTest, ConstructorDefaults)
{
    EXPECT_EQ(Label->Caption(), Label->URLTarget());
    EXPECT_TRUE(Label->URLTarget().startsWith("https://"));
    EXPECT_EQ(Label->ClickedColor(), Purple);
    EXPECT_EQ(Label->Color(), Blue);
    EXPECT_TRUE(Label->font().underline());
    EXPECT_TRUE(Label->StaticUnderline());
    EXPECT_FALSE(Label->autoFillBackground());
    ASSERT_NE(Label->PopupMenu(), nullptr);
    ASSERT_EQ(Label->PopupMenu()->actions().size(), 1);
    EXPECT_EQ(Label->PopupMenu()->actions().constFirst()->text(), "Copy");
}

TEST_F(URLLabelTest, UsesTheHandPointerRegisteredAsNumberFive)
{
    EXPECT_EQ(Label->CursorNumber(), 5);
    const QCursor hand = CursorFor(5);
    EXPECT_EQ(hand.shape(), Qt::BitmapCursor);
    EXPECT_EQ(hand.hotSpot(), QPoint(9, 1));
    EXPECT_EQ(Label->cursor().shape(), Qt::BitmapCursor);
    // QPixmap has no comparison of its contents, so both sides are turned into images to compare
    // the pixels.
    EXPECT_EQ(Label->cursor().pixmap().toImage(), hand.pixmap().toImage());
}

TEST_F(URLLabelTest, AuthorAlwaysReadsTheConstructorsText)
{
    const QString credit = Label->Author();
    EXPECT_FALSE(credit.isEmpty());
    // The setter is accepted but has no effect on what Author() returns.
    Label->SetAuthor("someone else");
    EXPECT_EQ(Label->Author(), credit);
}

TEST_F(URLLabelTest, ClickHandsTheTargetUnchangedToTheDesktopAfterOnClick)
{
    // The target is passed on without trimming: the leading blank in the second case gives two
    // blanks after "open". A target that is empty or just white space still calls OnClick but
    // opens nothing.
    const struct {
        const char* Target;
        std::vector<std::string> Expected;
    } cases[] = {
        {"mailto:corvanta@example.org", {"onclick", "open mailto:corvanta@example.org"}},
        {" https://corvanta.example.org/a b ", {"onclick", "open  https://corvanta.example.org/a b "}},
        {"", {"onclick"}},
        {" \t \n", {"onclick"}},
    };
    Label->SetOnClick([this](QObject* sender) {
        EXPECT_EQ(sender, Label);
        Events.push_back("onclick");
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target);
        Events.clear();
        Label->SetURLTarget(QString::fromUtf8(c.Target));
        widgetinput::Click(Label);
        EXPECT_EQ(Events, c.Expected);
    }
}

TEST_F(URLLabelTest, AnErrorInOnClickIsReportedAndOpensNothing)
{
    // The exception must not escape into the event handling: the reporter gets its text, and the
    // missing "open" shows that the handler runs before the opening and stops it.
    Label->SetOnClick([](QObject*) { throw std::runtime_error("handler failed"); });
    widgetinput::Click(Label);
    EXPECT_EQ(Events, std::vector<std::string>{"error handler failed"});
}

TEST_F(URLLabelTest, ReleaseOutsideTheLabelOrOtherButtonsOpenNothing)
{
    widgetinput::Press(Label);
    // The point lies outside the label, so a press that is dragged away before the release does
    // not count as a click.
    widgetinput::Release(Label, Qt::LeftButton, QPoint(-50, -50));
    widgetinput::Press(Label, Qt::MiddleButton);
    widgetinput::Release(Label, Qt::MiddleButton);
    EXPECT_TRUE(Events.empty());
}

TEST_F(URLLabelTest, ClickedColorWhileTheLeftButtonIsHeld)
{
    // A colour other than the default, so that the release is seen to restore the colour set
    // before and not simply blue.
    Label->SetColor(QColor(10, 20, 30));
    widgetinput::Press(Label);
    EXPECT_EQ(Label->Color(), Purple);
    widgetinput::Release(Label);
    EXPECT_EQ(Label->Color(), QColor(10, 20, 30));

    widgetinput::Press(Label, Qt::MiddleButton);
    EXPECT_EQ(Label->Color(), QColor(10, 20, 30));
    widgetinput::Release(Label, Qt::MiddleButton);
}

TEST_F(URLLabelTest, StaticUnderlineSetter)
{
    Label->SetStaticUnderline(false);
    EXPECT_FALSE(Label->font().underline());
    Label->SetStaticUnderline(true);
    EXPECT_TRUE(Label->font().underline());

    // The same value again changes nothing, not even a style changed by hand.
    QFont plain = Label->font();
    plain.setUnderline(false);
    // Takes the underline off behind the property's back. StaticUnderline is still true, so
    // setting true again returns early and leaves the font as it is.
    Label->setFont(plain);
    Label->SetStaticUnderline(true);
    EXPECT_FALSE(Label->font().underline());
}

TEST_F(URLLabelTest, UnderlinedOnlyWhileThePointerIsOverWhenNotStatic)
{
    Label->SetStaticUnderline(false);
    widgetinput::Enter(Label);
    EXPECT_TRUE(Label->font().underline());
    widgetinput::Leave(Label);
    EXPECT_FALSE(Label->font().underline());

    Label->SetStaticUnderline(true);
    widgetinput::Enter(Label);
    // In static mode the leave must not strip the line, as it does in the first half.
    widgetinput::Leave(Label);
    EXPECT_TRUE(Label->font().underline());
}

TEST_F(URLLabelTest, CopyPutsTheCaptionNotTheTargetOnTheClipboard)
{
    Label->SetCaption("corvanta@example.org");
    Label->SetURLTarget("mailto:corvanta@example.org");
    // Known contents beforehand, so a copy that did nothing could not pass by leftovers.
    QGuiApplication::clipboard()->setText("old contents");
    Label->CopyItem()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "corvanta@example.org");
    EXPECT_TRUE(Events.empty());
}

TEST_F(URLLabelTest, RightClickOpensTheCopyMenuAndKeepsTheColour)
{
    QContextMenuEvent request(QContextMenuEvent::Mouse, Label->rect().center(),
                              Label->mapToGlobal(Label->rect().center()));
    widgetinput::Press(Label, Qt::RightButton);
    // The simulated press does not produce the context-menu request that a real right click
    // brings, so it is sent by hand.
    QApplication::sendEvent(Label, &request);
    EXPECT_TRUE(Label->PopupMenu()->isVisible());
    EXPECT_EQ(Label->Color(), Blue);
    widgetinput::Release(Label, Qt::RightButton);
    Label->PopupMenu()->hide();
    EXPECT_TRUE(Events.empty());
}

} // namespace
