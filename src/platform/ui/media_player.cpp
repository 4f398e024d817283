#include "platform/ui/media_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace platform {

MediaPlayer::MediaPlayer() = default;
MediaPlayer::~MediaPlayer() = default;

void MediaPlayer::make() {
    if (player_) return;
    player_ = std::make_unique<QMediaPlayer>();
    output_ = std::make_unique<QAudioOutput>();
    player_->setAudioOutput(output_.get());
}

bool MediaPlayer::play(const std::filesystem::path& file) {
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

void MediaPlayer::stop() {
    if (player_) player_->stop();
}

}  // namespace platform
