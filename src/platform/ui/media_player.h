// The operator's sounds through Qt Multimedia: one file at a time on the default output. The player
// itself is a module beside the executable, loaded at the first sound: a program that plays none
// keeps Qt Multimedia and its audio and codec libraries out of its memory. Without the module a
// sound is silence.
#pragma once

#include <memory>

#include "platform/sound.h"

namespace platform {

class MediaPlayer final : public SoundPlayer {
public:
    MediaPlayer();
    ~MediaPlayer() override;
    bool play(const std::filesystem::path& file) override;
    void stop() override;

private:
    // Loads the module once; false when it is missing or not a player.
    bool load();
    bool tried_ = false;
    std::unique_ptr<SoundPlayer> player_;
};

}  // namespace platform
