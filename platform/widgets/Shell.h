#pragma once

#include <QString>

#include <functional>

// The desktop's "open" action: a web address opens in the browser, a "mailto:" address in the mail program. The
// target is handed over as it is. Returns whether the desktop took it; callers may ignore the answer.
bool ShellOpen(const QString& target);

// Replaces the desktop's action (tests record the targets instead); an empty function restores it. Returns the one
// before.
using TShellOpener = std::function<bool(const QString& target)>;
TShellOpener SetShellOpener(TShellOpener opener);
