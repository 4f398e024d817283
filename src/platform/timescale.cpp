/*
 * Holds the shared scale and the link switch, and scales millisecond waits by that scale.
 */
#include "platform/timescale.h"

namespace platform {

double time_scale = 1.0;
std::atomic<bool> scale_link_times{false};

int scaledMs(int ms) {
    // Truncates toward zero: 3 ms at scale 0.1 gives 0.
    return static_cast<int>(ms * time_scale);
}

int scaledMs(int ms, int atLeast) {
    const int scaled = scaledMs(ms);
    return scaled < atLeast ? atLeast : scaled;
}

double linkTimeScale(bool pseudoTerminal) {
    return pseudoTerminal && scale_link_times.load() ? time_scale : 1.0;
}

}  // namespace platform
