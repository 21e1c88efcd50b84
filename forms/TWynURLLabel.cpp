/*
 * Ties the look of a link to the mouse, with colour, underline and pointer held in the widget's
 * own palette, font and cursor. A left press saves the current colour and shows the clicked one;
 * the release puts it back and, when it happens over the label, runs Click. Entering and leaving
 * change the underline only while it is not static. Click and the menu's copy action both run
 * inside TApplication::Guard, since Qt events start them.
 */
#include "TWynURLLabel.h"

#include "Cursors.h"
#include "Shell.h"
#include "SysUtils.h"
#include "TApplication.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>

namespace {

const QString DefaultAddress = QStringLiteral("https://corvanta.example.org");

} // namespace

TWynURLLabel::TWynURLLabel(QWidget* owner) : QLabel(owner)
{
    FAuthor = QStringLiteral("The Corvanta developers");
    SetCaption(DefaultAddress);
    setAutoFillBackground(false); // transparent: the form shows through
    // The hand pointer is number 5 in the screen's list; loading it again replaces what had the number.
    RegisterCursor(crHandPoint, LoadCursorResource(QStringLiteral("TANGAN")));
    // Comes after the registration: SetCursorNumber looks the cursor up at once, so one registered
    // later would not reach this label.
    SetCursorNumber(crHandPoint);
    FClickedColor = QColor(128, 0, 128);
    SetColor(QColor(0, 0, 255));
    SetUnderline(true);
    FURLTarget = DefaultAddress;
    FStaticUnderline = true;

    FPopupMenu = new QMenu(this);
    FCopyItem = FPopupMenu->addAction(QStringLiteral("Copy"));
    connect(FCopyItem, &QAction::triggered, this, [this] { TApplication::Guard([this] { CopyClick(); }); });
}

TWynURLLabel::~TWynURLLabel()
{
    // The menu owns FCopyItem, so the action goes with it. Deleting the menu here also takes it
    // off the label's list of children.
    delete FPopupMenu;
    FPopupMenu = nullptr;
}

void TWynURLLabel::SetStaticUnderline(bool value)
{
    if (value == FStaticUnderline)
        return;
    FStaticUnderline = value;
    SetUnderline(value);
}

QColor TWynURLLabel::Color() const
{
    return palette().color(QPalette::WindowText);
}

void TWynURLLabel::SetColor(const QColor& value)
{
    QPalette colours = palette();
    // All three groups are set so that the colour stays the same in an inactive window and on a
    // disabled label.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colours.setColor(group, QPalette::WindowText, value);
    setPalette(colours);
}

void TWynURLLabel::SetCursorNumber(int number)
{
    FCursorNumber = number;
    setCursor(CursorFor(number));
}

void TWynURLLabel::SetUnderline(bool value)
{
    QFont style = font();
    style.setUnderline(value);
    setFont(style);
}

void TWynURLLabel::Click()
{
    if (FOnClick)
        FOnClick(this);
    // Read after the handler has run, so a target set by the handler is the one opened; a handler
    // that throws prevents the opening.
    if (!Trim(FURLTarget.toStdString()).empty())
        ShellOpen(FURLTarget);
}

void TWynURLLabel::CopyClick()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(Caption());
}

void TWynURLLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FRememberedColor = Color();
        SetColor(FClickedColor);
        FLeftPressed = true;
    }
    QLabel::mousePressEvent(event);
}

void TWynURLLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Without FLeftPressed, a release whose press was not seen here would restore a colour that
    // was never saved.
    const bool clicked = event->button() == Qt::LeftButton && FLeftPressed;
    if (clicked) {
        SetColor(FRememberedColor);
        FLeftPressed = false;
    }
    QLabel::mouseReleaseEvent(event);
    // A click is a press and a release of the left button on the label.
    if (clicked && rect().contains(event->position().toPoint()))
        TApplication::Guard([this] { Click(); });
}

void TWynURLLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (!FStaticUnderline)
        SetUnderline(true);
}

void TWynURLLabel::leaveEvent(QEvent* event)
{
    if (!FStaticUnderline)
        SetUnderline(false);
    QLabel::leaveEvent(event);
}

void TWynURLLabel::contextMenuEvent(QContextMenuEvent* event)
{
    if (FPopupMenu == nullptr) {
        QLabel::contextMenuEvent(event);
        return;
    }
    // popup returns at once; a choice of "Copy" arrives later through the action's triggered
    // signal.
    FPopupMenu->popup(event->globalPos());
    event->accept();
}
