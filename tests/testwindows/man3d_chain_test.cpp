// The 3D production window in the running program against the simulated stand: one whole do-all
// chain (SIGNAL TEST on the ceiling bench with the operator's absorber, the current calibration
// against the board, clock, M-RAM, Bluetooth, the finish), the inclinometer, the angles, the
// climatic run of a bus and the final report, with their files against the expected ones.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "factory/log_lines.h"
#include "factory/man_io.h"
#include "factory/program_station.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "platform/sound.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "sensorsim/firmware_registers.h"
#include "testwindows/fm_man3d.h"

namespace {

namespace fs = std::filesystem;

class SoundLog final : public platform::SoundPlayer {
public:
    bool play(const fs::path& file) override {
        played.push_back(file.filename().string());
        return true;
    }
    void stop() override {}
    std::vector<std::string> played;
};

// The operator at the ceiling stand: when the window asks for the absorber, it is put in front of
// the sensor (at `level`, steady or varying) or taken away, and Continue is pressed when asked to.
class Operator {
public:
    Operator(TfmMan3d& w, sensorsim::Sensor& s) : w_(w), s_(s) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    int level = 50;
    bool varying = false;
    bool pressContinue = true;
    std::vector<std::string> prompts;

private:
    void look() {
        if (w_.btContinue->isHidden()) {
            shown_.clear();
            return;
        }
        const std::string caption = w_.btContinue->text().toStdString();
        if (caption == shown_) return;
        shown_ = caption;
        prompts.push_back(caption);
        sensorsim::AbsorberSettings a;
        if (caption == "Put absorber") a.level = level;
        a.varying = varying;
        s_.setAbsorber(a);
        if (pressContinue) w_.btContinue->click();
    }
    TfmMan3d& w_;
    sensorsim::Sensor& s_;
    QTimer timer_;
    std::string shown_;
};

class Man3dChain : public factorytest::ProgramStation {
protected:
    static constexpr int kCom = 68, kAddress = 3, kZn = 1234, kVn = 77, kModel = 16;

    sensorsim::SensorConfig sensorConfig(int version = 350) const {
        sensorsim::SensorConfig c = linktest::sensorAt(kAddress, version);
        c.model = kModel;
        c.factoryNumber = kZn;
        c.production.vnum = kVn;
        for (auto& [code, t] : c.boardTests.tests) t.durationMs = 0;
        c.stand.enabled = true;
        c.stand.distanceMm = 1500;
        c.stand.ownZl0 = 200;
        c.tiltOutput.angX = 12;
        c.tiltOutput.angY = -30;
        c.tiltOutput.settleMs = 20;
        return c;
    }
    sensorsim::Sensor& start(const sensorsim::SensorConfig& c) {
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        sim.bus.addCalibrationBoard({});
        s.setReg(reg("dev", c.version), 3);
        EXPECT_TRUE(sim.bus.start());
        writeConfig("curcode.txt", {"5500 57500", "5600 57600"});
        writeConfig("mconf.txt", {work.path().string(), "1500", "2,5", "500", "1800"});
        for (const char* f : {"done.mp3", "fail.mp3"})
            EXPECT_TRUE(platform::writeTextLines(exeDir / f, {"x"}));
        startProgram();
        form->TStart->stop();
        ncom_sel = kCom;
        manio::search(kCom, kAddress);
        w = fmMan3d;
        w->FormShow();
        EXPECT_EQ(w->run.workdir, work.path().string()) << "the folder of mconf.txt";
        previous = platform::setSoundPlayer(&sounds);
        return s;
    }
    void TearDown() override {
        if (previous) platform::setSoundPlayer(previous);
        ProgramStation::TearDown();
    }
    static std::uint16_t reg(const char* name, int version = 350) {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(version, kModel).number(name));
    }
    bool logged(const std::string& line) const { return logHas(line); }
    bool loggedContaining(const std::string& part) const {
        if (!oplog) return false;
        for (const auto& l : oplog->str1())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    static void expectGolden(const fs::path& file, const std::string& golden) {
        std::string bytes, expected;
        ASSERT_TRUE(platform::readFileBytes(file, bytes)) << file;
        if (std::getenv("KAV_WRITE_GOLDEN")) {
            fs::create_directories("/tmp/golden_out");
            std::ofstream("/tmp/golden_out/" + golden, std::ios::binary) << factorytest::masked(bytes);
        }
        ASSERT_TRUE(platform::readFileBytes(fs::path(KAV_TESTWINDOWS_GOLDEN) / golden, expected)) << golden;
        EXPECT_EQ(factorytest::masked(bytes), expected) << file;
    }
    bool memoHas(const std::string& line) const {
        for (const QString& l : w->mlog->toPlainText().split('\n'))
            if (l.toStdString() == line) return true;
        return false;
    }
    void dumpLog() const {
        if (!oplog) return;
        for (const auto& l : oplog->str1()) fprintf(stderr, "LOG %s\n", l.c_str());
    }
    fs::path sensdir() const { return work.path() / "57K2_3D" / std::to_string(kVn); }
    fs::path cmpdir() const { return sensdir() / "cmp"; }

    linktest::MappedBus sim{kCom, "ttyMAN3DC68"};
    testutil::TempDir work{"kavwork3dc"};
    TfmMan3d* w = nullptr;
    SoundLog sounds;
    platform::SoundPlayer* previous = nullptr;
};

// One whole chain: the ceiling bench's two passes with the absorber put and removed, the zero
// level, the settings back; the calibration against the board; clock, M-RAM, Bluetooth; the
// finish with done.mp3. Then the report, the inclinometer and the angles of the same sensor.
TEST_F(Man3dChain, WholeChainThenReportInclinometerAndAngles) {
    sensorsim::SensorConfig c = sensorConfig();
    c.tiltOutput.gain = 1.005;
    c.tiltOutput.offsetUa = -10;
    sensorsim::Sensor& s = start(c);
    const std::uint16_t fdpf0Before = s.reg(reg("fdpf0"));
    Operator op(*w, s);
    w->btconClick();
    w->btgetClick();

    EXPECT_EQ(op.prompts, (std::vector<std::string>{"Put absorber", "Remove absorber"}));
    for (int n = 1; n <= 15; ++n)
        EXPECT_TRUE(fs::exists(cmpdir() / ("ZAP" + std::to_string(n) + ".FOT"))) << n;
    EXPECT_TRUE(logged("ALL MODES SUCCESSFULL; L0 = 200;"));
    EXPECT_EQ(s.reg(reg("zl0")), 200);
    // The test settings put back, the first echo on.
    const auto written = s.written();
    EXPECT_EQ(written.at(reg("fdpf0")), fdpf0Before);
    EXPECT_EQ(written.at(reg("fl_first_ech")), 1);
    EXPECT_EQ(written.at(reg("N0_w")), 3);
    EXPECT_EQ(written.at(reg("n0_mbuf")), 0);
    EXPECT_EQ(written.at(reg("sse")), 2);
    const auto cmds = s.commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 75), 1);
    // The calibration of this output stage: 1.005 x meant - 10 uA.
    EXPECT_TRUE(logged("CUR4 = 4010;"));
    EXPECT_TRUE(logged("CUR18 = 18080;"));
    EXPECT_EQ(s.reg(reg("cur4")), 4010);
    EXPECT_EQ(s.reg(reg("cur18")), 18080);
    EXPECT_TRUE(sim.bus.calibrationBoard()->writes().empty()) << "nothing written to the board";
    EXPECT_TRUE(loggedContaining("> RTC OK;"));
    EXPECT_TRUE(loggedContaining("> M-RAM  10 from 10 is OK"));
    EXPECT_TRUE(logged("Set Bluetooth module name: KAV-1234 OK"));
    EXPECT_TRUE(logged("FINISH - OK"));
    EXPECT_EQ(sounds.played, std::vector<std::string>{"done.mp3"});
    EXPECT_EQ(w->run.rez_code, 0);
    EXPECT_FALSE(w->run.fl_doall);
    expectGolden(cmpdir() / "cur.txt", "cur.txt");

    w->btrepClick();
    EXPECT_TRUE(memoHas("SD_ON=1, ok;"));
    const fs::path norm = work.path() / "Нормированные" / "57K2_3D";
    for (int r = 1; r <= 5; ++r) EXPECT_TRUE(fs::exists(norm / ("r" + std::to_string(r)) / "ZAP77.FOT")) << r;
    expectGolden(cmpdir() / "rep" / "final_rep.txt", "final_rep.txt");
    expectGolden(norm / "ZNM.txt", "ZNM.txt");

    w->btInclinClick();
    EXPECT_TRUE(logged("Getting of angles: OK"));
    expectGolden(sensdir() / "incl.txt", "incl.txt");
    EXPECT_FALSE(fs::exists(cmpdir() / "incl.txt"));

    const QString mark = QString(QChar(dec_sep));
    w->eda2->setText("1" + mark + "5");
    w->eda3->setText("20");
    w->eda4->setText("0");
    w->eda5->setText("-0" + mark + "1");
    w->btwangClick();
    EXPECT_EQ(s.reg(reg("beam_angles") + 1), 15);
    EXPECT_EQ(s.reg(reg("beam_angles") + 2), 200);
    expectGolden(cmpdir() / "angl.txt", "angl.txt");
    expectGolden(cmpdir() / "report_man.txt", "report_man_chain.txt");
    w->eda2->clear();
    w->btrangClick();
    EXPECT_EQ(w->eda2->text(), "1" + mark + "5");
}

}  // namespace
