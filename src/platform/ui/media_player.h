// The operator's sounds through Qt Multimedia: one file at a time on the default output.
#pragma once

#include <memory>

#include "platform/sound.h"

class QMediaPlayer;
class QAudioOutput;

namespace platform {

class MediaPlayer final : public SoundPlayer {
public:
    MediaPlayer();
    ~MediaPlayer() override;
    bool play(const std::filesystem::path& file) override;
    void stop() override;

private:
    // Made at the first sound, so that a program that never plays one opens no audio device.
    void make();
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
};

}  // namespace platform
