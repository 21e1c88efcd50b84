#include "TQtApplication.h"

#include "Dialogs.h"
#include "TApplication.h"

#include <QWidget>

TQtApplication::TQtApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
    setApplicationName(QString::fromStdString(TApplication::Title()));
    TApplication::SetReporter(ShowApplicationErrorBox);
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
    if (window == nullptr)
        window = QApplication::activeWindow();
    if (window == nullptr) {
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (candidate->isVisible() && candidate->isEnabled() && candidate->isWindow())
                window = candidate;
        }
    }
    if (window == nullptr || !window->isVisible() || !window->isEnabled())
        return;
    window->raise();
    window->activateWindow();
}

void ShowApplicationErrorBox(const std::string& title, const std::string& message)
{
    ShowMessageBox(TMsgDlgType::Error, QString::fromStdString(title), QString::fromStdString(message));
}
