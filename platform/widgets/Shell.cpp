/*
 * Passes a target to the replacement opener if one is set, else to Qt's desktop services; the
 * opener is one value for the whole process.
 */
#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

TShellOpener& Opener()
{
    static TShellOpener opener;
    return opener;
}

} // namespace

bool ShellOpen(const QString& target)
{
    if (Opener())
        return Opener()(target);
    return QDesktopServices::openUrl(QUrl(target));
}

TShellOpener SetShellOpener(TShellOpener opener)
{
    TShellOpener previous = std::move(Opener());
    Opener() = std::move(opener);
    return previous;
}
