// What the minimum-amplitude-line tools share: the scale of their fixed pauses and give-up times
// (they pause with platform::pauseWithMessages, so timers and clicks go on; the editor's busy word
// keeps its operations from running twice), the link's and the monitor's state as they test it,
// and the mark of the snapshots the editor wrote. Tests shorten the pauses by lowering the scale.
#pragma once

#include <string>

#include "platform/timescale.h"

// The program's time scale under the line tools' old name (1 in the program); their fixed
// pauses and give-up times take it through platform::scaledMs and platform::scaledPause.
inline double& lma_timescale = platform::time_scale;

// The link has a device connection (a search found the sensor, or a connection is open).
bool lmaConnected();
// The connected device's type (the low byte of the link's dTip); 0 without a link.
int lmaDeviceType();
// The monitor runs live.
bool lmaLive();
// The comment of the snapshots the line editor wrote carries this mark.
inline constexpr const char* kLmaWrittenMark = "DodURO";
bool lmaWrittenByEditor(const std::string& comment);
