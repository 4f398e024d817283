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

TEST_F(Man3dChain, Explore) {
    sensorsim::Sensor& s = start(sensorConfig());
    Operator op(*w, s);
    w->btconClick();
    dialogs.answer(platform::DialogAnswer::Yes);
    w->btgetClick();
    dumpLog();
    for (const auto& p : op.prompts) fprintf(stderr, "PROMPT %s\n", p.c_str());
    for (const auto& d : dialogs.texts()) fprintf(stderr, "DIALOG %s\n", d.c_str());
}

}  // namespace
