#include "factory/man2w_climat.h"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "factory/bus_records.h"
#include "factory/climate_lists.h"
#include "factory/man_io.h"
#include "factory/setlink.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"

namespace factory {

namespace {

using platform::Format;

constexpr int kSwitchAddress = 255;
constexpr int kChannelRegister = 501;
constexpr int kSensorAddress = 1;
constexpr int kConnected = 2;
constexpr std::uint16_t kColdFrom = 1000;  // a temperature word from here up is below 0
// An averaged value: this many good reads, each followed by this pause so that the sensor has
// measured again; the reads end after this many failures.
constexpr int kAveragedReads = 10;
constexpr int kAveragedPauseMs = 150;
constexpr int kMostFailedReads = 20;
// The averaged values are read once each time: a failure counts, it is not retried.
constexpr RegOptions kOneAttempt{.attempts = 1};

InstrumentReach reachSwitch(TwoWireBench& b) {
    return reachInstrument(b, kSwitchAddress);
}

AveragedReads averaged(Station& st, int reg, int channel) {
    AveragedReads a;
    while (a.good < kAveragedReads && a.failed < kMostFailedReads && !st.stopped()) {
        std::uint16_t v = 0;
        if (reg != 0 && readRegisters(reg, &v, 1, kOneAttempt)) {
            a.sum += v;
            ++a.good;
            st.pause(kAveragedPauseMs);
        } else {
            st.log(Format("ch%d communication error", channel));
            ++a.failed;
        }
    }
    return a;
}

struct Walk {
    TwoWireBench& b;
    const ClimatWalk& w;
    ClimateLists& lists;
    int ok = 0, fail = 0;
};

enum class ChannelEnd { Next, Leave };

// One channel: the switch set, the sensor behind the modem read and judged.
ChannelEnd channel(Walk& k, int c) {
    Station& st = k.b.st;
    // Leaving the loop still sets the switch back and saves the lists; a link object that could
    // not be made is met again there and ends the walk without them.
    if (reachSwitch(k.b) != InstrumentReach::Found ||
        !writeRegister(kChannelRegister, static_cast<std::uint16_t>(c), manio::kMapped)) {
        st.log("rs485 con error");
        return ChannelEnd::Leave;
    }
    const std::string prefix = channelPrefix(nowText(), c);
    if (setlink(k.b.comfsk, kFskSide, LinkOpening::BySearch) != 0) {
        st.log("fsk con error");
        return ChannelEnd::Leave;
    }
    manio::search(k.b.comfsk, kSensorAddress);
    if (dev_link->t_connect < kConnected) {
        st.log(prefix + (dev_link->t_connect == 1 ? " no sensor;" : " FSK com error;"));
        return ChannelEnd::Next;
    }
    ChannelReading r;
    const std::pair<int, std::uint16_t*> singles[] = {
        {regmap::znum, &r.zn}, {regmap::vnum, &r.vn}, {regmap::temper, &r.t}};
    for (const auto& [reg, value] : singles) {
        if (st.stopped()) return ChannelEnd::Leave;
        if (!readRegister(reg, *value, manio::kMapped)) {
            st.log(Format("ch%d communication error", c));
            return ChannelEnd::Next;
        }
    }
    const AveragedReads sled = averaged(st, regmap::sled, c);
    const AveragedReads tim = averaged(st, regmap::tim_meas, c);
    // A channel cut short by STOP is not judged: its means would stand on too few reads.
    if (st.stopped()) return ChannelEnd::Leave;
    r.sled = averagedValue(sled);
    r.tim = averagedValue(tim, 10);
    r.sledErrors = sled.failed;
    r.timErrors = tim.failed;
    bool cold = false, passed = false;
    const std::string line = prefix + channelResult(r, cold, passed);
    ++(passed ? k.ok : k.fail);
    k.lists.into(cold, line);
    st.log(line);
    // The line belongs to the unit on this channel, not to the sensor the window identified.
    const std::string cmpdir = twoWireSensorDir(k.w.workdir, k.w.model, r.vn) + "/cmp";
    try {
        st.rep_add(cmpdir, line, 1, k.w.reportName);
    } catch (const std::exception& e) {
        // One unit's report must not cost the walk and the run lists.
        st.log(e.what());
    }
    return ChannelEnd::Next;
}

}  // namespace

std::uint16_t averagedValue(const AveragedReads& r, int scale) {
    if (r.good <= 0) return kNoMean;
    const double mean = static_cast<double>(r.sum) * scale / r.good;
    const double rounded = std::trunc(mean + 0.5);
    return rounded > std::numeric_limits<std::uint16_t>::max() ? kNoMean
                                                               : static_cast<std::uint16_t>(rounded);
}

double channelTemperature(std::uint16_t raw, bool& cold) {
    cold = raw >= kColdFrom;
    return (cold ? raw - 65536.0 : raw) / 10.0;
}

std::string channelPrefix(const std::string& now, int channel) {
    return Format("%s | ch%d > ", now, channel);
}

std::string channelResult(const ChannelReading& r, bool& cold, bool& passed) {
    const double t = channelTemperature(r.t, cold);
    passed = r.sled < kChannelSledLimit;
    return Format("ZN=%5d; VN=%5d; T=%3.1f; ConEr = %2d;%2d/10; SLED = %5d; Tim=%3.1f : ", r.zn, r.vn, t,
                  r.sledErrors, r.timErrors, r.sled, r.tim / 10.0) +
           (passed ? "OK" : "FAIL");
}

std::string twoWireSensorDir(const std::string& workdir, int model, std::uint16_t vn) {
    return Format("%s/%s/%d", workdir, getdevname(model), vn);
}

StepResult climat2w(TwoWireBench& b, const ClimatWalk& w) {
    Station& st = b.st;
    st.log("======= Climatic start =======");
    st.log("Убедись что в fsk модеме выключен резистор!");
    const std::string folder = w.workdir + "/" + getdevname(w.model);
    makeFolder(folder, "Could not create ");
    ClimateLists lists(folder);
    if (reachSwitch(b) != InstrumentReach::Found) {
        st.log("rs485 con error");
        return StepResult::Failed;
    }
    Walk k{b, w, lists};
    for (int c = 1; c <= kClimatChannels && !st.stopped(); ++c) {
        st.step(Format("ch %d/%d", c, kClimatChannels));
        st.progress(100 * (c - 1) / kClimatChannels);
        if (channel(k, c) == ChannelEnd::Leave) break;
    }
    st.step({});
    // The switch back on the first channel; the link stays on this side.
    const InstrumentReach back = reachSwitch(b);
    if (back == InstrumentReach::NoLink) {
        st.log("rs485 con error");
        return StepResult::Failed;
    }
    if (back != InstrumentReach::Found || !writeRegister(kChannelRegister, 1, manio::kMapped))
        st.log("rs485 con error");
    lists.save(st);
    st.log(Format("CLIMAT DONE > %d : OK; %d : FAIL;", k.ok, k.fail));
    return st.stopped() ? StepResult::Stopped : StepResult::Done;
}

}  // namespace factory
