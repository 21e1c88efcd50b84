/*
 * Serves library loading from tables inside the process. A load lower-cases the name, looks among
 * the overrides first and the built-in modules second, moves the entry table it found into a new
 * record and hands out that record's address as the handle. Entry lookup and freeing search for
 * the handle in the same table, so a handle that is unknown or already freed is refused without
 * being dereferenced. Overrides act on later loads only; a handle keeps the entries it was given.
 */
#include "Modules.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct LoadedModule {
    std::string Name;
    TModuleEntries Entries;
};

struct ModuleTable {
    // name -> entries; an entry with no value hides the built-in module of that name
    std::map<std::string, std::optional<TModuleEntries>> Overrides;
    // Keyed by the record's own address, which is the handle. Two loads of one name make two
    // records, each freed by itself.
    std::map<LoadedModule*, std::unique_ptr<LoadedModule>> Loaded;
    unsigned ErrorMode = 0;
};

ModuleTable& Table()
{
    static ModuleTable table;
    return table;
}

// Both spellings reach the same entries here, while an override covers only the spelling it was
// given.
std::optional<TModuleEntries> Builtin(const std::string& name)
{
    if (name == "wsock32.dll" || name == "wsock32")
        return WinsockModuleEntries();
    return std::nullopt;
}

std::optional<TModuleEntries> Lookup(const std::string& name)
{
    // An override without a value is returned as it is, so the search does not go on to the
    // built-in module it hides.
    const auto it = Table().Overrides.find(name);
    if (it != Table().Overrides.end())
        return it->second;
    return Builtin(name);
}

} // namespace

HMODULE LoadLibraryA(const char* fileName)
{
    if (fileName == nullptr)
        return nullptr;
    const std::string name = Lower(fileName);
    std::optional<TModuleEntries> entries = Lookup(name);
    if (!entries)
        return nullptr;
    auto module = std::make_unique<LoadedModule>(LoadedModule{name, std::move(*entries)});
    // Taken before the move below, which leaves module empty.
    LoadedModule* handle = module.get();
    Table().Loaded.emplace(handle, std::move(module));
    return handle;
}

FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    const auto it = Table().Loaded.find(static_cast<LoadedModule*>(module));
    if (it == Table().Loaded.end() || procName == nullptr)
        return nullptr;
    const auto entry = it->second->Entries.find(procName);
    return entry == it->second->Entries.end() ? nullptr : entry->second;
}

bool FreeLibrary(HMODULE module)
{
    return Table().Loaded.erase(static_cast<LoadedModule*>(module)) > 0;
}

unsigned SetErrorMode(unsigned mode)
{
    const unsigned previous = Table().ErrorMode;
    Table().ErrorMode = mode;
    return previous;
}

int LoadedModuleCount(const std::string& fileName)
{
    const std::string name = Lower(fileName);
    return static_cast<int>(std::count_if(Table().Loaded.begin(), Table().Loaded.end(),
                                          [&](const auto& entry) { return entry.second->Name == name; }));
}

// FPrevious has two levels: the outer one is empty when the name had no override, and the inner
// one is empty when the earlier override hid the module. Overrides of one name must therefore end
// in the reverse order of their making, or an older state comes back too early.
TScopedModuleOverride::TScopedModuleOverride(std::string fileName, std::optional<TModuleEntries> entries)
    : FFileName(Lower(std::move(fileName)))
{
    auto& overrides = Table().Overrides;
    const auto it = overrides.find(FFileName);
    if (it != overrides.end())
        FPrevious = it->second;
    overrides[FFileName] = std::move(entries);
}

TScopedModuleOverride::~TScopedModuleOverride()
{
    if (FPrevious)
        Table().Overrides[FFileName] = *FPrevious;
    else
        Table().Overrides.erase(FFileName);
}
