// The baseline of idle_bench: the least a Qt program in the notification area can be, an icon with a menu and
// nothing else. Not a benchmark of its own.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(32, 32);
    picture.fill(Qt::darkBlue);
    QSystemTrayIcon icon{QIcon(picture)};
    QMenu menu;
    menu.addAction(QStringLiteral("E&xit"), &app, &QApplication::quit);
    icon.setContextMenu(&menu);
    icon.setToolTip(QStringLiteral("Empty tray program"));
    icon.show();
    return QApplication::exec();
}
