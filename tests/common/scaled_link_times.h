// The program's time scale set for a test's lifetime and let through to the link: a test that
// waits out reply time-outs it does not measure (a silent sensor, silent addresses, a sensor that
// gives up on a load) takes them at the scale. Make it before the link opens its port.
#pragma once

#include "common/link_time_scale.h"
#include "platform/timescale.h"

namespace testutil {

class ScaledLinkTimes {
public:
    explicit ScaledLinkTimes(double scale) : before_(platform::time_scale) { platform::time_scale = scale; }
    ~ScaledLinkTimes() { platform::time_scale = before_; }
    ScaledLinkTimes(const ScaledLinkTimes&) = delete;
    ScaledLinkTimes& operator=(const ScaledLinkTimes&) = delete;

private:
    double before_;
    LinkTimesScaled link_;
};

}  // namespace testutil
