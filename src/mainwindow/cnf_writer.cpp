/*
 * Writes CNF scripts from the editor's fields and a snapshot of sensor parameters. writecnf builds
 * a main script and a fast script, saving the fast one only for the 64-beam model; writecnf3d
 * merges one channel's block into a channel-selecting script. Both switch the register map with
 * regmap_init while a RegmapGuard is held, and both parse the editor fields into CnfEditorValues
 * before any line is built. Lines go in through addcnfline, which keeps one line per key, so
 * rerunning on a loaded script updates its writes in place.
 */
#include "mainwindow/cnf_writer.h"

#include <QDate>
#include <cctype>
#include <filesystem>
#include <map>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regmap.h"
#include "link/regmap_guard.h"
#include "link/sensorcmd.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;
using platform::Format;
using platform::Word;

namespace {

using Lines = std::vector<std::string>;

// From this firmware the minimum-amplitude parameters live in per-mode records.
constexpr int kRecordsFromVersion = 95;
// From this firmware the channel script also loads the interference line.
constexpr int kChannelPomehaAfter = 323;
constexpr int kRecordLen33 = 21, kRecordLen = 31;
constexpr int kCutBallChannel = 64;
const char* const kDelay = "delay 500";
const char* const kHispdLine = "hispd//under d## command. 7k20 only. Set baudrate from xxx.txt \"hispd\"";

std::string w(int reg, long value) {
    return "w" + std::to_string(Word(reg)) + "," + std::to_string(value);
}
// The trailing comma keeps the key from matching a longer register: "w30," is not found in
// "w300,5".
std::string wKey(int reg) {
    return "w" + std::to_string(Word(reg)) + ",";
}

bool readField(const std::string& text, std::uint16_t& value) {
    std::int32_t v = 0;
    if (!platform::TryStrToInt(text, v)) return false;
    value = Word(v);
    return true;
}

// Stops at the first field that is not an integer, with the earlier fields already stored.
bool readEditor(const CnfWriterInput& in, CnfEditorValues& values) {
    for (std::size_t i = 0; i < values.kk01.size(); ++i)
        if (!readField(in.edres[i], values.kk01[i])) return false;
    return readField(in.edresk3, values.kr3) && readField(in.edresk31, values.kr31);
}

// Loads an existing script; false (after the message) when it exists but cannot be read.
bool loadScript(const fs::path& file, Lines& lines) {
    lines.clear();
    const fs::path found = platform::resolveCaseInsensitive(file);
    std::error_code ec;
    // A missing script is not an error: lines stay empty and a new script is started.
    if (!fs::exists(found, ec)) return true;
    if (platform::readTextLines(found, lines)) return true;
    platform::showMessage(msg(190) + file.string());
    return false;
}

bool saveScript(const fs::path& file, const Lines& lines) {
    return platform::writeTextLines(platform::resolveCaseInsensitive(file), lines);
}

// The offset of regmap::reg from regmap::znum indexes the snapshot, giving 0 when it falls
// outside; callers reach this only after regmap_init.
int snapshotR(const CnfWriterInput& in) {
    const int i = regmap::reg - regmap::znum;
    return i >= 0 && i < static_cast<int>(in.per.size()) ? in.per[static_cast<std::size_t>(i)] : 0;
}

int snapshotZN(const CnfWriterInput& in) {
    return in.per.empty() ? 0 : in.per[0];
}

// Where the snapshot's minimum-amplitude parameters live.
struct LmaRegs {
    int nkr3, n01, kr3, kr31, kk, pom;
};

// Record firmware puts channel R's parameters in record R-1. On the 3d model they sit at offsets
// 0, 7, 8, 9 and 15 of 31-word records. On the 64-beam model they sit at offsets 1 to 5 of 21-word
// records, so R = 2 there starts at regtab + 21. Otherwise the fixed registers serve, with
// buf_pomeha for interference.
LmaRegs lmaRegs(const CnfWriterInput& in, int R) {
    const bool records = in.VerBP >= kRecordsFromVersion;
    const int pomBlock = Word(regmap::buf_packpom + (R - 1) * in.packpom_ln);
    if (records && in.model == devmodel::k3d) {
        const int base = Word(regmap::regtab + (R - 1) * kRecordLen);
        return {base, Word(base + 7), Word(base + 8), Word(base + 9), Word(base + 15), pomBlock};
    }
    if (records && in.model == devmodel::k64Beam) {
        const int base = Word(regmap::regtab + (R - 1) * kRecordLen33);
        return {Word(base + 1), Word(base + 2), Word(base + 3), Word(base + 4), Word(base + 5), pomBlock};
    }
    return {regmap::n_kr3, regmap::xn01, regmap::kr3, regmap::kr3_1, regmap::kk01, regmap::buf_pomeha};
}

// Makes sure the line after the first line that holds `after` is "delay 500".
void delayAfter(Lines& list, const std::string& after) {
    // The line takes the place of the first fl_my_alt write, or is appended if there is none. A
    // delay follows it unless the next line already holds one.
    const int at = addcnfline(list, wKey(regmap::fl_my_alt), after);
    const auto next = static_cast<std::size_t>(at) + 1;
    if (next >= list.size()) {
        list.push_back(kDelay);
    } else if (list[next].find(kDelay) == std::string::npos) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(next), kDelay);
    }
}

// With a packed list and record firmware, the 3d and 64-beam models write the list to the
// registers from regs.pom. Other models send the compute-interference command and write
// buf_pomeha. With an empty packed list, other models only send that command, followed by a delay.
// Any other combination writes nothing.
void writePomeha(const CnfWriterInput& in, Lines& main, Lines& fast, const LmaRegs& regs) {
    const bool regModels = in.model == devmodel::k3d || in.model == devmodel::k64Beam;
    const std::string compute = Format("w%d,%d", regmap::fl_my_alt, sensorcmd::kComputeInterference);
    if (in.pack_pom[0] > 0 && in.VerBP >= kRecordsFromVersion) {
        if (regModels) {
            const std::string key = "ww" + std::to_string(regs.pom) + "(";
            std::string line = key + std::to_string(in.pack_pom[0]);
            // Entries run until packpom_ln, the end of pack_pom or the first zero. Each goes to
            // main as a single write and to fast as part of one "ww" line that already holds the
            // first entry.
            for (int i = 0;
                 i < in.packpom_ln && i < static_cast<int>(in.pack_pom.size()) && in.pack_pom[i] != 0; ++i) {
                addcnfline(main, wKey(regs.pom + i), w(regs.pom + i, in.pack_pom[i]));
                if (i > 0) line += "," + std::to_string(in.pack_pom[i]);
            }
            addcnfline(fast, key, line + ")//pom");
            return;
        }
        for (Lines* list : {&main, &fast}) {
            addcnfline(*list, wKey(regmap::fl_rez), w(regmap::fl_rez, 1));
            addcnfline(*list, wKey(regmap::fl_my_alt), compute);
        }
        main.push_back(kDelay);
        for (int i = 0; i < static_cast<int>(in.pomeha.size()); ++i) {
            if (in.pomeha[i] == 0) continue;
            for (Lines* list : {&main, &fast})
                addcnfline(*list, wKey(regmap::buf_pomeha + i), w(regmap::buf_pomeha + i, in.pomeha[i]));
        }
    } else if (in.pack_pom[0] == 0 && !regModels) {
        for (Lines* list : {&main, &fast}) {
            addcnfline(*list, wKey(regmap::fl_rez), w(regmap::fl_rez, 1));
            delayAfter(*list, compute);
        }
    }
}

// Step by step as the editor has always written its scripts; see writecnf.
void buildScripts(const CnfWriterInput& in, const CnfEditorValues& v, Lines& main, Lines& fast) {
    // Lines keyed by register replace their old versions, so a loaded script keeps its other lines
    // and their order.
    const int R = snapshotR(in);
    const bool records = in.VerBP >= kRecordsFromVersion;
    const bool m33 = in.model == devmodel::k64Beam;
    const std::string address = (m33 && in.cbCutBall) ? "d255" : "d" + std::to_string(in.nd);
    addcnfline(main, address, address);
    addcnfline(fast, address, address);
    addcnfline(fast, kHispdLine, kHispdLine);

    const LmaRegs regs = lmaRegs(in, R);
    const std::string modeview = w(regmap::d3_modeview, 0);
    bool serial = false;
    if (records && (in.model == devmodel::k3d || m33)) {
        for (Lines* list : {&main, &fast}) addcnfline(*list, modeview, modeview);
        if (m33) {
            const std::string channel = Format("//ch%d;", R);
            for (Lines* list : {&main, &fast}) addcnfline(*list, channel, channel);
            // The fast script writes nkr3, n01, kr3, kr31 and the 16 kk values in one "ww" line
            // starting at nkr3. It is used only when those registers follow one another, as base+1
            // to base+5 do in the 64-beam layout.
            serial = regs.n01 == Word(regs.nkr3 + 1) && regs.kr3 == Word(regs.n01 + 1) &&
                     regs.kr31 == Word(regs.kr3 + 1) && regs.kk == Word(regs.kr31 + 1);
        }
    } else if (records) {
        // Other record-firmware models get main rebuilt as the address, the write of R to reg_w,
        // and a delay.
        main = {"d" + std::to_string(in.nd), Format("w%d,%d", regmap::reg_w, R), kDelay};
    } else {
        main.clear();
        for (Lines* list : {&main, &fast})
            addcnfline(*list, "d" + std::to_string(in.nd), "d" + std::to_string(in.nd));
    }

    std::string lastKey;
    // After the loop, lastKey is the key of kk+15, which places the error line in fast.
    for (int i = 0; i < 16; ++i) {
        lastKey = wKey(regs.kk + i);
        std::string line = lastKey + std::to_string(v.kk01[i]);
        if (m33) line = Format("%s//kk[%d]", line, i);
        addcnfline(main, lastKey, line);
    }
    if (m33 && serial) {
        const std::string key = "ww" + std::to_string(regs.nkr3) + "(";
        std::string line = Format("%s%d,%d,%d,%d; %d", key, in.nkr3, in.n01, v.kr3, v.kr31, v.kk01[0]);
        for (int i = 1; i < 16; ++i) line += "," + std::to_string(v.kk01[i]);
        addcnfline(fast, key, line + ")//(nkr3,n01,kr3,kr31; kk01[16])");
    } else {
        addcnfline(fast, lastKey, "ERROR  MinAmpLn addresses does not serial!");
    }
    const std::pair<int, int> scalars[] = {
        {regs.kr3, v.kr3}, {regs.kr31, v.kr31}, {regs.nkr3, in.nkr3}, {regs.n01, in.n01}};
    for (const auto& [reg, value] : scalars) addcnfline(main, wKey(reg), w(reg, value));
    for (Lines* list : {&main, &fast}) addcnfline(*list, wKey(regmap::kr3_user), w(regmap::kr3_user, 0));

    if (in.fl_pomuse) writePomeha(in, main, fast, regs);

    // "sbp" stands once, after every register write.
    for (Lines* list : {&main, &fast}) {
        std::erase(*list, std::string("sbp"));
        list->push_back("sbp");
    }
    // These lines are appended after "sbp", and only for channel 64 of the 64-beam model with both
    // cut-ball flags set.
    if (in.cballfot && m33 && R == kCutBallChannel && in.cbCutBall) {
        for (Lines* list : {&main, &fast})
            list->insert(list->end(), {kDelay, w(regmap::fl_rez, 0),
                                       Format("w%d,%d", regmap::fl_my, sensorcmd::kCutBall)});
    }
}

fs::path scriptFolder(const CnfWriterInput& in, bool logsFolder) {
    // writecnf asks for the logs subfolder and writecnf3d for the executable's folder.
    if (!in.monitorOn) return in.path;
    return logsFolder ? fs::path(exesubdir("logs")) : platform::executableDir();
}

// The channel block of the channel-selecting script.
Lines channelBlock(const CnfWriterInput& in, const CnfEditorValues& v, int selector, int R) {
    // The write of R to the selector identifies the block for mergeChannelBlock, and the closing
    // "sbp" marks its end.
    Lines block = {Format("w%d,%d", selector, R), kDelay};
    if (in.model == devmodel::k64Beam) {
        std::string line = "ww" + std::to_string(regmap::kk01) + "(";
        for (int i = 0; i < 16; ++i) line += (i ? "," : "") + std::to_string(v.kk01[i]);
        block.push_back(line + ")//(kk01[16])");
    } else {
        for (int i = 0; i < 16; ++i) block.push_back(Format("w%d,%d", regmap::kk01 + i, v.kk01[i]));
    }
    block.push_back(Format("w%d,%d", regmap::kr3, v.kr3));
    block.push_back(Format("w%d,%d", regmap::kr3_1, v.kr31));
    block.push_back(Format("w%d,%d", regmap::n_kr3, in.nkr3));
    block.push_back(Format("w%d,%d", regmap::xn01, in.n01));
    block.push_back(w(regmap::kr3_user, 0));
    if (in.VerBP > kChannelPomehaAfter) {
        block.push_back(w(regmap::fl_rez, 1));
        block.push_back(Format("w%d,%d", regmap::fl_my_alt, sensorcmd::kComputeInterference));
        block.push_back(kDelay);
        for (int i = 0; i < static_cast<int>(in.pomeha.size()); ++i)
            if (in.pomeha[i] != 0) block.push_back(w(regmap::buf_pomeha + i, in.pomeha[i]));
    }
    block.push_back("sbp");
    return block;
}

// An empty script gets the address, mode view 2, the block and mode view 0. A block whose first
// line stands below the script's first line is replaced through the next line holding "sbp", or
// through the end if there is none. Otherwise the last line, which is the closing line in scripts
// made here, is dropped, and the block and closing line are appended. Example: a script holding
// channel 3 gains channel 5 just before its closing line.
void mergeChannelBlock(Lines& lines, const Lines& block, int nd) {
    const std::string closing = w(regmap::d3_modeview, 0);
    if (lines.empty()) {
        lines = {"d" + std::to_string(nd), w(regmap::d3_modeview, 2)};
        lines.insert(lines.end(), block.begin(), block.end());
        lines.push_back(closing);
        return;
    }
    const auto at = std::find(lines.begin(), lines.end(), block.front());
    if (at != lines.end() && at != lines.begin()) {
        auto end = std::find_if(at, lines.end(),
                                [](const std::string& l) { return l.find("sbp") != std::string::npos; });
        if (end != lines.end()) ++end;
        const auto pos = lines.erase(at, end);
        lines.insert(pos, block.begin(), block.end());
        return;
    }
    lines.pop_back();
    lines.insert(lines.end(), block.begin(), block.end());
    lines.push_back(closing);
}

}  // namespace

// nd 5 and zn 12 give "d5_12 ", then the date and ".cnf". The fast name puts "fast " before the
// date, and the channel-script name puts "_" after it.
std::string cnfMainName(int nd, int zn, const std::string& date) {
    return Format("d%d_%d %s.cnf", nd, zn, date);
}
std::string cnfFastName(int nd, int zn, const std::string& date) {
    return Format("d%d_%d fast %s.cnf", nd, zn, date);
}
std::string cnf3dName(int nd, int zn, const std::string& date) {
    return Format("d%d_%d %s_.cnf", nd, zn, date);
}

std::string cnfToday() {
    // A fixed form: the system's short date may hold '/', which cannot stand in a file name.
    return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toStdString();
}

// Returns the index of the first matching line, which is replaced whole, or of the appended line;
// later matches are erased. A key edge that is a letter or digit must not touch another one, so
// "d5" matches "d5 //x" but not "d55" or "ad5". Every occurrence in a line is tried.
int addcnfline(std::vector<std::string>& list, const std::string& key, const std::string& line) {
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    auto matches = [&](const std::string& candidate) {
        for (std::size_t p = candidate.find(key); p != std::string::npos; p = candidate.find(key, p + 1)) {
            const std::size_t after = p + key.size();
            const bool openBefore = p == 0 || !isWordChar(key.front()) || !isWordChar(candidate[p - 1]);
            const bool openAfter =
                after >= candidate.size() || !isWordChar(key.back()) || !isWordChar(candidate[after]);
            if (openBefore && openAfter) return true;
        }
        return false;
    };
    int index = -1;
    for (std::size_t i = 0; i < list.size();) {
        if (!matches(list[i])) {
            ++i;
        } else if (index < 0) {
            list[i] = line;
            index = static_cast<int>(i++);
        } else {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (index >= 0) return index;
    list.push_back(line);
    return static_cast<int>(list.size()) - 1;
}

int writecnf(const CnfWriterInput& in, bool& fl_newcnf, CnfEditorValues& values) {
    // The guard is held while regmap_init switches the map to the snapshot's firmware and model;
    // every regmap register below is read after this call.
    RegmapGuard keepConnectedSensorMap;
    regmap_init(in.VerBP, in.model, currentNoHartFsk());
    const int zn = snapshotZN(in);
    const fs::path folder = scriptFolder(in, true);
    const fs::path mainFile = folder / cnfMainName(in.nd, zn, in.date);
    const fs::path fastFile = folder / cnfFastName(in.nd, zn, in.date);
    Lines main, fast;
    // A script that exists but cannot be read stops the write here, with fl_newcnf still set. When
    // the load succeeds, fl_newcnf then empties what was loaded.
    if (in.VerBP >= kRecordsFromVersion && (in.model == devmodel::k3d || in.model == devmodel::k64Beam)) {
        if (!loadScript(mainFile, main) || !loadScript(fastFile, fast)) return kCnfOpenFailed;
        if (fl_newcnf) main.clear(), fast.clear();
    }
    // Cleared before the fields are read, so a bad field still ends the new-script request.
    fl_newcnf = false;
    if (!readEditor(in, values)) return kCnfBadField;
    buildScripts(in, values, main, fast);
    if (!saveScript(mainFile, main)) return kCnfSaveFailed;
    // Only the 64-beam model gets a fast file, and main is already saved if this write fails.
    if (in.model == devmodel::k64Beam && !saveScript(fastFile, fast)) return kCnfSaveFailed;
    return kCnfWritten;
}

int writecnf3d(const CnfWriterInput& in, CnfEditorValues& values) {
    if (in.VerBP < kRecordsFromVersion || (in.model != devmodel::k3d && in.model != devmodel::k64Beam))
        return kCnfNotApplicable;
    RegmapGuard keepConnectedSensorMap;
    regmap_init(in.VerBP, in.model, currentNoHartFsk());
    const int selector = in.model == devmodel::k64Beam ? regmap::nch : regmap::reg_w;
    const fs::path file = scriptFolder(in, false) / cnf3dName(in.nd, snapshotZN(in), in.date);
    Lines lines;
    if (!loadScript(file, lines)) return kCnfOpenFailed;
    if (!readEditor(in, values)) return kCnfBadField;
    mergeChannelBlock(lines, channelBlock(in, values, selector, snapshotR(in)), in.nd);
    return saveScript(file, lines) ? kCnfWritten : kCnfSaveFailed;
}
