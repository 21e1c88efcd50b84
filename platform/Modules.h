#pragma once

#include <map>
#include <optional>
#include <string>

// Run-time loading of libraries by file name. The libraries are built into the program and registered by name; a
// test can replace one for a while (with none at all, or with one that lacks an entry point).

using HMODULE = void*;
using FARPROC = void*;

constexpr unsigned SEM_FAILCRITICALERRORS = 0x0001;
constexpr unsigned SEM_NOOPENFILEERRORBOX = 0x8000;

using TModuleEntries = std::map<std::string, FARPROC>;

// Names match without regard to letter case. A module is loaded as often as it is asked for; each load gives a
// handle that FreeLibrary releases. Returns nullptr when no module of that name exists.
HMODULE LoadLibraryA(const char* fileName);
FARPROC GetProcAddress(HMODULE module, const char* procName);
bool FreeLibrary(HMODULE module);
// Returns the previous mode. Kept for the callers that switch it around a load; there are no system boxes here.
unsigned SetErrorMode(unsigned mode);

// Number of handles of the named module that are loaded and not yet freed.
int LoadedModuleCount(const std::string& fileName);

// Replaces a module while it lives: std::nullopt removes it, entries replace its entry points.
class TScopedModuleOverride {
public:
    TScopedModuleOverride(std::string fileName, std::optional<TModuleEntries> entries);
    ~TScopedModuleOverride();
    TScopedModuleOverride(const TScopedModuleOverride&) = delete;
    TScopedModuleOverride& operator=(const TScopedModuleOverride&) = delete;

private:
    std::string FFileName;
    std::optional<std::optional<TModuleEntries>> FPrevious;
};

// The built-in modules' entry tables (defined beside each module).
TModuleEntries WinsockModuleEntries();
