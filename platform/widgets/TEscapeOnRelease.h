#pragma once

#include <QObject>

class QDialog;

// Makes Escape close a dialog when the key is released rather than when it is pressed, as a button acts on its
// release. A dialog that went away on the press takes the keyboard focus with it while the key is still down: a tool
// that aims each key event at the window holding the focus (xdotool key --window) then sends the press through the
// X server and the release only to the vanished window, and the X server keeps Escape held down, repeating it into
// every menu and window opened after. Other keys, and Escape with a modifier, take their usual way.
class TEscapeOnRelease : public QObject {
    Q_OBJECT
public:
    // Watches `dialog`'s key events; owned by it.
    explicit TEscapeOnRelease(QDialog* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDialog* FDialog;
    bool FPressed = false; // an Escape press reached the dialog and its release has not come yet
};
