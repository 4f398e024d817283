/*
 * Holds one global player pointer that the application swaps in. Playing resolves the name
 * case-insensitively and plays only an existing regular file, so a missing file or missing player
 * is silent and returns false.
 */
#include "platform/sound.h"

#include <system_error>

#include "platform/paths.h"

namespace platform {

namespace {
SoundPlayer* g_player = nullptr;
}

SoundPlayer* setSoundPlayer(SoundPlayer* player) {
    SoundPlayer* old = g_player;
    g_player = player;
    return old;
}

SoundPlayer* soundPlayer() {
    return g_player;
}

bool playSound(const std::filesystem::path& file) {
    const std::filesystem::path found = resolveCaseInsensitive(file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(found, ec) || g_player == nullptr) return false;
    return g_player->play(found);
}

void stopSound() {
    if (g_player != nullptr) g_player->stop();
}

}  // namespace platform
