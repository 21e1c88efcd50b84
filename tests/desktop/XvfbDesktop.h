#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A throw-away X desktop for tests: Xvfb on a free display with the XEmbed tray host trayer at the top right, and
// the tools that work it (xdotool for windows, pointer and keys; ImageMagick's import for screenshots). Everything
// it starts is stopped, by its own process, when the object goes.
class TXvfbDesktop {
public:
    struct TWindow {
        qulonglong Id = 0;
        QString Name;
        int Width = 0;
        int Height = 0;
    };

    // Whether Xvfb, trayer, xdotool and import are installed; Missing() names those that are not.
    static bool Available();
    static QString Missing();

    // Which notification area the desktop starts: trayer (XEmbed), or none, for a test that brings a panel of its
    // own.
    enum class TTray { Trayer, None };

    // Starts Xvfb and, unless told otherwise, trayer. Throws std::runtime_error with the tools' output when either
    // does not come up.
    explicit TXvfbDesktop(TTray tray = TTray::Trayer);
    ~TXvfbDesktop();
    TXvfbDesktop(const TXvfbDesktop&) = delete;
    TXvfbDesktop& operator=(const TXvfbDesktop&) = delete;

    QString Display() const { return QStringLiteral(":%1").arg(FDisplay); }
    // The environment for a program on this desktop: its display, the X11 platform plugin, and no session bus, so
    // that Qt embeds its tray icon in trayer rather than looking for a D-Bus tray.
    QProcessEnvironment Environment() const;

    // The windows of a program (by its X class name, `xdotool search --classname`); only mapped ones when
    // onlyVisible.
    std::vector<TWindow> Windows(const QString& className, bool onlyVisible) const;
    // Visible windows with exactly this title.
    std::vector<TWindow> WindowsNamed(const QString& title) const;

    // A window's width in pixels; 0 when it cannot be read.
    int Width(qulonglong window) const;
    // Where Mailbox Info's "&OK" is (designed at left 400, top 122, 75 x 25, kept to the right edge): the window
    // opens wider than designed when its columns need it.
    int MailboxInfoOkX(qulonglong window) const { return Width(window) - 481 + 437; }

    // Pointer and keys, through xdotool. `x`, `y` are relative to the window.
    void Click(qulonglong window, int x, int y, int button, int repeat = 1) const;
    void Key(const QString& keys) const;

    // `import -window root` into path; false when it failed.
    bool Screenshot(const QString& path) const;

    // Runs a tool on this desktop; its standard output, or nullopt when it failed or took longer than limit.
    std::optional<QString> Run(const QString& program, const QStringList& arguments,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    // Xvfb and trayer on a free display; an empty text when both are up, else what went wrong.
    std::string Start();
    bool StartXvfb(int display);

    TTray FTray = TTray::Trayer;
    int FDisplay = -1;
    std::unique_ptr<QProcess> FXvfb;
    std::unique_ptr<QProcess> FTrayer;
};

// Checks `done` every 50 ms until it holds or `limit` has passed; true when it held.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
