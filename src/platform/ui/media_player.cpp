#include "platform/ui/media_player.h"

#include <QCoreApplication>
#include <QLibrary>

namespace platform {

namespace {
// The module's file name beside the executable (without its suffix) and its one entry.
constexpr const char* kModuleName = "kavcfg_sound";
constexpr const char* kEntry = "kavcfg_new_sound_player";
}  // namespace

MediaPlayer::MediaPlayer() = default;
MediaPlayer::~MediaPlayer() = default;

bool MediaPlayer::load() {
    if (tried_) return player_ != nullptr;
    tried_ = true;
    // Never unloaded: the player made from it lives until the program ends.
    QLibrary module(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kModuleName));
    using Make = SoundPlayer* (*)();
    if (auto make = reinterpret_cast<Make>(module.resolve(kEntry))) player_.reset(make());
    return player_ != nullptr;
}

bool MediaPlayer::play(const std::filesystem::path& file) {
    return load() && player_->play(file);
}

void MediaPlayer::stop() {
    if (player_) player_->stop();
}

}  // namespace platform
