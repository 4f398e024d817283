// Visiting a sensor's snapshots: the results-file mode, the snapshot-based mode and the list check.
#include <algorithm>
#include <bitset>
#include <filesystem>

#include "link/regmap.h"
#include "lmaline/source_gen_data.h"
#include "lmaline/source_gen_fots.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"

namespace fs = std::filesystem;

namespace srcgen {

namespace {

// True when key occurs anywhere in text. Every marker built by key() ends in ";", so "ko_1_U1_R1;"
// does not match inside "ko_1_U1_R12;".
bool has(const std::string& text, const std::string& key) {
    return text.find(key) != std::string::npos;
}

// Builds a snapshot marker from a format and a gain/range pair; key("okno_U%d_R%d;", 2, 3) gives
// "okno_U2_R3;".
std::string key(const char* fmt, int u, int r) {
    return platform::Format(fmt, u, r);
}

// The gain step and range of a loaded snapshot.
std::pair<int, int> gainAndRange(const TFotFile& fot, int model) {
    // The range is pil itself for 57K2_MS, or when the low byte of tip is 11 and bit 0x1000 is
    // set; otherwise it is pil + 1. Example: tip 0x100B gives r = pil, while tip 0x000B with pil 2
    // gives r = 3.
    const int tip = fot.parWord(regmap::tip);
    const int u = fot.parWord(regmap::usil);
    const int pil = fot.parWord(regmap::pil);
    const bool pilIsRange = model == model::k57K2_MS || ((tip & 0xFF) == 11 && (tip & 0x1000) != 0);
    return {u, pilIsRange ? pil : pil + 1};
}

// One run of GetFots: the per-run marks and the found set.
struct FotsRun {
    // Bits indexed by slot. found holds the slots any snapshot filled, patr the slots a patr_1
    // snapshot took, and oslo the slots an oslo snapshot took. The later takers consult these so
    // they do not overwrite what a ranking snapshot already put.
    std::bitset<kRows> found, patr, oslo;
};

// Writes multipliers only while no patr_1 snapshot has claimed the slot, so a patr_1 snapshot's
// multipliers win whichever file comes first. The row pointers of slot s are aimed at row s.
void takeKo1(SensorData& d, const TFotFile& fot, FotsRun& run, int s, const LogFn& log) {
    run.found.set(s);
    d.vbp_fot = fot.VerBP;
    if (!run.patr[s]) putMultipliers(d, fot, s);
    putBase(d, fot, s, log);
    d.psm[s] = d.psn[s] = s;
}

// kr3_1 is written only if no oslo snapshot has set it. n_kr3 and kr3 are written only outside set
// C and without a patr_1 snapshot. For k39new and kKav26_2, only row pointer 2 is set, to row 1,
// whatever s is.
void takeOkno(SensorData& d, const TFotFile& fot, FotsRun& run, int model, int s, const LogFn& log) {
    run.found.set(s);
    d.vbp_fot = fot.VerBP;
    if (!run.patr[s]) putMultipliers(d, fot, s);
    putBase(d, fot, s, log);
    if (!run.oslo[s]) SmPut(d, fot, s, 9, regmap::kr3_1, log);
    if (!inSetC(model) && !run.patr[s]) {
        SmPut(d, fot, s, 0, regmap::n_kr3, log);
        SmPut(d, fot, s, 8, regmap::kr3, log);
    }
    if (model == model::k39new || model == model::kKav26_2)
        d.psm[2] = d.psn[2] = 1;
    else
        d.psm[s] = d.psn[s] = s;
}

// Sets the patr mark before writing, so later ko_1 or okno snapshots for this slot keep these
// multipliers. Its own multipliers always overwrite earlier ones. n_kr3 and kr3 are skipped only
// for a set-C model whose slot already has an oslo snapshot.
void takePatr(SensorData& d, const TFotFile& fot, FotsRun& run, int model, int s, const LogFn& log) {
    run.patr.set(s);
    run.found.set(s);
    d.vbp_fot = fot.VerBP;
    putBase(d, fot, s, log);
    if (!(inSetC(model) && run.oslo[s])) {
        SmPut(d, fot, s, 0, regmap::n_kr3, log);
        SmPut(d, fot, s, 8, regmap::kr3, log);
    }
    putMultipliers(d, fot, s);
    if (!run.oslo[s]) SmPut(d, fot, s, 9, regmap::kr3_1, log);
    d.psm[s] = d.psn[s] = s;
}

// Set-B models need the "oslo_1" marker and write n_kr3, kr3 and kr3_1. Other models need "oslo_2"
// and write only kr3_1. Without the marker nothing changes and the slot gets no oslo mark.
void takeOslo(SensorData& d, const TFotFile& fot, FotsRun& run, int model, int s, int u, int r,
              const std::string& comment, const LogFn& log) {
    if (inSetB(model)) {
        if (!has(comment, key("oslo_1_U%d_R%d;", u, r))) return;
        run.oslo.set(s);
        SmPut(d, fot, s, 0, regmap::n_kr3, log);
        SmPut(d, fot, s, 8, regmap::kr3, log);
        SmPut(d, fot, s, 9, regmap::kr3_1, log);
    } else if (has(comment, key("oslo_2_U%d_R%d;", u, r))) {
        run.oslo.set(s);
        SmPut(d, fot, s, 9, regmap::kr3_1, log);
    }
}

// The part of GetFots that one snapshot contributes; false ends the scan.
bool takeSnapshot(SensorData& d, TFotFile& fot, FotsRun& run, std::vector<std::pair<int, int>>& pairs,
                  int model, const std::string& file, const LogFn& log) {
    // An unreadable file is skipped, but the scan goes on.
    if (fot.LoadFromFile(file) != 0) return true;
    const int tip = fot.parWord(regmap::tip);
    // A k3d snapshot stops the whole scan; no later file is visited.
    if ((tip & 0xFF) == model::k3d) return false;
    // From this snapshot on, slotOf looks up only the pair (1,1). The required set in GetFots was
    // already built from the old list.
    if (tip == 0x105 && model == 5) pairs = {{1, 1}};
    auto [u, r] = gainAndRange(fot, model);
    // Gain must be 0..3 and range 1..4; anything else is logged and skipped.
    if (u < 0 || u > 3 || r < 1 || r > 4) {
        log(platform::Format("Skipped %s: U=%d R=%d", fs::path(file).filename().string(), u, r));
        return true;
    }
    const int s = slotOf(pairs, u, r);
    // Slot 0 means the pair is not in the list, so the snapshot adds nothing.
    if (s == 0) return true;
    // For 57K2_MS, loop gains go to range 4, and the markers below are also looked up with R4.
    if (model == model::k57K2_MS) r = 4;
    putLoopGains(d, fot, r);
    const std::string& c = fot.comment;
    // nmax1 is taken from any snapshot that names it, with or without "DodURO".
    if (has(c, "nmax1")) SmPut(d, fot, s, 10, regmap::nmax1, log);
    // The order ko_1, okno, patr_1, oslo matters within one snapshot, because each taker reads the
    // marks set by the ones before it.
    if (has(c, "DodURO")) {
        if (inSetA(model) && has(c, key("ko_1_U%d_R%d;", u, r))) takeKo1(d, fot, run, s, log);
        if (has(c, key("okno_U%d_R%d;", u, r))) takeOkno(d, fot, run, model, s, log);
        if (has(c, key("patr_1_U%d_R%d;", u, r))) takePatr(d, fot, run, model, s, log);
        takeOslo(d, fot, run, model, s, u, r, c, log);
    }
    // Runs for every accepted snapshot, even one that had no marker.
    farZoneBound(d, s);
    return true;
}

}  // namespace

// Models outside 0..44 return right after the snapshot object is reset.
void GetFots(SensorData& d, TFotFile& fot, const FotScan& in, const LogFn& log) {
    fot.ZeroData();
    fot.SetModel(in.model);
    if (in.model < 0 || in.model > 44) return;
    std::vector<std::pair<int, int>> pairs = requiredPairs(in.model);
    std::bitset<kRows> required;
    // Bits 1..pairs.size() are set and bit 0 never is; three pairs give bits 1, 2 and 3.
    for (std::size_t i = 1; i <= pairs.size() && i < kRows; ++i) required.set(i);
    const std::string folder = subPath(in.sensorDir, "CMP");
    if (!fs::is_directory(folder)) {
        log("Path not found:" + folder + "/");
        return;
    }
    FotsRun run;
    // Files are visited in snapshotFiles order, up to the first k3d snapshot.
    for (const std::string& file : snapshotFiles(folder))
        if (!takeSnapshot(d, fot, run, pairs, in.model, file, log)) break;
    // dataready[5] is set once the folder exists, even when slots are missing. dataready[0] is set
    // only if the found slots equal the required ones exactly and at least one is required.
    d.dataready[5] = true;
    if (run.found == required && required.any()) {
        d.dataready[0] = true;
        return;
    }
    // Lists each required slot that no snapshot filled, for example "…: 2; 4; ".
    std::string line = "Нет FOT для режимов: ";
    for (int s = 0; s < kRows; ++s)
        if (required[s] && !run.found[s]) line += std::to_string(s) + "; ";
    log(line);
}

// The slot comes from the REG parameter (1..5), not from comment markers, and every value is
// written without marks. A later file for the same REG overwrites an earlier one.
bool getFot2(SensorData& d, TFotFile& fot, const FotScan& in, bool threeD, const LogFn& log) {
    fot.ZeroData();
    fot.SetModel(in.model);
    const std::string folder = subPath(in.sensorDir, threeD ? "cmp" : "cmp/fot");
    if (!fs::is_directory(folder)) {
        log("Path not found:" + folder);
        return false;
    }
    const std::vector<std::string> files = snapshotFiles(folder);
    if (files.empty()) {
        log("ERROR: Нет FOT в > " + folder);
        return false;
    }
    std::vector<int> missing;
    // In 3-D mode only files whose names map to 11..15 are used, each number at most once. Outside
    // 3-D mode the list stays empty, so any readable folder returns true.
    if (threeD) missing = {11, 12, 13, 14, 15};
    for (const std::string& file : files) {
        if (threeD) {
            const auto at = std::find(missing.begin(), missing.end(),
                                      fot.NameToIndex(fs::path(file).filename().string()));
            if (at == missing.end()) continue;
            missing.erase(at);
        }
        // The number was already erased above, so in 3-D mode a file that fails to load still
        // counts as present.
        if (fot.LoadFromFile(file) != 0) continue;
        const int r = fot.parWord(regmap::reg);
        if (r < 1 || r > 5) {
            log(platform::Format("Skipped %s: REG=%d", fs::path(file).filename().string(), r));
            continue;
        }
        putLoopGains(d, fot, r);
        d.vbp_fot = fot.VerBP;
        putMultipliers(d, fot, r);
        SmPut(d, fot, r, 10, regmap::nmax1, log);
        putBase(d, fot, r, log);
        SmPut(d, fot, r, 0, regmap::n_kr3, log);
        SmPut(d, fot, r, 8, regmap::kr3, log);
        SmPut(d, fot, r, 9, regmap::kr3_1, log);
        d.psm[r] = d.psn[r] = r;
        // Same redirect as in takeOkno: row pointer 2 goes to row 1.
        if (in.model == model::k39new || in.model == model::kKav26_2) d.psm[2] = d.psn[2] = 1;
        farZoneBound(d, r);
    }
    if (missing.empty()) return true;
    std::string line = "ERROR: Нет FOT № ";
    for (int n : missing) line += std::to_string(n) + "; ";
    log(line);
    return false;
}

namespace {

// Entries with "DodURO" must be met by a leak-through snapshot, and the others by a plain one.
const char* const k72NewList[] = {"oslo_2_U1_R3;",        "oslo_2_U2_R3;",        "oslo_2_U3_R3;",
                                  "oslo_2_U3_R4;",        "okno_U1_R1;",          "okno_U1_R3;",
                                  "okno_U2_R3;",          "okno_U3_R3;",          "okno_U3_R4;",
                                  "oslo_2_U1_R3; DodURO", "oslo_2_U2_R3; DodURO", "oslo_2_U3_R3; DodURO",
                                  "oslo_2_U3_R4; DodURO"};

// An entry with "DodURO" matches only a leak-through snapshot, one without only another one.
bool entryMatches(const std::string& entry, const std::string& comment) {
    // For a "DodURO" entry the marker is the text before the first space: "oslo_2_U1_R3; DodURO"
    // looks for "oslo_2_U1_R3;".
    const bool dod = has(entry, "DodURO");
    if (dod != has(comment, "DodURO")) return false;
    const std::string k = dod ? entry.substr(0, entry.find(' ')) : entry;
    return has(comment, k);
}

}  // namespace

// Without model7_2new the list starts empty, so only the normalisation messages can fill it. Each
// snapshot removes at most one entry, the first it matches.
void CheckFot(SensorData& d, TFotFile& fot, const FotScan& in, bool model7_2new, const LogFn& log) {
    std::vector<std::string> fotlist;
    if (in.model < 0) return;
    if (model7_2new) fotlist.assign(std::begin(k72NewList), std::end(k72NewList));
    const std::string folder = subPath(in.sensorDir, "CMP");
    if (!fs::is_directory(folder)) {
        log("Path not found:" + folder + "/");
        return;
    }
    for (const std::string& file : snapshotFiles(folder)) {
        if (fot.LoadFromFile(file) != 0) continue;
        const std::string& c = fot.comment;
        // A snapshot without "ko6" whose AKor is 50000 adds a message naming the file.
        if (!has(c, "ko6") && fot.AKor == 50000)
            fotlist.push_back("Нет нормировки в " + folder + "/" + fs::path(file).filename().string());
        const auto hit = std::find_if(fotlist.begin(), fotlist.end(),
                                      [&c](const std::string& e) { return entryMatches(e, c); });
        if (hit != fotlist.end()) fotlist.erase(hit);
    }
    // dataready[6] is set only when every expected snapshot was met and no normalisation message
    // was added.
    if (fotlist.empty()) {
        d.dataready[6] = true;
        return;
    }
    log("Отсутствуют следующие фотографии:");
    for (const std::string& e : fotlist) log(e);
}

}  // namespace srcgen
