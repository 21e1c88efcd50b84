#pragma once

#include <string>

// The user's XDG base folders ($XDG_CONFIG_HOME and the like), read from the environment at each call. A
// variable that is unset, empty or not an absolute path is ignored, as freedesktop.org's base folder rules say; then
// the default below the home folder counts ($HOME, or where Qt finds the home folder when that is unset or empty).
// QStandardPaths takes a relative $XDG_CONFIG_HOME as it stands and has no state folder before Qt 6.7, so the
// config and state folders are worked out here; the runtime folder is Qt's.

// $XDG_CONFIG_HOME, by default ~/.config.
std::string XdgConfigHome();
// $XDG_STATE_HOME, by default ~/.local/state.
std::string XdgStateHome();
// $XDG_CACHE_HOME, by default ~/.cache.
std::string XdgCacheHome();
// $XDG_RUNTIME_DIR as QStandardPaths::RuntimeLocation takes it (Qt checks its owner and mode); empty when the
// variable is unset or not an absolute path, where Qt would make a folder of its own below the temporary folder.
std::string XdgRuntimeDir();

// The rule on given values: `value` the variable as set (may be empty), `home` $HOME as set (may be empty),
// `fallback` the default below home (".config").
std::string XdgHomeFolder(const std::string& value, const std::string& home, const std::string& fallback);
