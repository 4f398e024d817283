// The program with a test window whose bench has two lines: the RS-485 bus on one COM number and
// the HART modem's line on another, both simulated; time-outs shortened; the window's protocol
// read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/memo_reader.h"
#include "common/startup_fixture.h"
#include "common/temp_dir.h"
#include "factory/station.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "mainwindow/program_state.h"
#include "platform/simulated_line.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/fsk_modem.h"

namespace testwintest {

// W: the window class; it has `mlog`.
template <class W>
class ModemBenchTest : public startuptest::ProgramTest {
protected:
    // The bus on com (its pseudo-terminal named busName), the modem's line on modemCom.
    ModemBenchTest(int com, int modemCom, const char* busName, const char* modemName)
        : modemCom_(modemCom), modemName_(modemName), sim{com, busName} {}

    void SetUp() override {
        ProgramTest::SetUp();
        man_timescale = 0.01;
        modem.setStablePath((modemDir.path() / modemName_).string());
        setenv(linktest::comVar(modemCom_).c_str(), modem.devicePath().c_str(), 1);
        platform::registerSimulatedLine(modem.devicePath(),
                                        std::make_shared<linktest::SimLineOf<sensorsim::ModemLine>>(modem));
    }
    void TearDown() override {
        if (w) w->hide();
        platform::unregisterSimulatedLine(modem.devicePath());
        modem.stop();
        unsetenv(linktest::comVar(modemCom_).c_str());
        man_timescale = 1.0;
        ProgramTest::TearDown();
        regmap::resetToProgramStart();
    }
    // Both lines up, the configuration file written, the program started and the window shown
    // with the bus's COM number chosen in the main window. window is the program's pointer to
    // it, made at start-up.
    template <class P>
    void showOn(P& window, int com, const std::string& confName, const std::vector<std::string>& conf) {
        ASSERT_TRUE(sim.bus.start());
        ASSERT_TRUE(modem.start());
        writeConfig(confName, conf);
        startProgram();
        form->TStart->stop();
        ncom_sel = com;
        w = window;
        ASSERT_NE(w, nullptr);
        w->show();
        ASSERT_TRUE(w->isVisible());
    }

    std::vector<std::string> memo() const { return memoLines(*w->mlog); }
    bool memoHas(const std::string& line) const {
        const auto v = memo();
        return std::find(v.begin(), v.end(), line) != v.end();
    }
    bool memoHasPart(const std::string& part) const { return memoCount(part) > 0; }
    int memoCount(const std::string& part) const {
        const auto v = memo();
        return static_cast<int>(std::count_if(
            v.begin(), v.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }

    // The window closed: the program's port settings put back and its link rebuilt with them on
    // the bus's port.
    void closeAndExpectTheProgramsLink(int com, const TComPar& settings, unsigned baud) {
        w->hide();
        w = nullptr;
        EXPECT_EQ(com_par.fl_spd, settings.fl_spd);
        EXPECT_EQ(com_par.parity, settings.parity);
        EXPECT_EQ(com_par.stopbit, settings.stopbit) << "the program's own settings back";
        ASSERT_NE(dev_link, nullptr);
        EXPECT_EQ(dev_link->ncom0, com);
        EXPECT_EQ(dev_link->dcb.BaudRate, baud);
        EXPECT_EQ(dev_link->dcb.Parity, settings.parity);
    }

private:
    int modemCom_;
    const char* modemName_;

protected:
    // The modem's line runs at 1200 Bd: its wire time and the connection search's silent addresses
    // are waited for at the scale.
    testutil::LinkTimesScaled linkTimes;
    linktest::MappedBus sim;
    testutil::TempDir modemDir{"kavmodem"};
    sensorsim::ModemLine modem{sim.bus};
    testutil::TempDir work{"kavbenchwork"};
    W* w = nullptr;
};

}  // namespace testwintest
