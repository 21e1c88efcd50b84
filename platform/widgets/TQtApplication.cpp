#include "TQtApplication.h"

#include "Dialogs.h"
#include "TApplication.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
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

// Activates a window once the compositor shows it. Under Wayland a window is activated with the token that the
// desktop handed over (Qt keeps it in XDG_ACTIVATION_TOKEN until the next activation), and a compositor activates
// only a window that it has mapped, which a window shown a moment ago is not yet.
class TActivateWhenExposed : public QObject {
public:
    explicit TActivateWhenExposed(QWidget* window) : QObject(window), FWindow(window)
    {
        setObjectName(Name);
        window->windowHandle()->installEventFilter(this);
        // A window that is never mapped is not waited for.
        QTimer::singleShot(5000, this, [this] { deleteLater(); });
    }

    static void Activate(QWidget* window)
    {
        const QWindow* handle = window->windowHandle();
        if (handle == nullptr || handle->isExposed() ||
            !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            window->activateWindow();
            return;
        }
        // One is enough however often the window is asked to come to the front before it shows.
        if (window->findChild<QObject*>(Name, Qt::FindDirectChildrenOnly) == nullptr)
            new TActivateWhenExposed(window);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // After Qt has handled the exposure.
            QTimer::singleShot(0, FWindow, [window = FWindow] {
                if (window->isVisible())
                    window->activateWindow();
            });
            deleteLater();
        }
        return false;
    }

private:
    static inline const QString Name = QStringLiteral("ActivateWhenExposed");
    QWidget* FWindow;
};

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
    TActivateWhenExposed::Activate(window);
}

void ShowApplicationErrorBox(const std::string& title, const std::string& message)
{
    ShowMessageBox(TMsgDlgType::Error, QString::fromStdString(title), QString::fromStdString(message));
}
