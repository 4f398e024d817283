/*
 * Carries out the test windows' bench steps on the sensor that answers on the link. ConBroadcast
 * searches the row's address and fills the run's sensor identity, which setdir then uses to name
 * the unit's folder and its cmp folder. Later steps (reports, znum.txt) write into that folder, so
 * identification and setdir come before them. The steps cover output current and relays, the
 * Bluetooth name, the application registers, the hardware reset, the memory and clock tests, and
 * the final verdict. Each WindowRow sets how one window behaves in these steps. The Bench's
 * optional callbacks (scrollLog, showVn, showPath, report) are called only when set.
 */
#include "testwindows/bench_steps.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "factory/identify.h"
#include "factory/man_io.h"
#include "factory/selftest.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "platform/textfile.h"
#include "testwindows/man83_signal.h"
#include "testwindows/man_ch_signal.h"

namespace fs = std::filesystem;

namespace testwin {

namespace {
// The test windows name their searches to the link with this.
constexpr int kWhoTestWindow = 61;
// Serial numbers up to this one are marked PRELIMINARY and skip the firmware checks.
constexpr std::uint16_t kLastPreliminaryNumber = 500;
// Bits of the fl_status word: 0x200 reports the thermal sensor, 0x100 the inclinometer.
constexpr std::uint16_t kThermalFault = 0x200, kInclinometerFault = 0x100;
// A tracking count above this lost the PLL.
constexpr std::uint16_t kHighestSled = 10;
// A firmware's dev word below this was built for another sensor.
constexpr std::uint16_t kOwnFirmwareDev = 3;
// The hardware reset is given without waiting long for a sensor that restarts.
constexpr int kResetAttempts = 3;
// The clock test's result is ready within this after the command.
constexpr int kClockWaitMs = 3000;
// The M-RAM test is polled this often while it runs.
constexpr int kMramPollMs = 100;
constexpr std::uint16_t kMramBusy = 0xFFFF;

// Texts for the RTC's error word, passed to clockErrorTexts together with the word.
const std::vector<std::string> kClockBitTexts = {" secconds fail;", " minutes fail;", " hours fail;",
                                                 " days fail;",     " months fail;",  " years fail;"};

bool dirExists(const std::string& dir) {
    std::error_code ec;
    // The error_code form keeps a file system error from throwing; such an error reads as no
    // folder.
    return fs::is_directory(platform::resolveCaseInsensitive(dir), ec);
}

bool makeDir(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Success is judged by checking again afterwards, so a folder that already existed also
    // counts.
    return dirExists(dir);
}

std::string modelFolder(const Bench& b) {
    // The row decides whether the model folder is the device table's name or mdl_dir's name for
    // the model.
    return b.row.ident.folderFromDeviceTable ? getdevname(b.run.id.sens_tip) : mdl_dir(b.run.id.sens_tip);
}
}  // namespace

// Per-window rows with identification flags first. The man ch row uses serial-number folders,
// always reports identification and zeroes an unread VN. The 83fch row logs short lines, accepts
// only its own model and skips the read-back.
const WindowRow kMan3dRow = {{}, kMan3dControls, kMan3dMram, &kMan3dConf, kWaitDots, true, factory::kitMan3d};
const WindowRow kManChRow = {
    {.folderFromDeviceTable = true, .serialFolder = true, .alwaysReport = true, .unreadVnIsZero = true},
    kManChControls,
    kManChFram,
    &kManChConf,
    kWaitDots,
    true,
    factory::kitManCh,
    manChSignalTest,
    true,
    false,
    false,
    {.classicFrom = 329,
     .classicHint = "Use vbp.329.4 or higher",
     .btNameWithZnum = false,
     .sbpLines = false,
     .inclFolderRaised = true,
     .infoReadsVn = false,
     .climatic3dArgument = false,
     .fieldsTakenAtTest = true}};
const WindowRow kMan83fchRow = {
    {.folderFromDeviceTable = true, .shortLines = true, .ownModel = devmodel::k83fch, .readBack = false},
    kMan83fchControls,
    kMan3dMram,
    &kMan83fchConf,
    kWaitDots,
    false,
    factory::kitMan83fch,
    man83fchSignalTest,
    false,
    true,
    true};

std::vector<std::string> identStatusLines(const IdentLinesInput& in) {
    std::vector<std::string> v;
    v.push_back(
        platform::Format("%s> Modbus=%d; S/N=%d; ID=%d;", in.time, in.address, in.id.sens_zn, in.id.sens_vn));
    v.push_back(
        platform::Format("%s;", in.deviceTableName ? getdevname(in.id.sens_tip) : mdl_dir(in.id.sens_tip)) +
        (in.id.sens_zn <= kLastPreliminaryNumber ? " PRELIMINARY;" : ""));
    // A status of 0x300 adds both error lines. An unread status or tracking count adds nothing.
    if (in.status && (*in.status & kThermalFault)) v.push_back("ERROR: Thermal sensor does not work;");
    if (in.status && (*in.status & kInclinometerFault)) v.push_back("ERROR: Inclinometer does not work;");
    // A tracking count of 11 or more is reported as a lost PLL. A count of 10 is still accepted.
    if (in.sled && *in.sled > kHighestSled)
        v.push_back(platform::Format("ERROR: PLL loose of control = %d;", *in.sled));
    return v;
}

bool ConBroadcast(Bench& b, bool readvn, bool report) {
    factory::Station& st = b.st;
    SensorIdentity& id = b.run.id;
    id.fl_wrongfw = false;
    int failures = 0;
    // Nothing is searched while the monitor shows a FOT view or when there is no link.
    if (st.monitor().fl_FotView() || !dev_link) return false;
    // The address of the sensor connected before this search, kept so a failed search can
    // reconnect to it. 0 means none.
    const int previous = dev_link->t_connect > 1 ? dev_link->nd0 : 0;
    manio::search(ncom_sel, b.row.ident.address, kWhoTestWindow);
    if (b.scrollLog) b.scrollLog();
    if (dev_link->t_connect < 2) {
        st.log("Nobody online.");
        // Reconnects the earlier sensor so a failed search does not leave the link without one.
        if (previous != 0) manio::search(ncom_sel, previous, kWhoTestWindow);
        return false;
    }
    // Every read failure below logs the error, restores the earlier sensor and makes the whole
    // identification fail.
    const auto readError = [&] {
        st.log("communication error");
        if (previous != 0) manio::search(dev_link->ncom0, previous, kWhoTestWindow);
        return false;
    };
    std::uint16_t tip = 0;
    if (!readRegister(regmap::znum, id.sens_zn, manio::kMapped) ||
        !readRegister(regmap::tip, tip, manio::kMapped))
        return readError();
    id.sens_tipw = tip;
    // The whole type word is kept, and its low byte is the model code used for folder and device
    // names.
    id.sens_tip = tip & 0xFF;
    if (readvn) {
        id.sens_vn = 0;
        if (!readRegister(regmap::vnum, id.sens_vn, manio::kMapped)) return readError();
        // VN is reset before the read so a failed read does not leave the last unit's number.
        if (b.showVn) b.showVn(id.sens_vn);
    } else if (b.row.ident.unreadVnIsZero) {
        id.sens_vn = 0;
    }
    if (b.row.ident.shortLines) {
        st.log(platform::Format("ZN %d; VN %d; %s", id.sens_zn, id.sens_vn, getdevname(id.sens_tip)));
        if (id.sens_tip != b.row.ident.ownModel) st.log("Model not supported");
        // Short-line rows finish here as found even when the model is not supported. Only the log
        // line tells the two cases apart.
        return true;
    }
    // Without a report, identification ends once the numbers and model are read.
    if (!report && !b.row.ident.alwaysReport) return true;
    IdentLinesInput in{nowText(),    dev_link->nd0, id,
                       std::nullopt, std::nullopt,  b.row.ident.folderFromDeviceTable};
    std::uint16_t v = 0;
    // Status and tracking count are optional: each is added to the lines only when its read
    // succeeds.
    if (readRegister(regmap::fl_status, v, manio::kMapped)) in.status = v;
    if (readRegister(regmap::sled, v, manio::kMapped)) in.sled = v;
    for (const std::string& line : identStatusLines(in)) st.log(line);
    // The firmware is checked only for numbers above the preliminary range.
    if (id.sens_zn > kLastPreliminaryNumber) {
        std::uint16_t dev = 0, swc = 0;
        // An unread firmware word is no proof the firmware is the sensor's own.
        if (!readRegister(regmap::dev, dev, manio::kMapped)) return readError();
        if (dev < kOwnFirmwareDev) {
            ++failures;
            id.fl_wrongfw = true;
            st.log("");
            st.log("ERROR: This firmware intended for another sensor!");
            st.log("Please reflash the body with its own firmware.");
        }
        if (!readRegister(regmap::fl_swc, swc, manio::kMapped)) return readError();
        if (swc != 0) {
            ++failures;
            st.log("ERROR: Reserve program switch is ON;");
        }
    }
    // Failures are counted instead of returned at once, so both firmware errors are logged before
    // the false result.
    return failures == 0;
}

namespace {
// The unit's folder named by its serial number, its snapshots and reports in it.
int serialSetdir(Bench& b) {
    TestRunState& r = b.run;
    const std::string dir = platform::Format("%s/%d", r.workdir, r.id.sens_zn);
    // A folder of its own: never one at the root of the file system, nor the last unit's.
    if (r.workdir.empty()) {
        r.sensdir.clear();
        r.cmpdir.clear();
        platform::showMessage("Could not create " + dir);
        return 1;
    }
    r.sensdir = dir;
    r.cmpdir = r.sensdir;
    if (!dirExists(r.sensdir) && !makeDir(r.sensdir))
        throw std::runtime_error("Could not create " + r.sensdir);
    // The monitor's snapshot file, if there is one, is pointed at the unit's folder.
    if (TFotFile* f = b.st.monitor().snapshot()) f->SetPath(r.sensdir);
    if (b.showPath) b.showPath(r.sensdir);
    return 0;
}
}  // namespace

// Returns 0 when the folders are ready, 1 when a folder could not be made or had no work folder,
// and 2 when the user declined to rewrite an existing folder.
int setdir(Bench& b, bool ask) {
    if (b.row.ident.serialFolder) return serialSetdir(b);
    TestRunState& r = b.run;
    // The path is workdir/<model folder>/<VN>, with the cmp folder under it. For example, VN 1234
    // gives ".../1234/cmp".
    r.sensdir = platform::Format("%s/%s/%d", r.workdir, modelFolder(b), r.id.sens_vn);
    r.cmpdir = r.sensdir + "/cmp";
    if (!dirExists(r.sensdir)) {
        if (!makeDir(r.sensdir)) {
            platform::showMessage("Could not create " + r.sensdir);
            return 1;
        }
        // A new folder sets fl_rewrite, so later calls with ask do not ask about it again.
        r.fl_rewrite = true;
    } else if (ask && !r.fl_rewrite) {
        // The question asks whether to rewrite the contents of the existing VN folder. A yes is
        // remembered in fl_rewrite.
        r.fl_rewrite = platform::askYesNo(
            platform::Format("Папка для VNum=%d, существует,\r\nПереписать содержимое?", r.id.sens_vn));
        if (!r.fl_rewrite) return 2;
    }
    if (!dirExists(r.cmpdir) && !makeDir(r.cmpdir)) {
        platform::showMessage("Could not create " + r.cmpdir);
        return 1;
    }
    if (TFotFile* f = b.st.monitor().snapshot()) f->SetPath(r.cmpdir);
    if (b.showPath) b.showPath(r.sensdir);
    return 0;
}

int getapp(Bench& b) {
    // Both words go into the sensor identity, and either failed read makes the step return 1.
    if (!readRegister(regmap::soft_conf, b.run.id.sens_softconf, manio::kMapped) ||
        !readRegister(regmap::reg, b.run.id.sens_reg, manio::kMapped)) {
        b.st.log("Communication error;");
        return 1;
    }
    return 0;
}

void setcur(Bench& b, std::uint16_t value) {
    // The sensor is identified, VN included, before the current is set; a failure is taken as more
    // than one sensor on the line.
    if (!ConBroadcast(b, true, false)) {
        b.st.log("Please check that only one sensor has connected.");
        return;
    }
    writeCurrent(b, value);
}

void writeCurrent(Bench& b, std::uint16_t value) {
    if (!writeRegister(regmap::set_current, value, manio::kMapped)) {
        b.st.log("Communication error.");
        return;
    }
    // The value is in thousandths of a milliampere, so 4000 is logged as 4.000 mA. A value of 0
    // makes the output follow the readings.
    b.st.log(value != 0 ? platform::Format("Output current = %5.3f mA;", value / 1000.0)
                        : std::string("Output current = readings;"));
}

void setrele(Bench& b, int index, bool on) {
    if (!ConBroadcast(b, true, false)) {
        b.st.log("Please check that only one sensor has connected.");
        return;
    }
    // The relay mode is set to 0 before either relay is switched; if that write fails, the relay
    // is left alone.
    if (!writeRegister(regmap::rele_mode, 0, manio::kMapped)) {
        b.st.log("Communication error.");
        return;
    }
    // Index 1 selects rele1 and any other index selects rele0. The log numbers them from 1, and a
    // failed switch writes no line.
    if (writeRegister(index == 1 ? regmap::rele1 : regmap::rele0, on ? 1 : 0, manio::kMapped))
        b.st.log(platform::Format("Rele #%d is switched %s", index + 1, on ? "on" : "off"));
}

std::optional<std::array<bool, 2>> getrele(Bench& b) {
    std::uint16_t r0 = 0, r1 = 0;
    if (!readRegister(regmap::rele0, r0, manio::kMapped) ||
        !readRegister(regmap::rele1, r1, manio::kMapped)) {
        b.st.log("Communication error;");
        return std::nullopt;
    }
    // Each relay reads as on when its register is not zero. A failure of either read returns
    // nothing.
    return std::array<bool, 2>{r0 != 0, r1 != 0};
}

void addrep(Bench& b, const std::string& line, int n) {
    // A window's own report callback takes the line instead of the report file in cmpdir.
    if (b.report) {
        b.report(line);
        return;
    }
    b.st.rep_add(b.run.cmpdir, line, n, b.row.kit().reportName);
}

factory::BTNameOptions btNameRow(std::uint16_t zn, const StepsRow& steps,
                                 std::function<void(const std::string&)> report) {
    factory::BTNameOptions o;
    // The same first Classic version is used for both kinds of sensor.
    o.classicFrom = o.classicFrom3d = steps.classicFrom;
    o.nameOk = platform::Format("Set Bluetooth module name: KAV-%d OK", zn);
    o.classicHint = steps.classicHint;
    o.classicCheck = "Check vbp.329.4 or higher";
    o.skipModelsWithoutBluetooth = false;
    o.toLog = true;
    // Every report line gets the current time in front of it.
    o.report = [report](const std::string& line) { report(nowText() + "> " + line); };
    return o;
}

bool setbtname(Bench& b) {
    if (!ConBroadcast(b, true, false)) return false;
    // A name that failed stays a failure, whatever the Classic mode came to.
    return factory::SetBTName(b.st, btNameRow(b.run.id.sens_zn, b.row.steps,
                                              [&b](const std::string& l) { addrep(b, l); })) == 0;
}

bool writeZnumFile(const std::string& folder, std::uint16_t zn) {
    // A folder that cannot be made throws, while a failed file write returns false.
    if (!dirExists(folder) && !makeDir(folder))
        throw std::runtime_error("Could not create \"" + folder + "\"");
    const std::string line = platform::Format("%s > ZNUM = %d;", nowText(), zn);
    return platform::writeTextLines(fs::path(folder) / "znum.txt", {line});
}

bool writeznum(Bench& b) {
    // Declining to rewrite the folder (result 2) ends the step as false, without a file.
    if (setdir(b, true) != 0) return false;
    return writeZnumFile(b.run.cmpdir, b.run.id.sens_zn);
}

int setapp(Bench& b, std::uint16_t arg, std::uint16_t app) {
    return factory::SetSoftConfReg(b.st, arg, app);
}

void hardwareReset(Bench& b) {
    // The reset is sent without waiting for an answer, since the sensor restarts.
    sensorCommand(sensorcmd::kPowerReset, std::nullopt, nullptr, CommandOptions::sendAndGo(kResetAttempts));
    b.st.log("Power reset done");
}

std::string mramReportLine(const std::vector<std::uint16_t>& values, int passes) {
    std::string line = "> M-RAM ";
    int passed = 0;
    for (std::uint16_t v : values) passed += factory::mramPassed(v) ? 1 : 0;
    // The error text comes from the last value only. The count uses the configured passes, so 1
    // passed value of 2 read with 3 passes gives "1 from 3 is OK".
    if (!values.empty() && !factory::mramPassed(values.back()))
        line += "ERROR: " + factory::clockErrorTexts(values.back(), factory::kMramTexts);
    return line + platform::Format(" %d from %d is OK", passed, passes);
}

std::string rtcReportLine(std::uint16_t value) {
    // A value of 0 means every clock field passed.
    return "> RTC " +
           (value == 0 ? std::string("OK;") : "ERROR: " + factory::clockErrorTexts(value, kClockBitTexts));
}

namespace {
factory::RtcOptions oneShotTest() {
    return {.argument = std::nullopt,
            .rounds = 1,
            .waitMs = kClockWaitMs,
            .showWaiting = true,
            .keepFile = false};
}
}  // namespace

bool mramtest(Bench& b) {
    // One-shot rows run the memory test through the clock test routine with the memory test
    // command, named F-RAM.
    if (b.row.mram.oneShot) {
        factory::RtcOptions o = oneShotTest();
        o.command = sensorcmd::kMramTest;
        o.name = "F-RAM";
        o.bitTexts = factory::kMramTexts;
        const factory::TestOutcome out = factory::RTCTest(b.st, o);
        if (out.line.empty()) return false;
        addrep(b, out.line);
        return out.passed;
    }
    b.st.log("MRAM Test");
    b.st.logwait(true);
    const factory::MramOutcome out =
        factory::MRAMTest(b.st, {.passes = b.row.mram.passes,
                                 .keepFiles = false,
                                 .pollMs = kMramPollMs,
                                 .readFirst = true,
                                 .stopBetweenPasses = b.row.mram.stopBetweenPasses,
                                 .linePerPass = false});
    b.st.logwait(false);
    // A pass that could not be given or read was logged as a communication error.
    if (out.values.empty() || (!out.reached && !b.row.mram.stopBetweenPasses)) return false;
    const std::string line = nowText() + mramReportLine(out.values, b.row.mram.passes);
    b.st.log(line);
    addrep(b, line);
    // Success needs every pass reached and passed.
    return out.reached && out.passed() == b.row.mram.passes;
}

bool rtctest(Bench& b) {
    b.st.log("RTC test");
    factory::RtcOptions o = oneShotTest();
    o.bitTexts = kClockBitTexts;
    const factory::TestOutcome out = factory::RTCTest(b.st, o);
    if (out.line.empty()) return false;
    addrep(b, out.line);
    return out.passed;
}

FinishSignal finishSignal(int rez_code, bool everyStepPassed) {
    // The OK signal needs both a zero result code and every step passed; anything else is a
    // failure.
    if (rez_code == 0 && everyStepPassed) return {"FINISH - OK", "done.mp3"};
    return {"FINISH - FAIL", "fail.mp3"};
}

void finish(Bench& b, bool everyStepPassed) {
    b.run.fl_mp = false;
    const FinishSignal s = finishSignal(b.run.rez_code, everyStepPassed);
    b.st.log(s.line);
    // fl_mp ends true only when the row plays a sound and playback starts; the sound file is
    // looked for beside the program.
    if (b.row.finishSound) b.run.fl_mp = platform::playSound(platform::executableDir() / s.sound);
    // Clearing fl_doall ends the run of all steps.
    b.run.fl_doall = false;
}

}  // namespace testwin
