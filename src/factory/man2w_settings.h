// The two-wire window's sensor settings: the sensor number (ID) and the serial number (S/N), the
// save of the settings, and the minimum-current test, on the sensor behind the modem.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "factory/man2w_link.h"

namespace factory {

// A number typed for an ID or an S/N: 0 when it is no number or outside 1..65535 (a 16-bit
// register would take 65537 as 1).
std::uint16_t sensorNumber(const std::string& text);

// vnum := vn and the save to flash; false for vn 0 ("No sensor ID") or a failed write.
bool writeid(TwoWireBench& b, std::uint16_t vn);
// Command 112 with the S/N: true when the sensor took it (sens_zn then holds it).
bool writesn(TwoWireBench& b, std::uint16_t sn);
// Command 110 with fl_rez cleared first: true when the sensor reported it done; report gets the
// result line.
bool savepar(TwoWireBench& b, const std::function<void(const std::string&)>& report);
// Command 73: the Bluetooth module takes the name KAV-<S/N>; true when the sensor reported it
// done (report gets the line).
bool setbtname2w(TwoWireBench& b, const std::function<void(const std::string&)>& report);
// The loop at curMin uA while the sensor's spectrum is read: true when at most one read failed
// and the current was set back.
bool mincur(TwoWireBench& b, int curMin);
// How often each spectrum read of the minimum-current test is sent: a reply the loop's current
// cannot carry is waited for this many times, at 1200 Bd nearly three seconds each (a test on a
// simulated line, which loses nothing on the way, sends it fewer times).
extern int mincur_attempts;

}  // namespace factory
