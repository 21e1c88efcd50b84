#pragma once

#include <QColor>
#include <QLabel>

#include <functional>

class QAction;
class QMenu;

// A text label that asks the desktop to open its target when clicked: blue, underlined, with the hand pointer and
// a "Copy" pop-up menu that puts the shown text on the clipboard.
class TWynURLLabel : public QLabel {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    explicit TWynURLLabel(QWidget* owner = nullptr);
    ~TWynURLLabel() override;

    QString Caption() const { return text(); }
    void SetCaption(const QString& value) { setText(value); }

    // What the desktop is asked to open; handed over unchanged.
    const QString& URLTarget() const { return FURLTarget; }
    void SetURLTarget(const QString& value) { FURLTarget = value; }
    // The text colour while the left button is held down on the label.
    const QColor& ClickedColor() const { return FClickedColor; }
    void SetClickedColor(const QColor& value) { FClickedColor = value; }
    // Always the constructor's credit text; an assignment is kept apart and never read.
    const QString& Author() const { return FAuthor; }
    void SetAuthor(const QString& value) { FAuthorAssigned = value; }
    // True: always underlined; False: underlined only while the pointer is over the label.
    bool StaticUnderline() const { return FStaticUnderline; }
    void SetStaticUnderline(bool value);

    QColor Color() const;
    void SetColor(const QColor& value);
    // The pointer, by its number in the screen's list (Cursors.h).
    int CursorNumber() const { return FCursorNumber; }
    void SetCursorNumber(int number);

    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }

    QMenu* PopupMenu() const { return FPopupMenu; }
    QAction* CopyItem() const { return FCopyItem; }

    // The click: the OnClick handler first, then the target opened when it holds more than blanks. Throws what the
    // OnClick handler throws.
    void Click();
    // "Copy": clears the clipboard, then puts the caption on it.
    void CopyClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SetUnderline(bool value);

    QString FURLTarget;
    QColor FClickedColor;
    QString FAuthor;
    QString FAuthorAssigned;
    bool FStaticUnderline = false;
    int FCursorNumber = 0;
    QColor FRememberedColor;
    bool FLeftPressed = false;
    TNotifyEvent FOnClick;
    QMenu* FPopupMenu = nullptr;
    QAction* FCopyItem = nullptr;
};
