// What the minimum-amplitude-line tools share: the fixed pauses, the times the sensor needs
// between a command and the next step, and the line they add to the operation log. Window
// messages are delivered during a pause, so timers and clicks go on; the operations' busy flags
// keep them from running twice. Tests shorten the pauses by lowering the scale.
#pragma once

#include <string>

#include "platform/timescale.h"

// The program's time scale under the line tools' old name (1 in the program).
inline double& lma_timescale = platform::time_scale;
void lmaPause(int ms);
// A fixed time of the tools (a pause, a give-up time) as the scale makes it.
int lmaScaled(int ms);
// A line in the operation log (nothing when there is no log).
void lmaLog(const std::string& line);

// The link has a device connection (a search found the sensor, or a connection is open).
bool lmaConnected();
// The connected device's type (the low byte of the link's dTip); 0 without a link.
int lmaDeviceType();
// The monitor runs live.
bool lmaLive();
// The comment of the snapshots the line editor wrote carries this mark.
inline constexpr const char* kLmaWrittenMark = "DodURO";
bool lmaWrittenByEditor(const std::string& comment);

// Holds an operation's busy flag for its duration, so that re-entry through the message pump
// finds it set and every way out clears it.
class LmaBusy {
public:
    explicit LmaBusy(bool& flag) : flag_(flag) { flag_ = true; }
    ~LmaBusy() { flag_ = false; }
    LmaBusy(const LmaBusy&) = delete;
    LmaBusy& operator=(const LmaBusy&) = delete;

private:
    bool& flag_;
};
