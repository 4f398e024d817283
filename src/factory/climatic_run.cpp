/*
 * Runs one climatic test over the bus. A sweep lists the sensors, and each one is started in turn:
 * its serial is read, its thermal check made, its start temperature kept and its status word
 * written. Passes then poll every started sensor's fl_gloop_calc until it reaches a finished
 * status, the time-out runs out, the run is stopped or no sensor is left. Run holds the
 * per-address state, where a nonzero sn marks a started sensor not yet reported. The sensors still
 * marked at the end get a "Connection left" line, then both lists are saved.
 */
#include "factory/climatic_run.h"

#include <vector>

#include "factory/bus.h"
#include "factory/bus_records.h"
#include "factory/climate_lists.h"
#include "factory/man_io.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"

namespace factory {

namespace {

using platform::Format;

constexpr std::uint8_t kHighestAddress = 254;
// Serial numbers up to this one belong to preliminary sensors, which the run skips.
constexpr std::uint16_t kLastPreliminary = 500;
// Firmware (VerBP) up to this version has no fl_climat flag to set.
constexpr int kLastVersionWithoutClimatFlag = 290;
constexpr std::uint16_t kStartClimatic = 0;
constexpr std::uint16_t kFinished = 1000;  // fl_gloop_calc from here up: the run's status
constexpr std::uint16_t kColdFrom = 1000;  // a temperature word above 999 is below 0
// climaticLeftLine takes a start word strictly above this one as cold, so a word of exactly 1000
// stays warm there.
constexpr std::uint16_t kLeftColdAbove = 1000;

struct Run {
    Station& st;
    const ClimaticRunOptions& o;
    ClimateLists lists;
    std::vector<int> listed;
    // Indexed by bus address; start sets sn and each report clears it to 0.
    std::array<std::uint16_t, 256> t0{}, sn{};
    BusSet online;

    Run(Station& s, const ClimaticRunOptions& options) : st(s), o(options), lists(options.workdir) {}

    // A sensor's line: its list, the log and its own report.
    void report(bool cold, std::uint16_t serial, const std::string& line) {
        lists.into(cold, line);
        st.log(line);
        // The report file lies in the sensor's own serial-number folder, so each sensor collects
        // its own lines across runs.
        st.rep_add(Format("%s/%d", o.workdir, serial) + o.reportSubfolder, {line}, 1, o.reportName);
    }
    void commError(int nd) { st.log(Format("Sensor Modb = %d. Communication error.", nd)); }
};

// Step 4: one sensor's start.
void start(Run& r, int nd) {
    Station& st = r.st;
    const auto a = static_cast<std::size_t>(nd);
    // Each early return leaves sn at 0 and the address out of online, so the sensor is neither
    // polled nor reported as left.
    if (!connectTo(nd)) return r.commError(nd);
    if (r.o.setapp && r.o.setapp() != 0) return r.commError(nd);
    std::uint16_t serial = 0;
    // Without its serial number the sensor's lines would name another one.
    if (!readRegister(regmap::znum, serial, manio::kMapped)) return r.commError(nd);
    if (serial <= kLastPreliminary) {
        st.log(Format("Sensor S/N=%d is preliminary. Climatic not supported.", serial));
        return;
    }
    // On a fault the line is already in both lists and the sensor is not started.
    if (thermalFault(st, r.lists, climaticThermalLine(nowText(), nd, serial))) return;
    if (!readRegister(regmap::temper, r.t0[a], manio::kMapped)) {
        st.log("Temperature read error");
        return;
    }
    // A sensor not started would report an old status as this run's.
    if ((dev_link->VerBP > kLastVersionWithoutClimatFlag &&
         !writeRegister(regmap::fl_climat, 1, manio::kMapped)) ||
        !writeRegister(regmap::fl_gloop_calc, kStartClimatic, manio::kMapped))
        return r.commError(nd);
    // Only a sensor that passed every step gets polled and has its serial kept.
    r.online.set(a);
    r.sn[a] = serial;
}

// Step 6: one sensor's turn in a pass.
Polled poll(Run& r, int nd) {
    Station& st = r.st;
    const auto a = static_cast<std::size_t>(nd);
    std::uint16_t code = 0;
    if (!readRegister(regmap::fl_gloop_calc, code, manio::kMapped)) {
        st.log(Format("%d Read error", nd));
        // A read error ends this sensor's polling without a report; its sn stays set, so the end
        // of the run gives it a "Connection left" line.
        return {.done = true};
    }
    // Status words below 1000 mean the measurement is still running, and the sensor waits for the
    // next pass.
    if (code < kFinished) return {};
    const std::uint16_t serial = r.sn[a];
    if (climateClass(code) == ClimateClass::Jumper) {
        // No temperature is read in this case, so the list is chosen from the start word: 1000 and
        // up goes cold.
        r.report(r.t0[a] >= kColdFrom, serial, climaticJumperLine(nowText(), code, nd, serial));
        r.sn[a] = 0;
        return {.done = true};
    }
    std::array<std::uint16_t, 3> g{};
    std::uint16_t reading = 0;
    if (!readRegisters(regmap::gloop_rez, g.data(), 3, manio::kMapped) ||
        !readRegister(regmap::temper, reading, manio::kMapped)) {
        st.log(Format("modb#%d communication error", nd));
        // A failed result read keeps the sensor pending, so a later pass asks it again.
        return {};
    }
    bool cold = false;
    const std::string line = climaticResultLine(nowText(), code, nd, serial, reading, g, cold);
    r.report(cold, serial, line);
    r.sn[a] = 0;
    return {.done = true};
}

void polling(Run& r) {
    Station& st = r.st;
    if (r.o.startTimeout) r.o.startTimeout();
    const BusPoll pass{.onStop = [&] { climateStopInPass(st); }, .poll = [&](int nd) { return poll(r, nd); }};
    // Polling works on a copy of the started set.
    BusSet pending = r.online;
    int passes = 0;
    pollBus(st, r.listed, pending, pass, [&] {
        // Each pass's step line shows its number and how many sensors remain in pending.
        st.step(Format("Climatic pass %d: %d sensor(s) left", ++passes, static_cast<int>(pending.count())));
        // With no timedOut pointer the run never times out.
        return climatePassGoesOn(st, r.o.timedOut && *r.o.timedOut);
    });
    if (r.o.stopTimeout) r.o.stopTimeout();
    st.step({});
}

}  // namespace

std::string climaticThermalLine(const std::string& now, int nd, int sn) {
    return Format("%s> ERROR: Modb#%d; S/N=%d; Thermal sensor does not work;", now, nd, sn);
}

std::string climaticJumperLine(const std::string& now, int code, int nd, int sn) {
    return Format("%s> ERROR:%d: modb#%d; S/N=%d; Reserve program switch is ON;", now, code, nd, sn);
}

// Each nonzero word adds its pulse group; with all three words zero the text is empty.
std::string climaticFailedGroups(const std::array<std::uint16_t, 3>& g) {
    std::string s;
    if (g[0] != 0) s += "1.5ms(R1); ";
    if (g[1] != 0) s += "5ms(R2,R3,R4); ";
    if (g[2] != 0) s += "20ms(R5);";
    return s;
}

std::string climaticResultLine(const std::string& now, int code, int nd, int sn, std::uint16_t reading,
                               const std::array<std::uint16_t, 3>& g, bool& cold) {
    const std::string text = climateSensorText(nd, sn, reading, cold);
    switch (climateClass(code)) {
        case ClimateClass::Passed:
            return Format("%s> %s OK : %d", now, text, code);
        case ClimateClass::Flash:
            return Format("%s> ERROR:%d (flash) %s", now, code, text);
        default:
            return Format("%s> ERROR:%d; %s FAILS in: ", now, code, text) + climaticFailedGroups(g);
    }
}

std::string climaticLeftLine(const std::string& now, int nd, int sn, std::uint16_t t0, bool& cold) {
    cold = t0 > kLeftColdAbove;
    return Format(cold ? "%s> Climatic(-) fails; Modb#%d, S/N=%d; Connection left;"
                       : "%s> Climatic(+) fails; Modb#%d, S/N=%d; Connection left;",
                  now, nd, sn);
}

StepResult climaticRun(Station& st, const ClimaticRunOptions& o) {
    st.log("======= Climatic start =======");
    Run r(st, o);
    // Without a link nothing is swept and nothing is saved.
    if (!dev_link) {
        st.log("Nobody online.");
        return StepResult::Failed;
    }
    st.log("Searching for sensors");
    st.logwait(true);
    r.listed = sweepBus(ncom_sel, true, kHighestAddress);
    st.logwait(false);
    st.log(Format("%d sensors found.", dev_link->kol));
    // No sensor found: the run fails and the lists are not saved.
    if (dev_link->kol == 0) return StepResult::Failed;
    for (int nd : r.listed) start(r, nd);
    st.logwait(true);
    polling(r);
    st.logwait(false);
    // Every address whose serial is still set was started but never reported; its start
    // temperature picks the list.
    for (int a = 0; a < 256; ++a) {
        const auto i = static_cast<std::size_t>(a);
        if (r.sn[i] == 0) continue;
        bool cold = false;
        const std::string line = climaticLeftLine(nowText(), a, r.sn[i], r.t0[i], cold);
        r.report(cold, r.sn[i], line);
    }
    // The lists are saved after a stop or time-out too, so the lines of the sensors that finished
    // are kept.
    r.lists.save(st);
    dev_link->ncon = manio::kSingleProbes;
    return st.stopped() ? StepResult::Stopped : StepResult::Done;
}

}  // namespace factory
