// The debug-file collection against the simulated sensors: the mode passes of one sensor with
// the sensor put back as it was, the recordings beyond 25 m, the whole bus with its silent
// addresses and summary, the cancel click, the archive's name and contents, and the refusals.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "common/act_when.h"
#include "common/config_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "factory/station.h"
#include "link/msgtab.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/main_form.h"
#include "monitor/form5.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "sensorsim/firmware_registers.h"

namespace configtest {
namespace {

namespace fs = std::filesystem;

// The sensor's own register numbers, from the simulator's tables.
int simReg(const char* name, int version = 350, int model = 1) {
    // Builds the simulator's register table for the given firmware version and model on each call
    // and looks the name up. Tests on models 29, 16 or 33 pass the model so that the number
    // matches that sensor's table.
    return sensorsim::FirmwareRegisters(version, model).number(name);
}

// Lists the .FOT files directly in the folder, sorted as strings, so ZAP10.FOT comes before
// ZAP2.FOT. The error_code overload turns a missing folder into an empty list instead of an
// exception, and the mute-sensor and error cases rely on that.
std::vector<std::string> snapshotsIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".FOT") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the entry names with libzip. A missing or unreadable archive gives an empty set rather
// than a failure, so callers see it as "no entries". Directory entries are counted as well, which
// is why a folder of 20 snapshots yields 21.
std::set<std::string> archiveEntries(const fs::path& archive) {
    std::set<std::string> names;
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!z) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names.insert(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
    zip_close(z);
    return names;
}

// Each test gets a fresh fixture, so the temporary folder and the scaled times start anew every
// time.
class DebugCollectionTest : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    DebugCollectionTest() { scaleTimes(0.1); }

    // Clears the global flags that the tests set before the base teardown runs, so that a refusal
    // case or a failed test cannot leave a flag set for the next test. Form7 is only touched if it
    // was built.
    void TearDown() override {
        fl_fotpar = fl_fotstop = false;
        fl_viewmode = false;
        if (Form7.built()) Form7->fl_MonitorOn = Form7->fl_RegMonitor = false;
        ConfigOnSim::TearDown();
    }
    // Returns the simulated sensor so that tests can read its registers and its write history
    // after the click.
    sensorsim::Sensor& start(const sensorsim::SensorConfig& c) {
        sensorsim::Sensor& s = connectTo(c);
        setUpPage();
        return s;
    }
    // The baseline is one sensor, archive on, spectrum display off, no long-distance doubling and
    // no bus sweep. Tests change single boxes after this.
    void setUpPage() {
        form->DirEd->setText(QString::fromStdString(folder.path().string()));
        form->CBShowSp->setChecked(false);
        form->cbarcfot->setChecked(true);
        form->cballsensorsfot->setChecked(false);
        form->cblongdistfot->setChecked(false);
    }
    // Keeps the order of the log lines written since from, so comparing against a vector checks
    // the count and the sequence too, not just presence.
    std::vector<std::string> linesWith(std::size_t from, const std::string& part) const {
        std::vector<std::string> out;
        for (const std::string& line : logFrom(from))
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }
    // For example, factory number 1001 at address 1 gives <temp>/fot/1001_1.
    fs::path sensorFolder(int factoryNumber, int address) const {
        return folder.path() / "fot" / (std::to_string(factoryNumber) + "_" + std::to_string(address));
    }

    testutil::TempDir folder{"kavdbg"};
};

// modeConf 0b1011 has bits 0, 1 and 3 set, which allows modes 1, 2 and 4. The sensor starts in
// mode 2.
TEST_F(DebugCollectionTest, OneSensorSweepsItsAllowedModesAndIsPutBack) {
    sensorsim::SensorConfig c = sensorConfig(350);
    c.modes.reg = 2;
    c.modes.modeConf = 0b1011;  // modes 1, 2 and 4
    c.modes.numSl0 = 6;
    sensorsim::Sensor& s = start(c);
    const std::size_t from = logSize();
    form->btgetfot->click();

    const fs::path dir = sensorFolder(1000 + kAddress, kAddress);
    const std::vector<std::string> files = snapshotsIn(dir);
    EXPECT_EQ(files.size(), 14u) << "10 at REG 2, then 2 at REG 4 and 2 at REG 1";
    const int regW = simReg("reg_w");
    // The mode register is written first with the current mode 2, then with the other allowed
    // modes 4 and 1. The separate "w Reg" line is the restore to 2.
    EXPECT_EQ(linesWith(from, "W " + std::to_string(regW) + ","),
              (std::vector<std::string>{platform::Format("W %d,2 : ok;", regW),
                                        platform::Format("W %d,4 : ok;", regW),
                                        platform::Format("W %d,1 : ok;", regW)}));
    EXPECT_EQ(linesWith(from, "w Reg"), std::vector<std::string>{"w Reg = 2 ok"});
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(simReg("reg"))), 2);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(simReg("num_sl0"))), 6) << "num_sl0 written back";
    // The last write to num_sl0 carries 6, so the value is not only left alone but written back.
    EXPECT_EQ(s.written().at(static_cast<std::uint16_t>(simReg("num_sl0"))), 6);

    // The first pass carries "USE!", the later ones no comment.
    TFotFile first, later;
    // ZAP1 is the first snapshot of the first pass. ZAP11 is the first one after its ten, so it
    // belongs to the mode-4 pass.
    ASSERT_EQ(first.LoadFromFile((dir / "ZAP1.FOT").string()), 0);
    ASSERT_EQ(later.LoadFromFile((dir / "ZAP11.FOT").string()), 0);
    EXPECT_EQ(first.comment, "USE!");
    EXPECT_EQ(later.comment, "");

    // The archive holds the fot folder, paths relative to it.
    const fs::path archive = folder / "fot.zip";
    // Exactly one "..> " line, naming the archive fot.zip in the chosen folder.
    EXPECT_EQ(linesWith(from, "..> "), std::vector<std::string>{"..> " + archive.string()});
    const std::set<std::string> entries = archiveEntries(archive);
    for (const std::string& f : files) EXPECT_TRUE(entries.count(dir.filename().string() + "/" + f)) << f;

    // One sensor: no summary; the button and the gate are free again.
    EXPECT_TRUE(linesWith(from, "=====").empty());
    // The button shows its idle caption again and the busy gate is released, so a new collection
    // can start.
    EXPECT_EQ(form->btgetfot->text().toStdString(), msg(175));
    EXPECT_EQ(busy.fl_getfot, 0);
    // The count box reads 10 after the run, matching the ten snapshots of the first pass.
    EXPECT_EQ(form->RxKolFot->value(), 10);
}

TEST_F(DebugCollectionTest, BeyondTwentyFiveMetresEachRecordingIsMadeTwice) {
    // A two-wire sensor records once at its mode, here at n0_mbuf 0 and at 185.
    sensorsim::Sensor& s = start(sensorConfig(350, 29));
    // Long distance makes each recording twice, with n0_mbuf at 0 and at 185. Ten recordings give
    // the 20 snapshots checked below.
    form->cblongdistfot->setChecked(true);
    // Old archives up to fot (99).zip: the operator is told to clear them, and fot (100).zip is made.
    std::ofstream(folder / "fot.zip") << "old";
    // Together with fot.zip this takes every name up to fot (99).zip, so the first free one is fot
    // (100).zip.
    for (int j = 1; j <= 99; ++j) std::ofstream(folder / ("fot (" + std::to_string(j) + ").zip")) << "old";
    const std::size_t from = logSize();
    form->btgetfot->click();

    ASSERT_FALSE(dialogs.texts().empty());
    // Message 178 is formatted with the folder path and asks the operator to clear the old
    // archives; the collection still goes on.
    EXPECT_EQ(dialogs.texts().back(), platform::Format(msg(178), folder.path().string()));
    const fs::path dir = sensorFolder(1000 + kAddress, kAddress);
    EXPECT_EQ(snapshotsIn(dir).size(), 20u);
    // n0_mbuf is set to 0, then 185, and is finally written back to 0.
    EXPECT_EQ(linesWith(from, "n0_mbuf"),
              (std::vector<std::string>{"w n0_mbuf,0 ok", "w n0_mbuf,185 ok", "w n0_mbuf,0 ok"}));
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(simReg("n0_mbuf", 350, 29))), 0);
    EXPECT_EQ(s.written().count(static_cast<std::uint16_t>(simReg("reg_w", 350, 29))), 0u)
        << "the mode is not touched";
    EXPECT_EQ(archiveEntries(folder / "fot (100).zip").size(), 21u) << "the folder and its 20 snapshots";
    // The existing fot (99).zip still starts with "old", so it was not overwritten.
    std::ifstream old(folder / "fot (99).zip");
    std::string text;
    std::getline(old, text);
    EXPECT_EQ(text, "old");
}

TEST_F(DebugCollectionTest, BusCollectsEverySensorThatWroteSnapshotsAndLogsTheSilentAddresses) {
    // The whole address range is swept; its silent addresses keep their reply time-outs (at this
    // speed shorter than any the scale would leave), while the link's pauses between polls and its
    // waits for late replies go at the fixture's scale.
    // A 3D sensor, a two-wire sensor and one whose spectrum never comes, at a fast line speed.
    sensorsim::SensorConfig c16 = sensorConfig(350, 16);
    // The sensors sit at addresses 1, 3 and 5. Every other address from 1 to 253 has to time out
    // and be logged.
    c16.address = 1;
    sensorsim::SensorConfig c2w = sensorConfig(350, 29);
    c2w.address = 3;
    sensorsim::SensorConfig mute = sensorConfig(350, 1);
    mute.address = 5;
    mute.modes.reg = 4;
    sensorsim::Sensor& s16 = sim.bus.addSensor(c16);
    sim.bus.addSensor(c2w);
    sensorsim::Sensor& sMute = sim.bus.addSensor(mute);
    sensorsim::Faults silent;
    // Reads of buf_sp15 go unanswered, so this sensor's spectrum never arrives and it writes no
    // snapshots.
    silent.silentReadRegister = simReg("buf_sp15");
    sMute.setFaults(silent);
    ASSERT_TRUE(sim.bus.start());
    startProgram();
    form->TStart->stop();
    delay_com = 5;
    dev_link->dcb.BaudRate = 115200;
    ncom_sel = kCom;
    dev_link->sconnect(kCom, 1, tcol::SearchMode::Search, 1, 6);
    // Waits until the activation timer stops, meaning the search that sconnect started has
    // finished.
    ASSERT_TRUE(testutil::waitUntil([&] { return !form->tactivate->isActive(); }));
    ASSERT_EQ(dev_link->t_connect, 2);
    setUpPage();
    form->cballsensorsfot->setChecked(true);
    form->cbarcfot->setChecked(false);
    const std::size_t from = logSize();
    form->btgetfot->click();

    std::vector<std::string> silentLines;
    for (int k = 1; k <= 253; ++k)
        if (k != 1 && k != 3 && k != 5) silentLines.push_back(platform::Format("ModBus %d > No answer", k));
    EXPECT_EQ(linesWith(from, "> No answer"), silentLines);
    EXPECT_EQ(snapshotsIn(sensorFolder(1001, 1)).size(), 50u) << "model 16: modes 1..5, 10 each";
    EXPECT_EQ(snapshotsIn(sensorFolder(1003, 3)).size(), 10u);
    // The mute sensor's folder is absent or empty; both give an empty list here.
    EXPECT_TRUE(snapshotsIn(sensorFolder(1005, 5)).empty());
    const int regW = simReg("reg_w", 350, 16);
    std::vector<std::string> sweep;
    for (int v = 1; v <= 5; ++v) sweep.push_back(platform::Format("W %d,%d : ok;", regW, v));
    // The only mode writes logged are the 3D sensor's five passes, in order 1 to 5.
    EXPECT_EQ(linesWith(from, " : ok;"), sweep);
    const auto viewMode = static_cast<std::uint16_t>(simReg("d3_modeview", 350, 16));
    EXPECT_EQ(s16.written().count(viewMode), 1u);
    // The view-mode register is written once and ends at 0.
    EXPECT_EQ(s16.reg(viewMode), 0) << "the 3D view mode is put back";

    // The summary counts the two sensors whose snapshots were written, not the mute one.
    const std::vector<std::string> log = logFrom(from);
    ASSERT_GE(log.size(), 2u);
    // The run ends with a rule of 67 '=' signs, followed by message 177 carrying the count of
    // sensors that wrote snapshots: 2 of the 3.
    EXPECT_EQ(log[log.size() - 2], std::string(67, '='));
    EXPECT_EQ(log.back(), platform::Format(msg(177), 2));
    // The all-sensors box stays checked after the run.
    EXPECT_TRUE(form->cballsensorsfot->isChecked());
}

TEST_F(DebugCollectionTest, SecondClickCancelsAndTheSensorIsPutBack) {
    sensorsim::SensorConfig c = sensorConfig(350);
    c.modes.reg = 2;
    c.modes.numSl0 = 6;
    sensorsim::Sensor& s = start(c);
    // The operator clicks again as soon as the first recording shows.
    bool clicked = false;
    // Clicks the button a second time from inside the running collection once Form5 shows the
    // first recording. This reaches the button's cancel path.
    const testutil::ActWhen again(
        "the first recording shown", [] { return Form5->isVisible(); },
        [&] {
            clicked = true;
            form->btgetfot->click();
        });
    const std::size_t from = logSize();
    form->btgetfot->click();

    ASSERT_TRUE(clicked);
    // The cancel is logged once. The series stops short of ten snapshots, and no further mode pass
    // starts.
    EXPECT_EQ(linesWith(from, "Stop"), std::vector<std::string>{"Stop"});
    EXPECT_LT(snapshotsIn(sensorFolder(1000 + kAddress, kAddress)).size(), 10u) << "the series stopped too";
    EXPECT_EQ(linesWith(from, " : ok;").size(), 1u) << "no pass after the first";
    // Even when cancelled, num_sl0 and the mode are left as they were before the click.
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(simReg("num_sl0"))), 6);
    EXPECT_EQ(s.reg(static_cast<std::uint16_t>(simReg("reg"))), 2);
    EXPECT_EQ(form->btgetfot->text().toStdString(), msg(175));
    EXPECT_EQ(busy.fl_getfot, 0);
    // The stop request flag is cleared again, so the next collection does not stop at once.
    EXPECT_FALSE(fl_fotstop);
}

TEST_F(DebugCollectionTest, SeriesButtonWithEveryArchiveNameTakenMakesNoArchive) {
    start(sensorConfig(350, 29));
    std::ofstream(folder / "fot.zip") << "old";
    // fot.zip and fot (1)..fot (1000).zip are all taken, so no archive name is free.
    for (int j = 1; j <= 1000; ++j) std::ofstream(folder / ("fot (" + std::to_string(j) + ").zip")) << "old";
    form->CBShowSp->setChecked(true);
    const std::size_t from = logSize();
    // The series button is the route here, not btgetfot.
    form->RxSpeedButton5->click();

    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_EQ(dialogs.texts().back(), platform::Format(msg(178), folder.path().string()));
    // With no name free, the archive box is unchecked and the operator is told through message
    // 178. The snapshots are still written.
    EXPECT_FALSE(form->cbarcfot->isChecked());
    EXPECT_EQ(snapshotsIn(sensorFolder(1000 + kAddress, kAddress)).size(), 10u);
    EXPECT_TRUE(linesWith(from, "..> ").empty());
    EXPECT_TRUE(linesWith(from, "zip error").empty());
    // No existing archive was truncated or replaced by an empty file.
    for (const auto& e : fs::directory_iterator(folder.path()))
        if (e.path().extension() == ".zip") {
            EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
        }
    EXPECT_TRUE(Form7->isVisible()) << "the viewer after the series";
    // Closes the viewer so it does not stay open into the next test.
    Form7->Close();
}

TEST_F(DebugCollectionTest, FolderThatCannotBeMadeEndsTheCollectionWithoutAnEmptyArchive) {
    start(sensorConfig(350, 29));
    // A plain file named fot makes creating the fot folder fail.
    std::ofstream(folder / "fot") << "a file where the folder would go";
    form->btgetfot->click();
    ASSERT_FALSE(dialogs.texts().empty());
    // rfind with position 0 only matches at the start, so this checks that the dialog begins with
    // "Could not create ".
    EXPECT_EQ(dialogs.texts().back().rfind("Could not create ", 0), 0u);
    // No empty fot.zip is left behind after the failure.
    EXPECT_FALSE(fs::exists(folder / "fot.zip")) << "the reserved name is given back";
    EXPECT_EQ(form->btgetfot->text().toStdString(), msg(175));
    EXPECT_EQ(busy.fl_getfot, 0);
}

TEST_F(DebugCollectionTest, SixtyFourChannelSensorFromFirmware349ReadsItsBufferInsteadOfPasses) {
    sensorsim::Sensor& s = start(sensorConfig(350, 33));
    const std::size_t from = logSize();
    form->btgetfot->click();
    // Firmware 350 on model 33 reads the sensor's buffer once instead of running mode passes.
    EXPECT_EQ(linesWith(from, "Read buffer"), std::vector<std::string>{"s/n  1007 > Read buffer..."});
    EXPECT_TRUE(linesWith(from, " : ok;").empty()) << "no mode pass";
    EXPECT_EQ(s.written().count(static_cast<std::uint16_t>(simReg("d3_modeview", 350, 33))), 0u);
    EXPECT_TRUE(fs::is_directory(sensorFolder(1000 + kAddress, kAddress)));
    // The buffer's file path starts inside this sensor's folder.
    EXPECT_EQ(fot_file->path.rfind(sensorFolder(1000 + kAddress, kAddress).string(), 0), 0u)
        << "the buffer is read there";
}

TEST_F(DebugCollectionTest, SixtyFourChannelSensorWritesOneSnapshotPerBeam) {
    sensorsim::SensorConfig c = sensorConfig(349, 33);
    // The simulated beam buffer fills 5 ms after the request.
    c.beam64.bufferMs = 5;
    sensorsim::Sensor& s = start(c);
    form->cbHiSpd->setChecked(true);
    const std::size_t from = logSize();
    form->btgetfot->click();
    EXPECT_EQ(s.beamBuffers(), 1);
    EXPECT_TRUE(linesWith(from, "Get fot ERROR").empty());
    // A single buffer read yields 64 snapshots, one per beam, and they are reported in one log
    // line as a range.
    EXPECT_EQ(linesWith(from, "R buffer_fot: OK").size(), 1u);
    const fs::path dir = sensorFolder(1000 + kAddress, kAddress);
    EXPECT_EQ(snapshotsIn(dir).size(), 64u);
    EXPECT_EQ(linesWith(from, "ZAP1.FOT..ZAP64.FOT").size(), 1u);
}

TEST_F(DebugCollectionTest, SixtyFourChannelSensorThatNeverFillsItsBufferIsAnError) {
    sensorsim::SensorConfig c = sensorConfig(349, 33);
    // A buffer time of -1 makes the buffer never fill.
    c.beam64.bufferMs = -1;
    start(c);
    const double scale = man_timescale;
    // Shortens the wait for the buffer only around the click, then puts the scale back for the
    // rest of the fixture.
    man_timescale = 0.01;
    const std::size_t from = logSize();
    form->btgetfot->click();
    man_timescale = scale;
    EXPECT_EQ(linesWith(from, "Wait fot timeout").size(), 1u);
    EXPECT_EQ(linesWith(from, "Get fot ERROR"), std::vector<std::string>{"s/n  1007 > Get fot ERROR"});
    // The time-out ends with one error line and no snapshots.
    EXPECT_TRUE(snapshotsIn(sensorFolder(1000 + kAddress, kAddress)).empty());
}

TEST_F(DebugCollectionTest, ANamedPipeInTheFotTreeIsSkippedNotWaitedFor) {
    start(sensorConfig(350, 29));
    fs::create_directories(folder / "fot" / "old");
    const fs::path pipe = folder / "fot" / "old" / "ZAP1.FOT";
    // Creates a FIFO where a stale snapshot would be, inside a folder that is packed with the rest
    // of fot.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Should the packing open the pipe, it would wait there for a writer for good: this one lets
    // it go on and tells.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> waitedOn{false};
    // Every 20 ms until done, the writer tries a non-blocking open for writing. On a FIFO that
    // open fails while no reader has it open, so success means the packer opened the pipe. Opening
    // and closing it also releases a reader blocked in its own open, so the click can still
    // return.
    std::thread writer([&] {
        std::unique_lock lk(m);
        while (!cv.wait_for(lk, std::chrono::milliseconds(20), [&] { return done; })) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) continue;  // nobody reads it
            waitedOn = true;
            ::close(fd);
        }
    });
    const std::size_t from = logSize();
    form->btgetfot->click();
    {
        // done is set under the mutex before notifying, so the wait's predicate sees it and the
        // loop ends.
        std::lock_guard lk(m);
        done = true;
    }
    cv.notify_one();
    writer.join();

    EXPECT_FALSE(waitedOn) << "the packing opened the named pipe";
    // The pipe is logged as skipped by its full path.
    EXPECT_EQ(linesWith(from, "not a regular file"),
              std::vector<std::string>{"zip: skipped, not a regular file: " + pipe.string()});
    const std::set<std::string> entries = archiveEntries(folder / "fot.zip");
    // The pipe is not packed, but the real snapshots are, and one archive is made.
    EXPECT_EQ(entries.count("old/ZAP1.FOT"), 0u);
    const fs::path dir = sensorFolder(1000 + kAddress, kAddress);
    EXPECT_EQ(entries.count(dir.filename().string() + "/ZAP1.FOT"), 1u) << "the snapshots are packed";
    EXPECT_EQ(linesWith(from, "..> ").size(), 1u);
}

// Firmware without num_sl0 (below 70), d3_modeview (below 310) or, for the 64-channel model,
// nch (below 342): what needs them is left out and said so; register 0, the distance, is never
// written in their place.
class OldFirmwareCollection : public DebugCollectionTest {
protected:
    // Starts in mode 4 with archiving off, then checks three things: register 0 is never written,
    // the exact "no such register" lines in order, and the snapshot count.
    void collect(int version, int model, std::size_t snapshots, const std::vector<std::string>& said) {
        sensorsim::SensorConfig cfg = sensorConfig(version, model);
        cfg.modes.reg = 4;  // a mode the common models do not sweep from
        sensorsim::Sensor& s = start(cfg);
        form->cbarcfot->setChecked(false);
        const std::size_t from = logSize();
        form->btgetfot->click();
        EXPECT_EQ(s.written().count(0), 0u) << "register 0 written";
        EXPECT_EQ(linesWith(from, "no such register"), said);
        EXPECT_EQ(snapshotsIn(sensorFolder(1000 + kAddress, kAddress)).size(), snapshots);
        EXPECT_EQ(busy.fl_getfot, 0);
    }
};

TEST_F(OldFirmwareCollection, WithoutNumSl0TheRecordingsGoOn) {
    // Firmware 60 has no num_sl0. Only that step is skipped, and the ten recordings are still
    // made.
    collect(60, 1, 10u, {"num_sl0: no such register in firmware 60, skipped"});
}

TEST_F(OldFirmwareCollection, The64ChannelSensorWithoutNchOrViewModeSweepsNothing) {
    // Firmware 300 on model 33 lacks d3_modeview and nch. Both are reported, and no snapshot is
    // taken.
    collect(300, 33, 0u,
            {"d3_modeview: no such register in firmware 300, skipped",
             "nch: no such register in firmware 300, skipped"});
}

TEST_F(DebugCollectionTest, RefusalsAndWhereTheControlsSit) {
    startProgram();
    form->TStart->stop();
    setUpPage();
    // The collection button and its four option boxes all sit on TabSheet1.
    EXPECT_TRUE(form->TabSheet1->isAncestorOf(form->btgetfot));
    for (QWidget* w : std::initializer_list<QWidget*>{form->cballsensorsfot, form->cblongdistfot,
                                                      form->cbarcfot, form->cbHiSpd})
        EXPECT_TRUE(form->TabSheet1->isAncestorOf(w)) << w->objectName().toStdString();
    EXPECT_EQ(form->btgetfot->text().toStdString(), msg(175));

    // Without a sensor: the collection of one sensor and the series button refuse in the log.
    std::size_t from = logSize();
    form->btgetfot->click();
    form->RxSpeedButton5->click();
    // Without a connected sensor, the two clicks produce only messages 5 and 13, in that order,
    // and nothing is created on disk.
    EXPECT_EQ(logFrom(from), (std::vector<std::string>{msg(5), msg(13)}));
    EXPECT_FALSE(fs::exists(folder / "fot"));
}

TEST_F(DebugCollectionTest, RunningMonitorOrViewModeRefusesTheCollection) {
    start(sensorConfig(350, 29));
    struct Case {
        const char* what;
        std::function<void()> set;
        int message;
    };
    // Each case sets one flag and names the dialog message it expects. Both monitor flags lead to
    // 38, and view mode leads to 42.
    const Case cases[] = {
        {"live monitor", [] { Form7->fl_MonitorOn = true; }, 38},
        {"register monitor", [] { Form7->fl_RegMonitor = true; }, 38},
        {"view mode", [] { fl_viewmode = true; }, 42},
    };
    for (const Case& c : cases) {
        // Labels any failure with the case it came from. The ASSERT inside the loop stops the
        // whole test at the first case with no dialog.
        SCOPED_TRACE(c.what);
        c.set();
        form->btgetfot->click();
        ASSERT_FALSE(dialogs.texts().empty());
        EXPECT_EQ(dialogs.texts().back(), msg(c.message));
        EXPECT_FALSE(fs::exists(folder / "fot"));
        EXPECT_FALSE(fs::exists(folder / "fot.zip"));
        EXPECT_EQ(busy.fl_getfot, 0);
        EXPECT_EQ(form->btgetfot->text().toStdString(), msg(175));
        // Resets all three flags after each case, so the next case is refused only because of its
        // own flag.
        Form7->fl_MonitorOn = Form7->fl_RegMonitor = false;
        fl_viewmode = false;
    }
}

}  // namespace
}  // namespace configtest
