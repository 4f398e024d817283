// Sound files played for the operator (the factory windows' prompts and finish signals). The
// application installs a player; without one, and wherever a file, an output device or a decoder
// is missing, a sound is silence and nothing else changes.
#pragma once

#include <filesystem>

namespace platform {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts the file; false when it cannot be played (nothing is heard then).
    virtual bool play(const std::filesystem::path& file) = 0;
    virtual void stop() = 0;
};

// The player in use; returns the one it replaces. Null plays nothing.
SoundPlayer* setSoundPlayer(SoundPlayer* player);
SoundPlayer* soundPlayer();

// Plays an existing file through the player in use: false when the file is missing, there is no
// player or it could not start.
bool playSound(const std::filesystem::path& file);
void stopSound();

}  // namespace platform
