// The 64-beam sensor's own beam tests: the window sets the test up and triggers the sensor's
// user snapshots (command 64); the sensor judges every beam into rez_test, one word a beam, 0 a
// pass. Oslo makes one capture with the stand at rest; Prolaz points the stand 15 degrees below
// each selected beam and captures channel by channel.
#include <array>
#include <filesystem>
#include <optional>

#include "factory/beam64.h"
#include "factory/man_io.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {
constexpr std::uint16_t kTestUsil2 = 36, kViewAll = 2, kOsloSnapshots = 25, kProlazSnapshots = 10;
constexpr std::uint16_t kSnapshotReady = 3, kStopRequest = 10, kDefaultSse = 100;
constexpr int kStandWaitMs = 3000;
constexpr double kProlazBelow = 15;
// Oslo's capture: polled this often, this far apart; one done after kOsloInTime polls is late.
constexpr int kOsloPolls = 801, kOsloInTime = 500, kOsloPollMs = 100;
// Prolaz's capture and both tests' end-of-capture handshake: done within this many polls, this
// far apart.
constexpr int kPolls = 100, kPollMs = 50;
constexpr std::uint16_t kCyclesBeforeCapture = 2;
// The sensor is back in its working view before the photo is taken.
constexpr int kViewSettleMs = 2000;

using Words = std::array<std::uint16_t, kBeamCount>;

bool writeFile(Station& st, const fs::path& file, const std::vector<std::string>& lines) {
    if (platform::writeTextLines(file, lines)) return true;
    st.log("Write err: " + file.string());
    return false;
}

// Waits for a register to read `value`: polls after each pause, the stop flag seen before each.
enum class Wait { Done, Stopped, TimedOut };
Wait waitFor(Station& st, int reg, std::uint16_t value, int polls, int pollMs) {
    for (int p = 0; p < polls; ++p) {
        if (st.stopped()) return Wait::Stopped;
        st.pause(pollMs);
        std::uint16_t v = 0;
        if (readRegister(reg, v, manio::kMapped) && v == value) return Wait::Done;
    }
    return Wait::TimedOut;
}

// How a test ends on a wait: a stop parks the stand, a time-out logs its line; none: go on.
std::optional<int> endOn(Beam64Run& r, Wait w, const std::string& timeoutLine) {
    switch (w) {
        case Wait::Stopped:
            park(r.stand);
            return -1;
        case Wait::TimedOut:
            r.st.log(timeoutLine);
            return -1;
        case Wait::Done:
            break;
    }
    return std::nullopt;
}
}  // namespace

int oslo(Beam64Run& r) {
    Station& st = r.st;
    st.log(nowText() + " > Oslo...");
    park(r.stand);
    auto fail = [&](const char* line, bool parkIt) {
        st.log(line);
        if (parkIt) park(r.stand);
        return -1;
    };
    if (!writeRegister(regmap::usil2, kTestUsil2, manio::kMapped)) return fail("error w usil2", false);
    if (!writeRegister(regmap::d3_modeview, 0, manio::kMapped)) return fail("error w d3_modeview", false);
    std::uint16_t sse = 0;
    if (!readRegister(regmap::sse_oslo, sse, manio::kMapped))
        return fail("communication error: r sse_oslo", true);
    if (!writeRegister(regmap::sse, sse, manio::kMapped)) return fail("communication error: w sse", true);
    if (!writeRegister(regmap::num_fot, kOsloSnapshots, manio::kMapped))
        return fail("error w num_usr_fot", true);
    if (!sensorCommand(sensorcmd::kStartAveraging, std::nullopt, nullptr, CommandOptions::sendAndGo()).ok())
        return fail("error w fl_my,64", true);
    int polls = 0;
    bool ready = false;
    while (polls < kOsloPolls && !ready) {
        // A stop here ends the test where the stand is.
        if (st.stopped()) return -1;
        ++polls;
        st.pause(kOsloPollMs);
        std::uint16_t v = 0;
        ready = readRegister(regmap::fl_usrfot, v, manio::kMapped) && v == kSnapshotReady;
    }
    if (polls > kOsloInTime) return fail("Ch: getusrfot timeout;", false);
    if (st.stopped()) return -1;
    Words rez{};
    if (!readRegisters(regmap::rez_test, rez.data(), kBeamCount, manio::kMapped))
        return fail("err: r rez_test", true);
    int failed = 0;
    std::vector<std::string> lines;
    for (int b = 1; b <= kBeamCount; ++b) {
        const std::uint16_t w = rez[static_cast<std::size_t>(b - 1)];
        if (w != 0) {
            st.log(platform::Format("Beam %d test fail", b));
            ++failed;
        }
        lines.push_back(platform::IntToStr(w));
    }
    writeFile(st, fs::path(r.folder) / ("oslo_" + platform::IntToStr(r.vn) + ".txt"), lines);
    if (failed == 0) st.log("====== All beams test OK ======");
    // A failing beam fails the test, as does anything after the photo that goes wrong.
    int result = failed == 0 && r.photo && r.photo(r.folder) == 0 ? 0 : -1;
    if (!writeRegister(regmap::sse, kDefaultSse, manio::kMapped)) {
        fail("communication error: w sse", true);
        return -1;
    }
    if (!writeRegister(regmap::fl_stop, kStopRequest, manio::kMapped)) return fail("error w fl_stop", false);
    if (const auto end = endOn(r, waitFor(st, regmap::fl_stop, 0, kPolls, kPollMs), "fl_stop timeout"))
        return *end;
    park(r.stand);
    return result;
}

int prolaz(Beam64Run& r) {
    Station& st = r.st;
    st.log(nowText() + " > Prolaz...");
    auto fail = [&](const std::string& line, bool parkIt) {
        st.log(line);
        if (parkIt) park(r.stand);
        return -1;
    };
    // The moves, writes and reads pump messages, in which the operator may stop the test: once
    // stopped, the stand is parked and nothing more is set, logged over or filed.
    const auto stopped = [&] {
        if (!st.stopped()) return false;
        park(r.stand);
        return true;
    };
    if (!writeRegister(regmap::usil2, kTestUsil2, manio::kMapped)) return fail("error w usil2", false);
    if (!writeRegister(regmap::d3_modeview, kViewAll, manio::kMapped))
        return fail("error w d3_modeview", false);
    if (!writeRegister(regmap::num_fot, kProlazSnapshots, manio::kMapped))
        return fail("error w num_usr_fot", true);
    int last = 0;
    for (int c = 1; c <= kBeamCount; ++c)
        if (r.channels.test(static_cast<std::size_t>(c - 1))) last = c;
    int result = -1;
    for (int c = 1; c <= last; ++c) {
        const auto i = static_cast<std::size_t>(c - 1);
        if (!r.channels.test(i)) continue;
        if (stopped()) return -1;
        double h = r.tables.angles[i].horizontal, v = r.tables.angles[i].vertical - kProlazBelow;
        std::string reply;
        if (r.stand.stendcmd(h, v, reply, kStandWaitMs, false) != 0)
            return fail(platform::FormatV("Error set position %4.1f; %4.1f", {h, v}, dec_sep), true);
        // A stop in the move sets no channel; one in the channel's write keeps its line in the log,
        // which the channel's progress below would take over.
        if (stopped()) return -1;
        if (!writeRegister(regmap::nch, static_cast<std::uint16_t>(c), manio::kMapped))
            return fail(platform::Format("error w nch,%d", c), true);
        if (stopped()) return -1;
        // The channel under way: channel 1 opens the line, every other channel takes it over.
        const std::string progress = platform::Format("Ch%d", c);
        if (c == 1) {
            st.log(progress);
        } else {
            st.replaceLast(progress);
        }
        if (waitsum1(st, kCyclesBeforeCapture) != 0) return fail("error r sum1", false);
        if (stopped()) return -1;
        if (!sensorCommand(sensorcmd::kStartAveraging, std::nullopt, nullptr, CommandOptions::sendAndGo())
                 .ok())
            return fail("error w fl_my,64", true);
        if (const auto end = endOn(r, waitFor(st, regmap::fl_usrfot, kSnapshotReady, kPolls, kPollMs),
                                   platform::Format("Ch:%d getusrfot timeout;", c)))
            return *end;
        if (c == last) {
            // The capture done, a stop that came meanwhile still files nothing.
            if (stopped()) return -1;
            Words rez{};
            if (!readRegisters(regmap::rez_test, rez.data(), kBeamCount, manio::kMapped))
                return fail("err: r rez_test", true);
            int failed = 0;
            std::vector<std::string> lines;
            for (int k = 1; k <= kBeamCount; ++k) {
                if (!r.channels.test(static_cast<std::size_t>(k - 1))) continue;
                const std::uint16_t w = rez[static_cast<std::size_t>(k - 1)];
                if (w != 0) {
                    st.log(platform::Format("Beam %d test fail", k));
                    ++failed;
                }
                lines.push_back(platform::Format("ch%2d : %d", k, static_cast<int>(w)));
            }
            writeFile(st, fs::path(r.folder) / ("prolaz_" + platform::IntToStr(r.vn) + ".txt"), lines);
            if (failed == 0) st.log("All beams test OK");
            if (!writeRegister(regmap::d3_modeview, 0, manio::kMapped))
                return fail("error w d3_modeview", false);
            st.pause(kViewSettleMs);
            result = failed == 0 && r.photo && r.photo(r.folder) == 0 ? 0 : -1;
        }
        if (!writeRegister(regmap::fl_stop, kStopRequest, manio::kMapped))
            return fail("error w fl_stop", false);
        if (const auto end = endOn(r, waitFor(st, regmap::fl_stop, 0, kPolls, kPollMs),
                                   platform::Format("Ch:%d fl_stop timeout", c)))
            return *end;
    }
    park(r.stand);
    return result;
}

}  // namespace factory
