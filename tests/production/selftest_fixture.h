// The production window over a simulated bus of several sensors in a climate chamber, for the
// bus-wide steps: the program started, the window made but not shown, the sweep bounded a little
// above the sensors' addresses (or, for a test of its breadth, the whole range).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <optional>
#include <regex>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/startup_fixture.h"
#include "common/wait.h"
#include "factory/bus.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "production/sim_fixture.h"

namespace prodtest {

class BusTest : public ProductionSimTest {
protected:
    BusTest() : ProductionSimTest(0.005) {}
    static constexpr int kCom = 53;
    // Above every address the bus tests give their sensors.
    static constexpr std::uint8_t kSweepBound = 16;

    void SetUp() override {
        ProductionSimTest::SetUp();
        writeConfig("man_dev.txt", {"3000 3100 3200 3300", "4000 4100 4200 4300", "960 960 960 960"});
        work = exeDir / "work";
        std::filesystem::create_directories(work);
    }
    void TearDown() override {
        ProductionSimTest::TearDown();
        factory::bus_sweep_bound = 255;
    }

    void start() {
        startOn(sim.bus, kCom);
        if (HasFatalFailure()) return;
        dev_link->dcb.BaudRate = 115200;
        // A short reply time on the fast line: the link still waits for a frame the simulated bus
        // has yet to take or is answering, however late a busy machine runs it, so only the
        // addresses and the reads nobody answers end sooner. The sensors sit low, so the sweep
        // ends a little above them.
        if (!usualReplyWait_) shortReplyTime_.emplace(kShortReplyDelayMs);
        if (!fullBreadth_) factory::bus_sweep_bound = kSweepBound;
        manRun.man_dir = work.string();
    }
    // For a case that reads the bus's record against the link's usual scaled reply wait (at least
    // 50 ms), before start().
    void keepUsualReplyWait() { usualReplyWait_ = true; }
    // A sensor of the bus that answers at once: a bus-wide step's many polls take no turnaround.
    static sensorsim::SensorConfig sensor(int address, int model, int version = 350, int vnum = 0) {
        sensorsim::SensorConfig c = ProductionSimTest::sensor(address, model, version, vnum);
        c.replyDelayMs = 0;
        return c;
    }
    // For a test of the sweep's breadth: every address up to the highest, before start().
    void sweepWholeRange() { fullBreadth_ = true; }
    int logCount(const std::string& line) const {
        int n = 0;
        for (const auto& l : oplog->str1()) n += l == line ? 1 : 0;
        return n;
    }
    std::vector<std::string> lines(const std::filesystem::path& file) const {
        std::vector<std::string> v;
        platform::readTextLines(file, v);
        return v;
    }
    // The date and time of a line masked: "dd.MM.yyyy H:mm:ss" becomes "<time>".
    static std::vector<std::string> masked(std::vector<std::string> v) {
        static const std::regex stamp(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)");
        for (auto& l : v) l = std::regex_replace(l, stamp, "<time>");
        return v;
    }

    // The bus-wide steps sweep the address range: its silent addresses are waited for at the scale.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim{kCom, "ttyBUS53"};
    std::filesystem::path work;

private:
    static constexpr int kShortReplyDelayMs = 5;
    bool fullBreadth_ = false;
    bool usualReplyWait_ = false;
    std::optional<linktest::ReplyDelay> shortReplyTime_;
};

}  // namespace prodtest
