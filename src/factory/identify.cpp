/*
 * Connects to a sensor on the bus, gives it its numbers and names, and writes its DEV values.
 * ConBroadcast searches an address and reads the sensor's VNum and type into the station's run
 * state. It then sets the DEV sets in st.tables for that model and clears the limit distance.
 * SetZNum and SetBTName call it first. SetVnum sweeps the bus and renumbers each sensor that
 * answers, from a prefix and its address. The DEV steps write through the reg_w switch and save
 * with sbp; raiseDev and the two restore functions pick the DEV set by man_tip.
 */
#include "factory/identify.h"

#include <algorithm>

#include "factory/bus.h"
#include "factory/man_tables.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"

// Address 5 with prefix 12 gives "12" + "05" = 1205; prefix 0 adds no digits, so address 7 gives
// 7. The number is narrowed to 16 bits before it is returned.
std::uint32_t vnumFor(std::uint16_t prefix, int address) {
    std::string digits = address < 10 ? "0" + std::to_string(address) : std::to_string(address);
    const std::string s = (prefix == 0 ? std::string() : std::to_string(prefix)) + digits;
    return static_cast<std::uint16_t>(std::stoul(s));
}

namespace factory {

namespace {

using sensorcmd::kDone;
// The sensor has its answer to the identity commands ready within this.
constexpr int kCommandWaitMs = 500;
// The soft-configuration command's answer wait in SetSoftConfReg.
constexpr int kSoftConfWaitMs = 1000;
// The REG switch settles within this before the next write.
constexpr int kRegSettleMs = 500;
// The pause after setsclk or setdev switches reg_w, before the value write.
constexpr int kDevRegSettleMs = 300;
// The pause in restoreDev between its reg_w write and its dev write.
constexpr int kRestoreRegSettleMs = 200;
// A renumbered sensor is back on the line within this after its restart.
constexpr int kRenumberRestartMs = 1000;
// SetVnum's bound: the prefix and a three-digit address fit one register.
constexpr int kHighestPrefix = 65;
// The link's attempts at a single address once the numbering is done.
constexpr int kSingleSearchAttempts = 10;

// Gives a command and reads its result after the wait; false when any access failed.
bool command(std::uint16_t code, std::uint16_t arg, std::uint16_t& result, int waitMs = kCommandWaitMs) {
    // result takes the answer's value even when the access failed, so callers check the return
    // first.
    const CommandResult r = sensorCommand(code, arg, manio::manWait(waitMs));
    result = r.value;
    return r.ok();
}

// Port 0 means the port currently selected in ncom_sel.
int comOf(int com) {
    return com != 0 ? com : ncom_sel;
}

// The DEV of REG 2 (all five for the 3D model) follows the model in every set.
void devSetsFor(Tables& t, int model) {
    // Only element 1 (REG 2) changes for most models, and the other elements keep their values;
    // the 3D model gets 960 in all five. Example: a wide-NSP model leaves adev, adev2 and adev_def
    // each with 4000 at index 1.
    for (auto* set : {&t.adev, &t.adev2, &t.adev_def}) {
        if (devmodel::among(devmodel::kWideNsp, model)) {
            (*set)[1] = 4000;
        } else if (model == devmodel::k3d) {
            set->fill(960);
        } else {
            (*set)[1] = 2000;
        }
    }
}

}  // namespace

// The photo-view monitor being active blocks any connection.
bool ConBroadcast(Station& st, const ConBroadcastOptions& o) {
    if (st.monitor().fl_FotView()) return false;
    if (!dev_link) {
        st.log("Nobody online.");
        return false;
    }
    // The sensor to return to on failure: the caller's fallback address, else the sensor connected
    // now (t_connect >= 2), else none.
    const int previous = o.fallbackAddress != 0     ? o.fallbackAddress
                         : dev_link->t_connect >= 2 ? dev_link->nd0
                                                    : 0;
    const auto reconnectPrevious = [&] {
        if (previous != 0) manio::search(dev_link->ncom0, previous, o.who);
    };
    // t_connect of 2 or more after the search means a sensor answered.
    manio::search(comOf(o.com), o.address, o.who);
    if (o.searched) o.searched();
    if (dev_link->t_connect < 2) {
        st.log("Nobody online.");
        reconnectPrevious();
        return false;
    }
    if (o.crcCheck && dev_link->fl_nohartfsk == 0) o.crcCheck();
    std::uint16_t vn = 0, tip = 0;
    // A failed read of either register ends the attempt and reconnects the previous sensor.
    if (!readRegister(regmap::vnum, vn, manio::kMapped) || !readRegister(regmap::tip, tip, manio::kMapped)) {
        st.log(o.readError);
        reconnectPrevious();
        return false;
    }
    RunState& run = st.run;
    run.man_vnum = vn;
    run.man_tipword = tip;
    // Only the low byte of the type word names the model; the whole word stays in man_tipword.
    run.man_tip = tip & 0xFF;
    // A model outside the caller's list fails without reconnecting the previous sensor, leaving
    // the new one connected.
    if (!o.models.empty() && std::find(o.models.begin(), o.models.end(), run.man_tip) == o.models.end()) {
        st.log("");
        return false;
    }
    devSetsFor(st.tables, run.man_tip);
    // A type the device-model table does not hold has no row.
    const std::string model = st.modelFolder(run.man_tip);
    const int row = model.empty() ? -1 : getdevindexbycode(run.man_tip);
    if (o.identified) o.identified(row);
    // man_tip is set again from the read word after the callback, so lim_dist_off sees the type
    // the sensor reported.
    run.man_tip = tip & 0xFF;
    lim_dist_off(st);
    std::uint16_t swc = 0;
    // A failed fl_swc read is only logged; the connection still counts as made.
    if (!readRegister(regmap::fl_swc, swc, manio::kMapped)) {
        st.log("R fl_swc: ERROR");
    } else {
        st.log(platform::Format("ND=%d; Vnum=%d; Tip=%s; SWC=%d;", dev_link->nd0, run.man_vnum, model, swc));
    }
    return true;
}

void lim_dist_off(Station& st) {
    // Only firmware 335 and later has the register, and the 3D model is never touched.
    if (!dev_link || dev_link->VerBP < 335 || st.run.man_tip == devmodel::k3d) return;
    std::uint16_t v = 0;
    if (!readRegister(regmap::fl_lim_dist, v, manio::kMapped)) {
        st.log("Communication error");
        return;
    }
    // An already zero distance needs no write and no save.
    if (v == 0) return;
    if (!writeRegister(regmap::fl_lim_dist, 0, manio::kMapped)) {
        st.log("Communication error");
        return;
    }
    // sbp returns 0 when the save succeeded.
    if (st.sbp() == 0) {
        st.log(nowText() + "> W fl_lim_dist,0 ok");
    } else {
        st.log("W fl_lim_dist,0: save failed");
    }
}

namespace {

// The addresses of the bus that answer a search of their own.
std::vector<int> answeringAddresses(int com) {
    // The sweep's hits are searched again one by one, and only those that connect are kept. The
    // link ends on the last address searched.
    const std::vector<int> found = sweepBus(com, false, manio::kHighestAddress, manio::kWhoProduction);
    std::vector<int> answering;
    for (int nd : found) {
        manio::search(dev_link->ncom0, nd, manio::kWhoProduction);
        if (dev_link->t_connect >= 2) answering.push_back(nd);
    }
    return answering;
}

// Gives the sensor at nd its number by the rule: false when it could not be read or renumbered.
bool numberOne(Station& st, int nd, bool vn500) {
    manio::search(dev_link->ncom0, nd, manio::kWhoProduction);
    if (dev_link->t_connect < 2) return false;
    std::uint16_t vn = 0;
    if (!readRegister(regmap::vnum, vn, manio::kMapped)) {
        st.log("read Vn err");
        return false;
    }
    st.log(platform::Format("nd=%d; Vn=%d", nd, vn));
    // Prefix 3 and address 12 give 312.
    const auto wanted = static_cast<std::uint16_t>(vnumFor(st.run.man_vnpref, nd));
    // With vn500 only sensors still holding 500 are renumbered, and any other number counts as
    // done.
    if (wanted == vn || (vn500 && vn != 500)) return true;
    // The sensor is restarted and searched again before the VNum write.
    restartSensor(manio::kAttempts);
    st.pause(kRenumberRestartMs);
    manio::search(dev_link->ncom0, nd, manio::kWhoProduction);
    if (dev_link->t_connect < 2 || !writeRegister(regmap::vnum, wanted, manio::kMapped)) {
        st.log("write Vn err");
        return false;
    }
    st.log(platform::Format("nd=%d; write Vn =%d", nd, wanted));
    if (st.sbp() != 0) {
        st.log(platform::Format("nd=%d; save failed", nd));
        return false;
    }
    return true;
}

}  // namespace

StepResult SetVnum(Station& st, const VnumOptions& o) {
    // Text that is not a number counts as prefix 0.
    const std::int32_t prefix = platform::StrToIntDef(o.prefix, 0);
    if (prefix < 0 || prefix > kHighestPrefix) {
        st.log("Vnum prefix must be in 0..65");
        return StepResult::Failed;
    }
    // The prefix is stored before the link check, so a failed run still leaves it in man_vnpref.
    st.run.man_vnpref = static_cast<std::uint16_t>(prefix);
    st.log("Searching...");
    if (!dev_link) return StepResult::Failed;
    const std::vector<int> answering = answeringAddresses(comOf(o.com));
    if (answering.empty()) return StepResult::Failed;
    bool allDone = true;
    for (std::size_t i = 0; i < answering.size(); ++i) {
        // Progress is in tenths of a percent: with four sensors it steps 0, 250, 500, 750.
        st.progress(static_cast<int>(platform::Round(static_cast<double>(i) * 1000 / answering.size())));
        // A stop is checked before each sensor; sensors already renumbered keep their new numbers.
        if (st.stopped()) {
            st.log("Aborted by user.");
            st.progress(0);
            return StepResult::Stopped;
        }
        // A failed sensor does not end the run; it only makes the result Failed.
        if (!numberOne(st, answering[i], o.vn500)) allDone = false;
    }
    // Single-address searches get ten attempts again after the sweep.
    dev_link->ncon = kSingleSearchAttempts;
    st.progress(0);
    return allDone ? StepResult::Done : StepResult::Failed;
}

StepResult SetZNum(Station& st, const ZNumOptions& o) {
    std::int32_t n = -1;
    const auto clear = [&o] {
        if (o.clearField) o.clearField();
    };
    // One register holds the number.
    if (!platform::TryStrToInt(o.typed, n) || n < 0 || n > 65535) {
        st.memo("Недопустимый заводской номер");
        clear();
        return StepResult::Failed;
    }
    // A failed connection returns without clearing the typed field.
    if (!ConBroadcast(st, o.connect)) {
        st.memo("");
        return StepResult::Failed;
    }
    std::uint16_t r = 0;
    StepResult result = StepResult::Failed;
    // Success needs both a working access and the answer kDone.
    if (command(sensorcmd::kSetFactoryNumber, static_cast<std::uint16_t>(n), r) && r == kDone) {
        // The removal message depends on the exact text "0", not on the parsed value.
        st.memo(o.typed == "0" ? "ZNUM удалён" : "Установлен ZNUM = " + o.typed);
        // The sensor restarts after a successful set.
        restartSensor(manio::kAttempts);
        result = StepResult::Done;
    } else {
        st.memo("Не удалось установить ZNUM");
    }
    clear();
    st.memo("");
    return result;
}

int SetBTName(Station& st, const BTNameOptions& o) {
    // The model check uses man_tip from the last identified sensor, before any new connection.
    if (o.skipModelsWithoutBluetooth && devmodel::among(devmodel::kWithoutBluetooth, st.run.man_tip))
        return 0;
    // No sensor to name is no success.
    if (!dev_link || ((o.alwaysIdentify || dev_link->t_connect < 2) && !ConBroadcast(st, o.connect)))
        return 1;
    // out sends to the log or the memo; ok also passes the line to the report callback.
    const auto out = [&](const std::string& line) { o.toLog ? st.log(line) : st.memo(line); };
    const auto ok = [&](const std::string& line) {
        out(line);
        if (o.report) o.report(line);
    };
    int result = 0;
    std::uint16_t r = 0;
    if (command(sensorcmd::kSetBluetoothName, 0, r, o.waitMs) && r == kDone) {
        // The success line reaches the report only when reportName is set.
        o.reportName ? ok(o.nameOk) : out(o.nameOk);
    } else {
        out(o.nameError);
        result = 1;
        // With nameErrorEnds a failed name skips the Classic step, and the result is 1.
        if (o.nameErrorEnds) return result;
    }
    if (!o.classic) return result;
    const int ver = dev_link->VerBP;
    // Firmware below classicFrom is refused unless it is the 3D model at classicFrom3d or later. A
    // refusal only prints the hint and does not change the result.
    if (ver < o.classicFrom && !(st.run.man_tip == devmodel::k3d && ver >= o.classicFrom3d)) {
        out(platform::Format("%d firmware may not set BT Classic mode", ver));
        out(o.classicHint);
    } else if (command(sensorcmd::kBluetoothClassic, 0, r, o.waitMs) && r == kDone) {
        ok(o.classicOk);
    } else {
        out("ERROR seting Bluetooth Classic mode");
        out(o.classicCheck);
        // Results add up: 1 for the name, 2 for Classic, so 3 means both failed.
        result += 2;
    }
    return result;
}

int SetSoftConfReg(Station& st, std::uint16_t sc, std::uint16_t reg) {
    // polls = 0 is passed with the command, and the wait is kSoftConfWaitMs.
    if (!sensorCommand(sensorcmd::kSoftConf, sc, manio::manWait(kSoftConfWaitMs), {.polls = 0}).ok()) {
        st.log("Communication error;");
        return 1;
    }
    // A reg of 0 leaves the REG switch as it is.
    if (reg != 0) {
        if (!writeRegister(regmap::reg_w, reg, manio::kMapped)) {
            st.log("Communication error;");
            return 1;
        }
        st.pause(kRegSettleMs);
    }
    return 0;
}

// Raised DEV

int setsclk(Station& st, std::uint16_t sclk) {
    // The REG switch is set to 3 before the sclk write, whatever REG was active.
    if (!writeRegister(regmap::reg_w, 3, manio::kMapped)) {
        st.memo(platform::Format("ERR setsclk w reg ,%d", 3));
        return 1;
    }
    st.pause(kDevRegSettleMs);
    if (!writeRegister(regmap::sclk, sclk, manio::kMapped)) {
        st.memo(platform::Format("ERR w sclk,%d", sclk));
        return 1;
    }
    if (st.sbp() != 0) {
        st.memo(platform::Format("ERR sbp > sclk,%d", sclk));
        return 1;
    }
    st.memo(platform::Format("W sclk,%d : OK", sclk));
    return 0;
}

int setdev(Station& st, const std::vector<std::uint16_t>& values) {
    // At least four values are needed; index 0 is REG 1, and 1 to 3 are REG 2 to REG 4.
    if (values.size() < 4) return 1;
    bool written = false;
    // A zero value leaves that REG's DEV unwritten.
    if (values[0] != 0) {
        if (!writeRegister(regmap::reg_w, 1, manio::kMapped)) {
            st.memo(platform::Format("ERR setdev w reg,%d", 1));
            return 1;
        }
        st.pause(kDevRegSettleMs);
        // REG 1's DEV goes through dev_alt after switching reg_w to 1; the others go straight to
        // their records.
        if (!writeRegister(regmap::dev_alt, values[0], manio::kMapped)) {
            st.memo(platform::Format("ERR setdev R1 w Dev,%d", values[0]));
            return 1;
        }
        written = true;
    }
    for (int r = 2; r <= 4; ++r) {
        if (values[r - 1] == 0) continue;
        // The DEV word of REG r's parameter record.
        const int reg = regmap::regtab != 0 ? regmap::regtab + (r - 1) * 31 + 3 : 0;
        if (!writeRegister(reg, values[r - 1], manio::kMapped)) {
            st.memo(platform::Format("ERR setdev r%d w %d,%d", r, reg, values[r - 1]));
            return 1;
        }
        written = true;
    }
    // The save runs only when a write happened.
    if (written && st.sbp() != 0) {
        st.memo("ERR setdev sbp fail");
        return 1;
    }
    // man_devraised is set when any of the four passed values differs from the default set,
    // including zeros that were not written.
    st.run.man_devraised = false;
    for (int i = 0; i < 4; ++i)
        if (values[i] != st.tables.adev_def[i]) st.run.man_devraised = true;
    st.memo(platform::Format("ND%d DEV %d %d %d %d > ok", dev_link ? dev_link->nd0 : 0, values[0], values[1],
                             values[2], values[3]));
    return 0;
}

// The set's fifth value is dropped.
std::vector<std::uint16_t> devValues(const std::array<std::uint16_t, 5>& set) {
    return {set[0], set[1], set[2], set[3]};
}

void restoreDevDefaults(Station& st) {
    // Models with a second raised set first get sclk 3 back; its result is not checked.
    if (devmodel::among(devmodel::kSecondRaisedSet, st.run.man_tip)) setsclk(st, 3);
    if (setdev(st, devValues(st.tables.adev_def)) != 0)
        st.log("DEV restore failed: the sensor may keep a raised DEV");
}

bool raiseDev(Station& st, bool ghz) {
    // Without the GHz option no DEV is raised.
    if (!ghz) return true;
    int rc = 0;
    if (devmodel::among(devmodel::kSecondRaisedSet, st.run.man_tip)) {
        // These models raise with sclk 2 and the adev2 set; the 3D model keeps its DEV.
        setsclk(st, 2);
        rc = setdev(st, devValues(st.tables.adev2));
    } else if (st.run.man_tip == devmodel::k3d) {
        return true;
    } else {
        rc = setdev(st, devValues(st.tables.adev));
    }
    // A failed DEV write leaves the choice to the operator, and the answer becomes the result.
    if (rc > 0)
        return platform::askYesNo("Warning! Ошибка при установке повышенной Dev, продолжить с Dev = 960 ?");
    return true;
}

bool AfterFot(Station& st) {
    // The writes run in this order and stop at the first failure. NSP is 1000 for wide-NSP models
    // and 500 for the rest.
    const std::pair<int, std::uint16_t> writes[] = {
        {regmap::NSP,
         static_cast<std::uint16_t>(devmodel::among(devmodel::kWideNsp, st.run.man_tip) ? 1000 : 500)},
        {regmap::n0_mbuf, 0},
        {regmap::nmax_w, 500},
        {regmap::N0_w, 3}};
    for (const auto& [reg, value] : writes) {
        if (!writeRegister(reg, value, manio::kMapped)) {
            st.log(platform::Format("AfterFot: w %d,%d error", reg, value));
            return false;
        }
    }
    // Only the ko30 position also gets MashMBuf set, through the queued access.
    if (st.run.man_pos != "ko30") return true;
    const bool written = writeRegister(regmap::mash_mbuf, 1, manio::kQueued);
    st.log(written ? "MashMBuf = 1;" : "Communication ERROR");
    return written;
}

bool restoreDev(Station& st) {
    const int model = st.run.man_tip;
    // The model must be valid before it indexes man_workur.
    if (!validModelCode(model)) {
        st.log("DEV restore: unknown model");
        return false;
    }
    bool ok = true;
    // Unlike restoreDevDefaults, every model gets sclk 3 here; its result is not checked.
    setsclk(st, 3);
    // A failed default write is reported to the operator but the remaining steps still run.
    if (setdev(st, devValues(st.tables.adev_def)) != 0) {
        ok = false;
        platform::showMessage(
            "Warning! Ошибка при восстановлении Dev, возможно датчик остался с повышенной DEV");
    }
    // The model's working REG from man_workur is written to reg_w. A reg_w address of 0 counts as
    // a failure without a write.
    const int r = man_workur[model].reg;
    const std::uint16_t reg = static_cast<std::uint16_t>(r);
    if (regmap::reg_w == 0 ||
        WriteRegs(static_cast<std::uint16_t>(regmap::reg_w), &reg, 1, false, 20, false) != 0) {
        st.log("DEV restore: w reg_w error");
        ok = false;
    }
    st.pause(kRestoreRegSettleMs, false);
    // The DEV written for that REG comes from adev, not adev_def, so r must be 1 to 5.
    const std::uint16_t dev = st.tables.adev[r - 1];
    if (regmap::dev == 0 ||
        WriteRegs(static_cast<std::uint16_t>(regmap::dev), &dev, 1, false, 20, false) != 0) {
        st.log("DEV restore: w dev error");
        ok = false;
    }
    // Any failed step makes the result false, though every step is attempted.
    return ok;
}

}  // namespace factory
