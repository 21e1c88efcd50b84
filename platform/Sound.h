#pragma once

#include <functional>
#include <string>

// Notification sounds, played in the background through the desktop's event-sound service.

constexpr unsigned SND_ASYNC = 1;

// Starts playing the sound file and returns at once. When the file does not exist or cannot be played, the
// desktop's default new-mail sound plays instead. True when one of the two was started. Never throws.
bool sndPlaySoundA(const char* path, unsigned flags) noexcept;

// What a call plays: the file itself, or the desktop's default sound because there is no such file to play.
enum class TSoundSource { File, DefaultSound };
TSoundSource SoundSourceFor(const char* path) noexcept;

// Replaces what sndPlaySoundA does (tests record the calls instead of making noise); an empty function restores
// the real sound. Returns the hook before.
using TSoundHook = std::function<bool(const std::string& path, unsigned flags)>;
TSoundHook SetSoundHook(TSoundHook hook);
