/*
 * Holds the two-wire window's current calibration, SD test and CNF file building. curcal2w fills
 * CurOptions so that the board's codes come from address 254 and the sensor is identified again
 * through the modem; it reports OK or FAIL only once board codes were read. sdtest2w turns the SD
 * test's outcome into additions to the result code. makecnf merges the chosen snapshot registers
 * into vn<vn>.cnf through putCnfValue and saveLast, and FotCnf walks the numbered unit folders of
 * 83_2f, loading each one's snapshot before calling makecnf.
 */
#include "factory/man2w_calib.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "factory/man_io.h"
#include "factory/selftest.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {
// The calibration board answers at this address on the RS-485 line; the sensor itself is reached
// by connect2w.
constexpr int kBoardAddress = 254;
// Firmware from this version has the SD card test.
constexpr int kFirstSdVersion = 330;
constexpr int kLineWords = 16;  // the minimum-amplitude line's multipliers kk01 ..
// The model whose kept snapshots rebuild the CNF files, and the snapshot that holds the line.
const char* const kCnfModel = "83_2f";
constexpr int kCnfSnapshot = 3;
}  // namespace

// The current output

const CurTexts kCurTexts2w = [] {
    // Starts from the test window's texts and replaces only the board and range messages; curcal2w
    // sets the started text on each call.
    CurTexts t = testWindowCurTexts();
    t.noBoard = "Error: calibration board disconnected 1";
    t.noBoardAtHigh = "Error: calibration board disconnected 2";
    t.faulty = "Out of range ERROR : cur4=%d; cur18=%d";
    return t;
}();

bool curcal2w(TwoWireBench& b, const std::string& sensdir, const ReportLine& report) {
    const std::string header = nowText() + "> 4-20mA calibration ";
    CurOptions o;
    o.board = [&b] { return instrumentLink(b, kBoardAddress); };
    o.identify = [&b] { return connect2w(b, false, false); };
    o.readings = 1;
    o.folder = sensdir;
    o.texts = kCurTexts2w;
    o.texts.started = header;
    o.toLog = true;
    o.identifyWhenBoardLost = true;
    o.fileAlways = true;
    o.limitUa = kTwoWireCurrentLimitUa;
    o.startedOnceIdentified = true;
    const CurOutcome out = calibrateCurrent(b.st, o);
    // Without board codes, no report line is written and false is returned.
    if (!out.boardCodes) return false;
    if (report) report(header + (out.ok ? "OK" : "FAIL"));
    return out.ok;
}

// The SD card

bool sdtest2w(Station& st, const std::string& sensdir, int& rez_code) {
    // Every outcome except LinkError adds at most one code to rez_code and returns true; LinkError
    // reaches the final false with rez_code unchanged.
    switch (sdCardTest(st, {.firstVersion = kFirstSdVersion, .folder = sensdir})) {
        case SdOutcome::NoCard:
            // With no dev_link, the version is shown as 0.
            st.log(platform::Format("Firmware %d does not support SD", dev_link ? dev_link->VerBP : 0));
            rez_code += kSdMissingCode;
            return true;
        case SdOutcome::Failed:
            rez_code += kSdFailedCode;
            return true;
        case SdOutcome::Passed:
            return true;
        case SdOutcome::LinkError:
            break;
    }
    return false;
}

// The CNF setup file

void putCnfValue(std::vector<std::string>& lines, int reg, int value) {
    const std::string key = platform::Format("w%d,", reg);
    const std::string line = platform::Format("w%d,%d", reg, value);
    // This matches the first line that contains "w<reg>," anywhere. For example, reg 40 with value
    // 7 turns "w40,3" into "w40,7"; if no line contains it, the new line is appended.
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(key) != std::string::npos; });
    if (it == lines.end()) {
        lines.push_back(line);
    } else {
        *it = line;
    }
}

void saveLast(std::vector<std::string>& lines) {
    // Every line that contains "sbp" anywhere is dropped, so the single save line always comes
    // after all the writes, whatever the file held before.
    std::erase_if(lines, [](const std::string& l) { return l.find("sbp") != std::string::npos; });
    lines.push_back("sbp");
}

std::vector<int> cnfRegisters(bool block, bool zl0line) {
    // makecnf indexes fot.per by r - znum, so any of these registers below znum returns an empty
    // list, which makecnf reports as uninitialised addresses.
    for (int r : {regmap::zl0, regmap::kk01, regmap::kr3, regmap::kr3_1, regmap::n_kr3})
        if (r < regmap::znum) return {};
    std::vector<int> regs;
    if (zl0line) regs.push_back(regmap::zl0);
    if (block) {
        // Sixteen consecutive words, starting at kk01.
        for (int i = 0; i < kLineWords; ++i) regs.push_back(regmap::kk01 + i);
        for (int r : {regmap::kr3, regmap::kr3_1, regmap::n_kr3}) regs.push_back(r);
    }
    return regs;
}

bool makecnf(Station& st, const TFotFile& fot, const std::string& sensdir, std::uint16_t vn, bool block,
             bool zl0line) {
    const std::vector<int> regs = cnfRegisters(block, zl0line);
    // A register beyond the snapshot's block has no value to write.
    const bool inBlock = std::all_of(regs.begin(), regs.end(), [&](int r) {
        // Every register here is at least znum (cnfRegisters checks this), so the check only asks
        // whether the offset falls inside the snapshot's block.
        return static_cast<std::size_t>(r - regmap::znum) < fot.per.size();
    });
    // The list is also empty when block and zl0line are both false.
    if (regs.empty() || !inBlock) {
        st.log("Make CNF err, modb addresses does not init");
        return false;
    }
    const std::string path = sensdir + platform::Format("/vn%d.cnf", vn);
    const fs::path file = platform::resolveCaseInsensitive(path);
    std::vector<std::string> lines;
    std::error_code ec;
    // A missing file starts with no lines; an existing file that cannot be read stops the step, so
    // it is never overwritten.
    if (fs::exists(file, ec) && !platform::readTextLines(file, lines)) {
        st.log("Error open : " + path);
        return false;
    }
    // Example: with znum 100 and kk01 120, kk01's value comes from per[20].
    for (int r : regs) putCnfValue(lines, r, fot.per[static_cast<std::size_t>(r - regmap::znum)]);
    saveLast(lines);
    if (!platform::writeTextLines(fs::exists(file, ec) ? file : fs::path(path), lines)) {
        st.log("CNF ERROR: " + path);
        return false;
    }
    st.log("OK > " + path);
    return true;
}

CnfUnit FotCnf(Station& st, TFotFile& fot, const std::string& workdir) {
    CnfUnit unit;
    // Without a code for the model, the empty unit is returned and no folder is read.
    const int tip = getdevcode(kCnfModel);
    if (tip < 0) return unit;
    std::error_code ec;
    const fs::path models = platform::resolveCaseInsensitive(fs::path(workdir) / kCnfModel);
    for (const fs::directory_entry& e : fs::directory_iterator(models, ec)) {
        const std::string name = e.path().filename().string();
        char* end = nullptr;
        const long n = std::strtol(name.c_str(), &end, 10);
        // Only names that are wholly a decimal number from 1 to 65535 count: "12a" leaves end on
        // 'a' and "0" is below 1, so both are skipped.
        if (name.empty() || *end != '\0' || n < 1 || n > 65535) continue;
        // The unit is overwritten for every numbered folder, whether or not its snapshot loads, so
        // the one returned is the last the directory iterator gave.
        unit.sens_tip = static_cast<std::uint16_t>(tip);
        unit.sens_vn = static_cast<std::uint16_t>(n);
        unit.sensdir = platform::Format("%s/%s/%d", workdir, getdevname(tip), n);
        unit.cmpdir = unit.sensdir + "/cmp";
        fot.SetPath(platform::resolveCaseInsensitive(unit.cmpdir).string());
        // A result of 0 counts as a loaded snapshot; a failed CNF write is only logged by makecnf
        // and does not stop the walk.
        if (fot.LoadFromFile(kCnfSnapshot) == 0) makecnf(st, fot, unit.sensdir, unit.sens_vn, true, false);
    }
    return unit;
}

}  // namespace factory
