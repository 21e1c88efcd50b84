#include "Sound.h"

#include "LazyLibrary.h"

#include <canberra.h>

#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TSoundHook& Hook()
{
    static TSoundHook hook;
    return hook;
}

// libcanberra with its codecs is opened by the first sound, not at start-up: many runs never play one.
struct TCanberra {
    using TCreate = int (*)(ca_context**);
    using TChangeProps = int (*)(ca_context*, ...);
    using TPlay = int (*)(ca_context*, std::uint32_t, ...);

    TLazyLibrary Library{CORVANTA_CANBERRA_SONAME};
    TCreate Create = Library.Entry<TCreate>("ca_context_create");
    TChangeProps ChangeProps = Library.Entry<TChangeProps>("ca_context_change_props");
    TPlay Play = Library.Entry<TPlay>("ca_context_play");

    bool Complete() const { return Create != nullptr && ChangeProps != nullptr && Play != nullptr; }
};

const TCanberra* Canberra() noexcept
{
    static const TCanberra* const canberra = [] {
        auto* loaded = new TCanberra; // kept for the program's life, as the context that uses it
        return loaded->Complete() ? loaded : nullptr;
    }();
    return canberra;
}

// One context for the program's life: opening it connects to the sound server, which is not worth repeating.
ca_context* Context() noexcept
{
    static ca_context* context = []() -> ca_context* {
        const TCanberra* canberra = Canberra();
        ca_context* created = nullptr;
        if (canberra == nullptr || canberra->Create(&created) != CA_SUCCESS)
            return nullptr;
        canberra->ChangeProps(created, CA_PROP_APPLICATION_NAME, "Corvanta", CA_PROP_APPLICATION_ID, "corvanta",
                              nullptr);
        return created;
    }();
    return context;
}

// The event id names the sound in the desktop's theme; the description is for screen readers and sound mixers.
bool PlayDefaultSound(ca_context* context) noexcept
{
    return Canberra()->Play(context, 0, CA_PROP_EVENT_ID, "message-new-email", CA_PROP_EVENT_DESCRIPTION, "New mail",
                            nullptr) == CA_SUCCESS;
}

bool PlayFile(ca_context* context, const char* path) noexcept
{
    return Canberra()->Play(context, 0, CA_PROP_MEDIA_FILENAME, path, CA_PROP_EVENT_DESCRIPTION, "New mail", nullptr) ==
           CA_SUCCESS;
}

} // namespace

TSoundSource SoundSourceFor(const char* path) noexcept
{
    // libcanberra answers a missing file with the same error as a missing sound device, so look first.
    struct stat info {};
    if (path == nullptr || *path == '\0' || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(path, R_OK) != 0)
        return TSoundSource::DefaultSound;
    return TSoundSource::File;
}

bool sndPlaySoundA(const char* path, unsigned flags) noexcept
{
    try {
        if (const TSoundHook hook = Hook())
            return hook(path != nullptr ? path : "", flags);
    } catch (...) {
        return false;
    }
    ca_context* context = Context();
    if (context == nullptr)
        return false;
    if (SoundSourceFor(path) == TSoundSource::File && PlayFile(context, path))
        return true;
    // A file that exists but cannot be played (not a sound, a format the service lacks) gets the default too.
    return PlayDefaultSound(context);
}

TSoundHook SetSoundHook(TSoundHook hook)
{
    TSoundHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
