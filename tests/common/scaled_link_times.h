// The program's time scale set for a test's lifetime, and, where the test waits out reply
// time-outs it does not measure (a silent sensor, silent addresses, a sensor that gives up on a
// load), let through to the link as well. Make it before the link opens its port.
#pragma once

#include "common/link_time_scale.h"
#include "platform/timescale.h"

namespace testutil {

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
