// The program with a stand test window against the simulated test stand: the board under test
// at its stand address on the RS-485 bus (the bus's first sensor, so that it takes the broadcast
// address), the analog module at 245 on the same line, and the HART modem's line, each bus
// behind a COM number of its own.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/link_port_fixture.h"
#include "common/memo_reader.h"
#include "common/startup_fixture.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "factory/report_crc.h"
#include "factory/setlink.h"
#include "factory/stand3d_sigtest.h"
#include "factory/station.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/firmware_registers.h"
#include "sensorsim/fsk_modem.h"
#include "sensorsim/stand_operator.h"
#include "testwindows/modem_bench_fixture.h"
#include "testwindows/stand_frame.h"

namespace standtest {

namespace fs = std::filesystem;

class StandOnSim : public testwintest::ModemBenchTest<testwin::StandFrame> {
protected:
    static constexpr int kCom = 71, kModemCom = 72, kBoard = 246, kZn = 1234, kVn = 77;

    StandOnSim() : ModemBenchTest(kCom, kModemCom, "ttySTAND71", "ttySTANDMODEM") {}

    // The board on the stand: its model, firmware, factory number.
    static sensorsim::SensorConfig board(int model, int version = 350, int zn = kZn) {
        sensorsim::SensorConfig c = linktest::factorySensorAt(kBoard, version, model, zn, kVn);
        c.standBoard.onStand = true;
        c.standBoard.addressSwitches = 42;
        c.tiltOutput.angX = 5;
        c.tiltOutput.angY = -7;
        return c;
    }
    // The board's five channels facing the stand's targets at their reference distances, with
    // the amplitudes of a good board.
    static sensorsim::SensorConfig facingTargets(sensorsim::SensorConfig c) {
        c.stand.enabled = true;
        c.stand.ownZl0 = 0;
        for (std::size_t i = 0; i < c.stand.regDistanceMm.size(); ++i)
            c.stand.regDistanceMm[i] = factory::kStand3dReferenceMm[i];
        c.standSignal.enabled = true;
        return c;
    }
    // The stand with that board, the program started and the window (of the given configuration
    // file) shown with the stand's ports configured.
    template <class W>
    void start(W& window, const sensorsim::SensorConfig& c, const std::string& confName, int com485 = kCom) {
        s = &sim.bus.addSensor(c);
        s->setReg(reg("dev"), 3);
        module = &sim.bus.addAnalogModule({});
        showOn(window, kCom, confName,
               {work.path().string(), std::to_string(com485), std::to_string(kModemCom), "0"});
    }
    std::uint16_t reg(const char* name) const {
        const auto c = s ? s->config() : board(16);
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(c.version, c.model).number(name));
    }

    // The board's link back on RS-485 at the stand address.
    void expectBackOnRs485() const {
        EXPECT_FALSE(s->hartOnly()) << "the board left on its HART interface";
        ASSERT_NE(dev_link, nullptr);
        EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
        EXPECT_EQ(dev_link->ncom0, kCom);
    }
    factory::StandBench stand() { return w->stand(); }
    // The do-all chain run, STOP pressed as soon as a memo line holds part.
    void doAllStoppedAt(const std::string& part) {
        const testutil::ActWhen stop(
            "a memo line holding \"" + part + "\"", [&] { return memoHasPart(part); },
            [&] { w->btDoAllClick(); }, std::chrono::seconds(60));
        w->btDoAllClick();
    }
    // The board's folder made as a test button makes it.
    void folder() { ASSERT_EQ(w->setdir(), 0); }

    // A file as written (Windows-1251, CR LF) against its expected lines, the dates masked; with
    // crc its last line is checked as the CRC line of the others and masked too.
    static void expectGolden(const fs::path& file, const std::string& golden, bool crc = false) {
        std::string bytes;
        ASSERT_TRUE(platform::readFileBytes(file, bytes)) << file;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << file << ": LF without CR";
            }
        std::vector<std::string> lines, expected;
        ASSERT_TRUE(platform::readTextLines(file, lines));
        if (crc) {
            ASSERT_FALSE(lines.empty());
            const std::string stored = lines.back();
            lines.pop_back();
            EXPECT_EQ(stored, factory::crcLine(lines)) << file;
            lines.push_back("<crc>");
        }
        static const std::regex date(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)");
        for (auto& l : lines) l = std::regex_replace(l, date, "<date>");
        ASSERT_TRUE(platform::readTextLines(fs::path(KAV_TESTWINDOWS_GOLDEN) / golden, expected)) << golden;
        EXPECT_EQ(lines, expected) << file;
    }

    // The operator at the stand sets the switches the panel shows and presses "Next"; the
    // pictures asked for are kept in shown.
    void atThePanel() {
        op = std::make_unique<sensorsim::StandOperator>(*s);
        op->pressNext = [this] { w->BtnextClick(); };
        w->switchPictureShown = [this](int levers, int wanted) {
            shown.push_back({levers, wanted});
            op->onPicture(levers, wanted);
        };
    }

    sensorsim::Sensor* s = nullptr;
    sensorsim::AnalogModule* module = nullptr;
    std::unique_ptr<sensorsim::StandOperator> op;
    std::vector<std::pair<int, int>> shown;
    platform::DialogResponder dialogs;
};

}  // namespace standtest
