#include "TQtApplication.h"

#include "Dialogs.h"
#include "TApplication.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// A window the user works with: not a menu, a tooltip or Qt's X11 tray icon widget.
bool IsProgramWindow(const QWidget* widget)
{
    if (widget == nullptr || !widget->isWindow() || widget->inherits("QSystemTrayIconSys"))
        return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

bool CanComeToFront(const QWidget* widget)
{
    return IsProgramWindow(widget) && widget->isVisible() && widget->isEnabled();
}

QPointer<QWidget>& LastActiveWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

TQtApplication::TQtApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
    setApplicationName(QString::fromStdString(TApplication::Title()));
    TApplication::SetReporter(ShowApplicationErrorBox);
    // Qt keeps no history of active windows; bringing the program to the front needs the latest one.
    connect(this, &QGuiApplication::focusWindowChanged, this, [](QWindow*) {
        QWidget* active = QApplication::activeWindow();
        if (IsProgramWindow(active))
            LastActiveWindow() = active;
    });
}

TQtApplication::~TQtApplication() = default;

bool TQtApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    TApplication::Guard([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void TQtApplication::BringToFront()
{
    QWidget* window = QApplication::activeModalWidget();
    if (!CanComeToFront(window))
        window = LastActiveWindow();
    if (!CanComeToFront(window)) {
        window = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (CanComeToFront(candidate)) {
                window = candidate;
                break;
            }
        }
    }
    if (window == nullptr)
        return;
    window->raise();
    window->activateWindow();
}

void ShowApplicationErrorBox(const std::string& title, const std::string& message)
{
    ShowMessageBox(TMsgDlgType::Error, QString::fromStdString(title), QString::fromStdString(message));
}
