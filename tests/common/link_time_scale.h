// The program's time scale let through to the link for a test's lifetime: the reply time-outs,
// the pauses between polls and the wire time the link reckons, on the simulator's line. A test
// whose sweeps and searches wait out silent addresses takes them at the scale its fixture sets;
// a test that checks a time-out's own length or the line's timing stays in real time. A test may
// also set the scale itself for its lifetime, for the program's fixed pauses alone or for those
// and the link's times together.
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

// The fixed pauses the program waits out at the scale; the link keeps the line's own times.
class ProgramTimeScale {
public:
    explicit ProgramTimeScale(double scale) : before_(platform::time_scale) { platform::time_scale = scale; }
    ~ProgramTimeScale() { platform::time_scale = before_; }
    ProgramTimeScale(const ProgramTimeScale&) = delete;
    ProgramTimeScale& operator=(const ProgramTimeScale&) = delete;

private:
    double before_;
};

// The program's pauses and the link's times at the scale.
class ScaledLinkTimes {
public:
    explicit ScaledLinkTimes(double scale) : scale_(scale) {}

private:
    ProgramTimeScale scale_;
    LinkTimesScaled link_;
};

}  // namespace testutil
