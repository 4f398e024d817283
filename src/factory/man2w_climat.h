// The two-wire window's climatic walk: in the climate chamber up to 32 two-wire sensors hang on
// the channel switch (address 255 on the RS-485 line, register 501 the channel), which puts one at
// a time behind the FSK modem. Each channel's sensor gives its serial number, unit number and
// temperature and the means of its tracking count and measuring time; the tracking mean judges
// it, and its line goes into the warm or cold run list of the model's folder and into the
// report_man1.txt of its own unit folder.
#pragma once

#include <cstdint>
#include <string>

#include "factory/man2w_link.h"
#include "factory/station.h"

namespace factory {

// The channels the switch has.
constexpr int kClimatChannels = 32;
// A tracking mean from this up fails the channel.
constexpr std::uint16_t kChannelSledLimit = 20;
// What a mean without any good read, or one beyond 16 bits, shows.
constexpr std::uint16_t kNoMean = 65535;

// The good reads of an averaged value, summed wide (ten tracking counts of 6554 would wrap a
// 16-bit sum to 4 and pass), and the failed ones.
struct AveragedReads {
    std::uint64_t sum = 0;
    int good = 0, failed = 0;
};
// The mean times scale, rounded half up; kNoMean without a good read or when it does not fit
// 16 bits.
std::uint16_t averagedValue(const AveragedReads& r, int scale = 1);

// A channel's readings: the raw temperature word, the tracking mean and ten times the measuring
// time's mean, with the failed reads of the two averaged values.
struct ChannelReading {
    std::uint16_t zn = 0, vn = 0, t = 0, sled = 0, tim = 0;
    int sledErrors = 0, timErrors = 0;
};
// The temperature of a raw word in degrees: below 1000 as it stands (tenths), else a negative
// word; cold tells which.
double channelTemperature(std::uint16_t raw, bool& cold);
// "<date> | ch<c> > ", what every line of a channel begins with.
std::string channelPrefix(const std::string& now, int channel);
// The result after the prefix: the readings and "OK", or "FAIL" for a tracking mean of
// kChannelSledLimit or more. cold: the line belongs to the cold list.
std::string channelResult(const ChannelReading& r, bool& cold, bool& passed);

// The unit folder of the two-wire window: <workdir>/<model name>/<unit number>.
std::string twoWireSensorDir(const std::string& workdir, int model, std::uint16_t vn);

struct ClimatWalk {
    std::string workdir;
    // The model of the window's sensor: the run lists' folder and the units' folders.
    int model = 0;
    // The report file of a unit: <name>1.txt in its cmp folder.
    std::string reportName = "report_man";
};

// The walk over the channels. Failed when nothing could be saved (no RS-485 link, the switch
// silent at the start); the run lists are saved otherwise, after the switch is set back to
// channel 1, and the link is left on the RS-485 line. Stopped on STOP. A model folder that
// cannot be made throws "Could not create <path>".
StepResult climat2w(TwoWireBench& b, const ClimatWalk& w);

}  // namespace factory
