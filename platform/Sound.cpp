#include "Sound.h"

#include <canberra.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TSoundHook& Hook()
{
    static TSoundHook hook;
    return hook;
}

// One context for the program's life: opening it connects to the sound server, which is not worth repeating.
ca_context* Context() noexcept
{
    static ca_context* context = [] {
        ca_context* created = nullptr;
        if (ca_context_create(&created) != CA_SUCCESS)
            return static_cast<ca_context*>(nullptr);
        ca_context_change_props(created, CA_PROP_APPLICATION_NAME, "Corvanta", CA_PROP_APPLICATION_ID, "corvanta",
                                nullptr);
        return created;
    }();
    return context;
}

// The event id names the sound in the desktop's theme; the description is for screen readers and sound mixers.
bool PlayDefaultSound(ca_context* context) noexcept
{
    return ca_context_play(context, 0, CA_PROP_EVENT_ID, "message-new-email", CA_PROP_EVENT_DESCRIPTION, "New mail",
                           nullptr) == CA_SUCCESS;
}

bool PlayFile(ca_context* context, const char* path) noexcept
{
    return ca_context_play(context, 0, CA_PROP_MEDIA_FILENAME, path, CA_PROP_EVENT_DESCRIPTION, "New mail", nullptr) ==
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
