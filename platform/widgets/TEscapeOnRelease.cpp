#include "TEscapeOnRelease.h"

#include <QDialog>
#include <QKeyEvent>

TEscapeOnRelease::TEscapeOnRelease(QDialog* dialog) : QObject(dialog), FDialog(dialog)
{
    dialog->installEventFilter(this);
}

bool TEscapeOnRelease::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched != FDialog || (type != QEvent::KeyPress && type != QEvent::KeyRelease))
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
        return false;
    if (type == QEvent::KeyPress) {
        // The press that the dialog would close on, also when it repeats while the key is held.
        FPressed = true;
        return true;
    }
    // A held key repeats as press and release pairs marked as repeats; the last release is the real one.
    if (key->isAutoRepeat() || !FPressed)
        return true;
    FPressed = false;
    FDialog->reject();
    return true;
}
