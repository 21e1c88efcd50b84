#pragma once

#include <mutex>
#include <string>

// A shared library opened when the program first needs it rather than by the dynamic linker at start-up: one that
// only some accounts or some moments use (the sound service, header decoding, the desktop's mail program). Its
// entry points are found by name. A library once opened stays open, as libraries that register GObject types must.
class TLazyLibrary {
public:
    // soname: the name the dynamic linker knows it by, such as "libcanberra.so.0".
    explicit TLazyLibrary(std::string soname) : FName(std::move(soname)) {}
    TLazyLibrary(const TLazyLibrary&) = delete;
    TLazyLibrary& operator=(const TLazyLibrary&) = delete;

    // Opens the library on the first call (from any thread); false when it cannot be opened (then never tried again).
    bool Load();
    // The entry point as a function pointer of type F, or nullptr when the library or the name is missing.
    template <class F> F Entry(const char* name) { return reinterpret_cast<F>(Symbol(name)); }
    // Why Load failed; empty while it has not.
    const std::string& Error() const { return FError; }

private:
    void* Symbol(const char* name);

    std::string FName;
    void* FHandle = nullptr;
    std::once_flag FOnce;
    std::string FError;
};

// Inside a struct whose TLazyLibrary member is named Library: one member per name of `list` (an X-macro list of
// function names declared by the library's headers), typed as that function and found in the library, and
// Complete(), whether every one was found.
#define CORVANTA_LAZY_ENTRY(name) decltype(&::name) name = Library.Entry<decltype(&::name)>(#name);
#define CORVANTA_LAZY_ENTRY_FOUND(name) &&name != nullptr
#define CORVANTA_LAZY_ENTRIES(list)                                                                                    \
    list(CORVANTA_LAZY_ENTRY) bool Complete() const                                                                    \
    {                                                                                                                  \
        return true list(CORVANTA_LAZY_ENTRY_FOUND);                                                                   \
    }
