// The 64-beam window headless against the simulated 64-beam sensor and its positioner stand, each
// on a pseudo-terminal of its own: the sensor on the link's COM number, the stand on the COM
// number m64conf.txt gives. The stand's angles of each beam are the same in 7k20.txt and in the
// sensor, which shows its beam's amplitude only while the stand points that beam at the target.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QString>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "factory/log_lines.h"
#include "factory/station.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/firmware_registers.h"
#include "sensorsim/positioner.h"
#include "testwindows/fman64.h"
#include "testwindows/golden_files.h"

namespace fman64test {

namespace fs = std::filesystem;
using testwintest::expectGolden;

// The monitor's save and its snapshot object, as the program gives them to the window.
class Monitor64 : public factorytest::SavingMonitor {
public:
    TFotFile fot;
    // Not 0: the sensor refuses the save with this.
    int refusal = 0;
    TFotFile* snapshot() override { return &fot; }
    int sbp() override { return refusal != 0 ? refusal : SavingMonitor::sbp(); }
};

// Beam b's stand position: eight rows of eight beams.
inline factory::BeamAngles beamAngles(int b) {
    return {45.0 * ((b - 1) / 8) + 0.25, -30.0 + 7.5 * ((b - 1) % 8)};
}

class Man64OnSim : public ::testing::Test {
protected:
    static constexpr int kCom = 68, kStandCom = 79, kAddress = 3, kVn = 4321, kModel = 33, kVersion = 349;

    void SetUp() override {
        regmap::resetToProgramStart();
        oplog = nullptr;
        ncom_sel = kCom;
        dec_sep = '.';
        // The stand's reply is read over eleven pauses of a tenth of its wait (3 s): about 100 ms at
        // this scale, in which a busy machine still runs the stand's thread.
        man_timescale = 0.03;
        // As the program does: a search that finds a model rebuilds the map for it.
        snapshotSetModel = [](int tip) { regmap_init(dev_link->VerBP, tip, 0); };
        platform::setExecutableDirForTesting(exe.path());
        fs::create_directories(exe.path() / "configs");
        ASSERT_TRUE(positioner.start((standDir.path() / "ttySTAND79").string()));
        // The stand moves at once: no test here times a move.
        positioner.setSettings({.moveMs = 0});
        setenv("KAV_COM79", positioner.devicePath().c_str(), 1);
        writeConfig("m64conf.txt", {work.path().string(), std::to_string(kStandCom)});
        std::vector<std::string> angles, ampl;
        for (int b = 1; b <= 64; ++b) {
            const factory::BeamAngles a = beamAngles(b);
            angles.push_back(platform::FormatV("%d\t%.2f\t%.2f\t", {b, a.vertical, a.horizontal}));
        }
        for (int c = 1; c <= 64; ++c) ampl.push_back(c % 2 ? "1.5 ; k" : "2");
        for (int c = 1; c <= 64; ++c) ampl.push_back("500");
        writeConfig("7k20.txt", angles);
        writeConfig("testampl.txt", ampl);
    }
    void TearDown() override {
        form.reset();
        if (link) link->closecom();
        dev_link = nullptr;
        snapshotSetModel = nullptr;
        unsetenv("KAV_COM79");
        man_timescale = 1.0;
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
    }
    void writeConfig(const std::string& name, const std::vector<std::string>& lines) {
        ASSERT_TRUE(platform::writeTextLines(exe.path() / "configs" / name, lines));
    }
    // The sensor's own settings on this stand: beam b's amplitude 800 + b.
    sensorsim::SensorConfig sensorConfig(int model = kModel) {
        sensorsim::SensorConfig c = linktest::sensorAt(kAddress, kVersion);
        c.model = model;
        c.production.vnum = kVn;
        c.beam64.stand = positioner.position();
        for (int b = 1; b <= 64; ++b) {
            const factory::BeamAngles a = beamAngles(b);
            c.beam64.beamAngles[static_cast<std::size_t>(b - 1)] = {a.horizontal, a.vertical};
            c.beam64.amplitude[static_cast<std::size_t>(b - 1)] = 800 + b;
        }
        // The sensor's own times a whole run waits out 128 times over: as short as they still
        // follow each other.
        c.beam64.cycleMs = 1;
        c.beam64.captureMs = 2;
        c.beam64.bufferMs = 2;
        c.beam64.stopClearMs = 2;
        c.replyDelayMs = 0;  // the many polls of a whole run answered at once
        return c;
    }
    // The bus started with that sensor, the link made and the window made, not yet shown.
    sensorsim::Sensor& made(const sensorsim::SensorConfig& c) {
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        EXPECT_TRUE(sim.bus.start());
        link = std::make_unique<tcol>(0, 8, 2, 2, 0, 131);
        dev_link = link.get();
        form = std::make_unique<Tfman64>();
        form->station.setMonitor(&monitor);
        return s;
    }
    // The same, and the window shown (not on screen).
    sensorsim::Sensor& start(const sensorsim::SensorConfig& c) {
        sensorsim::Sensor& s = made(c);
        form->FormShow();
        return s;
    }
    sensorsim::Sensor& start() { return start(sensorConfig()); }
    static std::uint16_t reg(const char* name) {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(kVersion, kModel).number(name));
    }

    std::vector<std::string> memo() const { return memoLines(*form->mlog); }
    bool logged(const std::string& line) const {
        const auto v = memo();
        return std::find(v.begin(), v.end(), line) != v.end();
    }
    bool loggedContaining(const std::string& part) const {
        for (const auto& l : memo())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    fs::path unitDir() const { return work.path() / "7k20" / std::to_string(kVn); }
    static int zapFiles(const fs::path& dir) {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            n += name.size() > 4 &&
                 (name.substr(name.size() - 4) == ".FOT" || name.substr(name.size() - 4) == ".fot");
        }
        return n;
    }

    // The link's exchanges with the sensor at the window's scale: no test here times the line.
    testutil::LinkTimesScaled linkTimes;
    testutil::TempDir exe{"kavexe64"}, work{"kavwork64"}, standDir{"kavstand64"};
    linktest::MappedBus sim{kCom, "ttyMAN64"};
    sensorsim::Positioner positioner;
    std::unique_ptr<tcol> link;
    Monitor64 monitor;
    std::unique_ptr<Tfman64> form;
    platform::DialogResponder dialogs;
};

}  // namespace fman64test
