// The program with its production window against a simulated stand: the sensors' RS-485 bus
// (with the current calibration board at 254 when a test adds it) and the HART modem's line,
// each behind a COM number of its own; and the result files compared with expected ones.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTimer>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/startup_fixture.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "production/sim_fixture.h"
#include "sensorsim/fsk_modem.h"

namespace prodtest {

class FactoryOnSim : public ProductionSimTest {
protected:
    FactoryOnSim() : ProductionSimTest(0.01) {}
    static constexpr int kCom = 56, kModemCom = 57;

    void SetUp() override {
        ProductionSimTest::SetUp();
        modem.setStablePath((modemDir.path() / "ttyMODEM").string());
        setenv(linktest::comVar(kModemCom).c_str(), modem.devicePath().c_str(), 1);
        // As the bus does, the modem tells the link what became of a frame, so that a reply it is
        // sending is still waited for when a busy machine runs its thread late.
        platform::registerSimulatedLine(modem.devicePath(),
                                        std::make_shared<linktest::SimLineOf<sensorsim::ModemLine>>(modem));
    }
    void TearDown() override {
        if (w) w->tfsk->stop();
        platform::unregisterSimulatedLine(modem.devicePath());
        modem.stop();
        unsetenv(linktest::comVar(kModemCom).c_str());
        ProductionSimTest::TearDown();
    }

    static sensorsim::SensorConfig sensor(int model, int version = 350, int vnum = 1205) {
        sensorsim::SensorConfig c = ProductionSimTest::sensor(7, model, version, vnum);
        // The board tests finish at once unless a test wants them to run.
        for (auto& [code, test] : c.boardTests.tests) test.durationMs = 0;
        return c;
    }
    // The program started, the production window made, the work folder set.
    void start() {
        startOn(sim.bus, kCom);
        if (HasFatalFailure()) return;
        manRun.man_dir = work.path().string();
    }
    std::filesystem::path unitDir() const {
        return work.path() / getdevname(manRun.man_tip) / std::to_string(manRun.man_vnum);
    }
    bool memoHasPrefix(const std::string& s) const {
        for (int i = 0; i < w->mlog->GetCount(); ++i)
            if (w->mlog->Get(i).rfind(s, 0) == 0) return true;
        return false;
    }
    std::string lastLog() const {
        return oplog && !oplog->str1().empty() ? oplog->str1().back() : std::string();
    }

    // A result file as the installations keep it (Windows-1251, CR LF), equal to the expected
    // one with the dates masked.
    static void expectGolden(const std::filesystem::path& file, const std::string& golden) {
        std::string bytes;
        ASSERT_TRUE(platform::readFileBytes(file, bytes)) << file;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << file << ": LF without CR";
            }
        std::string text = platform::cp1251ToUtf8(bytes);
        std::erase(text, '\r');
        static const std::regex date(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)");
        text = std::regex_replace(text, date, "<date>");
        std::string expected;
        ASSERT_TRUE(platform::readFileBytes(std::filesystem::path(KAV_PRODUCTION_GOLDEN) / golden, expected));
        EXPECT_EQ(text, expected) << file;
    }

    linktest::MappedBus sim{kCom, "ttyFACT56"};
    testutil::TempDir modemDir{"kavmodem"};
    sensorsim::ModemLine modem{sim.bus};
    testutil::TempDir work{"kavwork"};
};

}  // namespace prodtest
