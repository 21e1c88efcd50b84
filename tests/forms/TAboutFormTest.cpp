/*
 * Shows the about window with the message box and the link opener replaced, and checks its layout,
 * texts, links and ways of closing. SetUp installs the two replacements before it makes the form,
 * so messages collect in Messages and link targets in Opened, and nothing reaches the desktop. The
 * tests then send mouse input or click the button and look at these lists and at whether the
 * window is still visible. TearDown takes the steps back in reverse order.
 */
#include "TAboutForm.h"
#include "Dialogs.h"
#include "Resources.h"
#include "Shell.h"
#include "TWynURLLabel.h"
#include "WidgetInput.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class AboutFormTest : public ::testing::Test {
protected:
    // Runs once, before the first form of the suite is made.
    static void SetUpTestSuite() { InitResources(); }

    void SetUp() override
    {
        TDialogHooks hooks;
        // Keeps only the text; the kind of message and its caption are dropped.
        hooks.Message = [this](TMsgDlgType, const QString&, const QString& text) { Messages.push_back(text); };
        PreviousHooks = SetDialogHooks(std::move(hooks));
        PreviousOpener = SetShellOpener([this](const QString& target) {
            Opened.push_back(target);
            return false; // a desktop that cannot open it: nothing may be shown
        });
        Form = std::make_unique<TAboutForm>(nullptr);
        Form->show();
    }

    // The form goes first, while the replacements are still there for anything it does on its way
    // out. They hold a pointer to this fixture, so they must be gone before it is destroyed.
    void TearDown() override
    {
        Form.reset();
        SetDialogHooks(std::move(PreviousHooks));
        SetShellOpener(std::move(PreviousOpener));
    }

    std::unique_ptr<TAboutForm> Form;
    std::vector<QString> Messages;
    std::vector<QString> Opened;
    TDialogHooks PreviousHooks;
    TShellOpener PreviousOpener;
};

TEST_F(AboutFormTest, WindowAndTexts)
{
    EXPECT_EQ(Form->windowTitle(), "About Corvanta");
    EXPECT_EQ(Form->size(), QSize(298, 304));
    // Equal limits mean that the user cannot resize the window.
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
    EXPECT_EQ(Form->Label1->text(), "Corvanta");
    EXPECT_TRUE(Form->Label1->font().italic());
    EXPECT_EQ(Form->Label1->font().pixelSize(), 21);
    EXPECT_EQ(Form->Label2->text(), "E-mail notification program.");
    EXPECT_EQ(Form->Label7->text(), "Version: 1.50");
    EXPECT_EQ(Form->Label5->text(), "E-mail:");
    EXPECT_EQ(Form->Label6->text(), "Home Page:");
    EXPECT_EQ(Form->Bevel1->size(), QSize(283, 198));
    EXPECT_EQ(Form->btnOK->text(), "&OK");
    EXPECT_EQ(Form->btnOK->size(), QSize(75, 25));
    EXPECT_EQ(Form->imgIcon->size(), QSize(32, 32));
    EXPECT_FALSE(Form->imgIcon->pixmap().isNull());

    // Everything fits in the window, and the frame holds the credits and the links.
    for (const QWidget* child : Form->findChildren<QWidget*>()) {
        SCOPED_TRACE(child->objectName().toStdString());
        // A child that is a window of its own has its geometry in screen coordinates, so comparing
        // it with the form's rectangle would mean nothing.
        if (!child->isWindow()) {
            EXPECT_TRUE(Form->rect().contains(child->geometry()));
        }
    }
    for (const QWidget* inside : std::initializer_list<const QWidget*>{
             Form->Label3, Form->Label4, Form->Label5, Form->Label6, Form->WynURLLabel1, Form->WynURLLabel2}) {
        SCOPED_TRACE(inside->objectName().toStdString());
        // Both rectangles are relative to a parent, so this holds only while the labels and the
        // frame share the same one.
        EXPECT_TRUE(Form->Bevel1->geometry().contains(inside->geometry()));
    }
}

TEST_F(AboutFormTest, LinksOpenTheMailAddressAndTheHomePageAndTheWindowStaysOpen)
{
    const QString address = Form->WynURLLabel1->Caption();
    EXPECT_EQ(Form->WynURLLabel1->URLTarget(), "mailto:" + address);
    EXPECT_TRUE(address.endsWith("@example.org"));
    EXPECT_EQ(Form->WynURLLabel2->URLTarget(), Form->WynURLLabel2->Caption());
    EXPECT_TRUE(Form->WynURLLabel2->URLTarget().startsWith("https://"));
    for (TWynURLLabel* link : {Form->WynURLLabel1, Form->WynURLLabel2}) {
        EXPECT_EQ(link->font().pixelSize(), 11);
        EXPECT_TRUE(link->StaticUnderline());
    }

    widgetinput::Click(Form->WynURLLabel1);
    widgetinput::Click(Form->WynURLLabel2);
    EXPECT_EQ(Opened, (std::vector<QString>{Form->WynURLLabel1->URLTarget(), Form->WynURLLabel2->URLTarget()}));
    // The opener returned false for both links, so a link that cannot be opened passes without a
    // message.
    EXPECT_TRUE(Messages.empty());
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(AboutFormTest, IconDoubleClickShowsThePersonalMessage)
{
    widgetinput::Mouse(Form->imgIcon, QEvent::MouseButtonDblClick, Qt::LeftButton);
    // ASSERT and not EXPECT, because front() on an empty vector is undefined.
    ASSERT_EQ(Messages.size(), 1U);
    EXPECT_FALSE(Messages.front().isEmpty());
}

TEST_F(AboutFormTest, OKAndTheCloseBoxCloseTheWindow)
{
    Form->btnOK->click();
    EXPECT_FALSE(Form->isVisible());
    // Closing only hides the window: the fixture still owns it, so it can be shown again for the
    // second way out. A form that deleted itself on closing would break this and TearDown.
    Form->show();
    Form->close();
    EXPECT_FALSE(Form->isVisible());
}

} // namespace
