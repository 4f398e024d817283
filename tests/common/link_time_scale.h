// The program's time scale let through to the link for a test's lifetime: the reply time-outs,
// the pauses between polls and the wire time the link reckons, on the simulator's line. A test
// whose sweeps and searches wait out silent addresses takes them at the scale its fixture sets;
// a test that checks a time-out's own length or the line's timing stays in real time.
#pragma once

#include "platform/timescale.h"

namespace testutil {

class LinkTimesScaled {
public:
    // Taken by each port as it opens: make this before the link opens its port.
    explicit LinkTimesScaled(bool on = true) { platform::scale_link_times = on; }
    ~LinkTimesScaled() { platform::scale_link_times = false; }
    LinkTimesScaled(const LinkTimesScaled&) = delete;
    LinkTimesScaled& operator=(const LinkTimesScaled&) = delete;
};

}  // namespace testutil
