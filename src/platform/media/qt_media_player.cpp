// The operator's sounds through Qt Multimedia: one file at a time on the default output. Built as
// a module of its own that the program loads at its first sound, so that a program that plays none
// maps neither Qt Multimedia nor the audio and codec libraries it brings.
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <memory>

#include "platform/sound.h"

namespace {

class QtMediaPlayer final : public platform::SoundPlayer {
public:
    bool play(const std::filesystem::path& file) override {
        // No output device: the sound is silence, and the program goes on as if it had played.
        if (QMediaDevices::audioOutputs().isEmpty()) return false;
        make();
        player_->stop();
        player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        // A file the decoder cannot take (or no decoder at all) reports an error and plays nothing.
        if (player_->error() != QMediaPlayer::NoError) return false;
        player_->play();
        return true;
    }

    void stop() override {
        if (player_) player_->stop();
    }

private:
    // Made at the first sound, so that a program that never plays one opens no audio device.
    void make() {
        if (player_) return;
        player_ = std::make_unique<QMediaPlayer>();
        output_ = std::make_unique<QAudioOutput>();
        player_->setAudioOutput(output_.get());
    }

    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
};

}  // namespace

extern "C" Q_DECL_EXPORT platform::SoundPlayer* kavcfg_new_sound_player() {
    return new QtMediaPlayer;
}
