/*
 * Looks up symbols by name, opening their library first if needed.
 */
#include "LazyLibrary.h"

#include <dlfcn.h>

bool TLazyLibrary::Load()
{
    std::call_once(FOnce, [this] {
        FHandle = ::dlopen(FName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (FHandle == nullptr) {
            const char* error = ::dlerror();
            // A std::string must not be assigned a null pointer, hence the fallback.
            FError = error != nullptr ? error : "cannot open " + FName;
        }
    });
    return FHandle != nullptr;
}

void* TLazyLibrary::Symbol(const char* name)
{
    return Load() ? ::dlsym(FHandle, name) : nullptr;
}
