#pragma once

// Simulated user input for widget tests: events sent straight to the widget, so no window needs the focus.

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace widgetinput {

inline void Mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint where = QPoint(-1, -1))
{
    if (where == QPoint(-1, -1))
        where = widget->rect().center();
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(where), widget->mapToGlobal(QPointF(where)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void Press(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
{
    Mouse(widget, QEvent::MouseButtonPress, button);
}

inline void Release(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPoint where = QPoint(-1, -1))
{
    Mouse(widget, QEvent::MouseButtonRelease, button, where);
}

inline void Click(QWidget* widget)
{
    Press(widget);
    Release(widget);
}

inline void Enter(QWidget* widget)
{
    const QPointF where = widget->rect().center();
    QEnterEvent event(where, where, widget->mapToGlobal(where));
    QApplication::sendEvent(widget, &event);
}

inline void Leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Types the text as key presses, one character at a time.
inline void Type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // Qt's key codes of printable ASCII are the upper-case character codes.
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

inline void LeaveField(QWidget* widget)
{
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &event);
}

} // namespace widgetinput
