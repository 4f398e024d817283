#include "testwindows/read_buffer_fot.h"

int ReadBufferFot(const std::string&, int) {
    // Without the 64-beam transfer nothing is collected: the caller counts this as a failure.
    return -1;
}
