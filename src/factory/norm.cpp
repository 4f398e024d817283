#include "factory/norm.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "factory/man_tables.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tlog.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPositionNames[] = {"okno", "patr", "ko", "ko6", "ko15", "ko30", "ko45", "oslo"};
// The positions the normalisation pass visits, in its order (ko6 is never normalised).
constexpr int kNormPositions[] = {kOkno, kPatr, kKo, kKo15, kKo30, kKo45, kOslo};
// Models whose gain steps 1 and 2 are normalised by the gain-0 amplitude.
constexpr int kGainScaledModels[] = {11, 12, 13, 17, 18, 19, 20, 21, 23, 25, 26,
                                     27, 28, 29, 30, 34, 39, 40, 41, 42, 43, 44};
constexpr const char* kNormalisedTree = "Нормированные";

// Error bits of a unit.
enum : std::uint16_t {
    kErrOslAmpl = 1,
    kErrAmpl = 2,
    kErrNormNoAverage = 4,
    kErrNormFolder = 8,
    kErrCmpNoAverage = 16,
    kErrCmpFolder = 32
};

bool hasRange2(int pos) {
    return pos == kOkno || pos == kPatr || pos == kOslo;
}

bool averaged(const TFotFile& f) {
    return f.comment.find("Average spectrum") != std::string::npos;
}

// [x] of the rules: the nearest integer, halves up.
std::int32_t halfUp(double x) {
    return static_cast<std::int32_t>(platform::Trunc(x + 0.5));
}

double cell(const TAmplTable& t, int u, int r) {
    return u >= 0 && u <= 3 && r >= 1 && r <= 4 ? t[u][r - 1][0] : 0.0;
}

// An existing folder or file is found without regard to case, each part of the path on its own,
// so that new folders are made inside the existing ones ("НОРМИРОВАННЫЕ/All/..."); what does not
// exist keeps the program's spelling.
}  // namespace

fs::path findExisting(const std::string& p) {
    const fs::path path(p);
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::path current = path.root_path();
    bool matching = true;
    for (const auto& part : path.relative_path()) {
        if (matching && !fs::exists(current / part, ec)) {
            matching = false;
            const std::string name = part.string();
            for (fs::directory_iterator it(current.empty() ? fs::path(".") : current, ec), end;
                 !ec && it != end; it.increment(ec)) {
                if (platform::SameText(it->path().filename().string(), name)) {
                    current /= it->path().filename();
                    matching = true;
                    break;
                }
            }
            if (matching) continue;
        }
        current /= part;
    }
    return current;
}

namespace {

bool isDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The capture tree of a work folder as one Norm run sees it: each folder's lookup is made once, so
// that the 160 points of a unit, most of them never captured, cost a few lookups of their parents
// rather than a walk of the whole path each. Norm makes no folder inside the capture tree, so
// nothing here goes stale during the run; the trees it writes are looked up afresh.
class CaptureTree {
public:
    // The path as it exists (letter case as on disk), or nullopt when it does not exist.
    std::optional<fs::path> find(const std::string& p) {
        const std::optional<std::string>& found = resolve(p);
        if (!found) return std::nullopt;
        return fs::path(*found);
    }

    // The highest snapshot index of a capture folder, searched once: the in-place rewrites keep
    // the indices, so the comparison pass takes the point the normalisation pass took.
    int lastIndex(TFotFile& f, const fs::path& folder) {
        const auto [at, fresh] = lastIndex_.try_emplace(folder.string(), 0);
        if (fresh) {
            f.SearchFot();
            at->second = f.LastIndex;
        }
        return at->second;
    }

private:
    // Each path once, through its parent: a unit's points share their position and gain folders.
    const std::optional<std::string>& resolve(const std::string& p) {
        if (const auto hit = known_.find(p); hit != known_.end()) return hit->second;
        std::optional<std::string> found;
        const std::size_t slash = p.find_last_of('/');
        if (slash == std::string::npos || slash == 0) {
            std::error_code ec;
            if (fs::exists(p.empty() ? std::string("/") : p, ec)) found = p;
        } else if (const std::optional<std::string>& parent = resolve(p.substr(0, slash)); parent) {
            found = child(*parent, p.substr(slash + 1));
        }
        return known_.emplace(p, std::move(found)).first->second;
    }
    std::optional<std::string> child(const std::string& dir, const std::string& name) {
        if (name.empty() || name == ".") return dir;
        if (name == "..") return dir + "/..";
        // The program's own spelling first; the folder is listed only for another letter case.
        std::error_code ec;
        if (fs::exists(dir + "/" + name, ec)) return dir + "/" + name;
        auto [at, fresh] = listings_.try_emplace(dir);
        if (fresh) {
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
                at->second.push_back(it->path().filename().string());
        }
        const std::vector<std::string>& names = at->second;
        for (const std::string& n : names)
            if (platform::SameText(n, name)) return dir + "/" + n;
        return std::nullopt;
    }
    std::unordered_map<std::string, std::vector<std::string>> listings_;
    std::unordered_map<std::string, int> lastIndex_;
    std::unordered_map<std::string, std::optional<std::string>> known_;
};

// Loading snapshots re-points the program's register map to each snapshot's firmware and model.
// The run's later steps talk to the connected sensor by that map, so it is put back as it was on
// every way out.
class RegisterMapKeeper {
public:
    RegisterMapKeeper() {
        for (std::string_view name : regmap::names())
            if (int* v = regmap::find(name)) saved_.emplace_back(v, *v);
    }
    ~RegisterMapKeeper() {
        for (const auto& [v, value] : saved_) *v = value;
        // Asking for a variable marks the map as changed, so that a snapshot object that built
        // the map before builds it again at its next load.
        regmap::find("tip");
    }
    RegisterMapKeeper(const RegisterMapKeeper&) = delete;
    RegisterMapKeeper& operator=(const RegisterMapKeeper&) = delete;

private:
    std::vector<std::pair<int*, int>> saved_;
};

// norm_log.txt: collected during the run and written whole on every way out of it. A file that
// cannot be written at the start is left alone for the rest of the run.
class NormLog {
public:
    explicit NormLog(fs::path file) : file_(std::move(file)) {
        enabled_ = platform::writeTextLines(file_, {});
    }
    ~NormLog() {
        if (enabled_) platform::writeTextLines(file_, lines_);
    }
    NormLog(const NormLog&) = delete;
    NormLog& operator=(const NormLog&) = delete;
    void add(std::string line) {
        if (enabled_) lines_.push_back(std::move(line));
    }

private:
    fs::path file_;
    bool enabled_ = false;
    std::vector<std::string> lines_;
};

struct UnitErrors {
    std::uint16_t vnum = 0;
    std::uint16_t bits = 0;
};

// The units of a run: every unit of the list, or the run's own.
std::vector<std::uint16_t> unitsOf(const factory::NormOptions& o, std::uint16_t single) {
    if (!o.all) return {single};
    return o.units;
}

}  // namespace

std::optional<fs::path> folderMade(const std::string& p) {
    const fs::path folder = findExisting(p);
    if (isDir(folder)) return folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!isDir(folder)) return std::nullopt;
    return folder;
}

int readampl(const std::string& fileName, TAmplTable& table) {
    for (auto& u : table)
        for (auto& cell : u) cell[0] = 0;
    std::vector<std::string> lines;
    if (!platform::readTextLines(fileName, lines)) return 1;
    int r = 1, u = 0;
    for (const std::string& line : lines) {
        if (const auto at = line.find("REG = "); at != std::string::npos) {
            const char c = at + 6 < line.size() ? line[at + 6] : '\0';
            if (c < '1' || c > '4') return 2;
            r = c - '0';
        }
        if (const auto at = line.find("Usil = "); at != std::string::npos) {
            const char c = at + 7 < line.size() ? line[at + 7] : '\0';
            if (c < '0' || c > '3') return 2;
            u = c - '0';
        }
        if (const auto at = line.find("Amp = "); at != std::string::npos) {
            std::string v = line.substr(at + 6, 6);
            std::erase(v, ';');
            for (char& c : v)
                if (c == ',') c = '.';
            double x = 0;
            if (!platform::TryStrToFloat(platform::Trim(v), x, '.')) return 2;
            table[u][r - 1][0] = x;
        }
    }
    return 0;
}

std::string positionName(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kPositionNames)) ? kPositionNames[index] : "";
}

std::int32_t normAKor(int selectedModel, int model, int u, int r, const TAmplTable& amp,
                      const TAmplTable& osl, std::int32_t loaded) {
    std::int32_t akor = loaded;
    const double a0 = cell(amp, 0, r);
    if ((selectedModel == 5 || selectedModel == 6 || selectedModel == 9) && u == 1 && a0 > 1) {
        akor = halfUp(a0);
    } else if (cell(amp, u, r) > 1) {
        akor = halfUp(cell(amp, u, r));
    }
    if (model == 4 && u == 3 && r == 4 && cell(osl, 1, 4) > 1)
        akor = halfUp(cell(amp, 1, 3) * cell(osl, 3, 4) / cell(osl, 1, 4));
    if (devmodel::among(kGainScaledModels, model) && a0 > 1) {
        if (u == 2) akor = halfUp(26.5 * a0);
        if (u == 1) akor = halfUp(10.5 * a0);
    }
    if (model == 22 && u == 1 && a0 > 1) akor = halfUp(4.86 * a0);
    return akor;
}

std::string cmpPositionTag(const std::string& dir, int rng, int u, int r) {
    if (dir == "okno" && rng == 1) return platform::Format(" %s_U%d_R%d;", dir, u, r);
    return platform::Format(" %s_%d_U%d_R%d;", dir, rng, u, r);
}

bool allFolderTakes(int tip, int rng, const std::string& dir, int u, int r) {
    if (rng > 1 || dir != "okno" || u != 1) return false;
    // The working REG of each of these models.
    if (tip == 2 || tip == 5 || tip == 6) return r == 2;
    if (tip == 3 || tip == 4 || tip == 7 || tip == 8) return r == 3;
    return false;
}

std::string testRatioLine(int k, double ratio, const std::string& folder, char decimalMark) {
    return platform::FormatV(platform::Format("U%d/U0 = %%4.1f; %%s", k), {ratio, folder}, decimalMark);
}

namespace factory {

namespace {

// The station's snapshot object, which every step of the post-processing loads and writes.
TFotFile& snapshotOf(Station& st) {
    TFotFile* f = st.monitor().snapshot();
    if (!f) throw std::runtime_error("No snapshot object");
    return *f;
}

// One unit of a Norm run: its folders through the capture tree, its error bits, its log lines.
struct NormUnit {
    Station& st;
    NormRun& nr;
    const NormOptions& o;
    CaptureTree& tree;
    NormLog& normLog;
    UnitErrors& e;
    std::uint16_t vn;

    bool has(int op) const { return st.run.man_ops.test(static_cast<std::size_t>(op)); }
    void loadAmplitudes(const std::string& amplDir);
    void normalise();
    void compare();
};

void NormUnit::loadAmplitudes(const std::string& amplDir) {
    const RunState& run = st.run;
    const std::string amplFolder = st.Get_Dir(run.man_dir, amplDir, vn, 2, 0, run.man_tip, 0, 0);
    const auto load = [&](const char* fileName, TAmplTable& table, std::uint16_t bit) {
        const std::string name = amplFolder + "/" + fileName;
        // An amplitude file that is missing stays a path that cannot be read.
        if (readampl(tree.find(name).value_or(fs::path(name)).string(), table) != 0) {
            normLog.add("ошибка: " + name);
            e.bits |= bit;
        }
    };
    if (run.man_tip == 4) load("ampl_osl.txt", nr.OslAmp, kErrOslAmpl);
    load("ampl.txt", nr.Amp, kErrAmpl);
}

void NormUnit::normalise() {
    const RunState& run = st.run;
    TFotFile& f = snapshotOf(st);
    st.log("=====Нормировка=====");
    for (const int pos : kNormPositions) {
        const std::string name = kPositionNames[pos];
        for (int r = 1; r <= 4; ++r)
            for (int u = 0; u <= 3; ++u)
                for (int range = 1; range <= (hasRange2(pos) ? 2 : 1); ++range) {
                    const std::string dir = st.Get_Dir(run.man_dir, name, vn, 1, range, run.man_tip, u, r);
                    const std::optional<fs::path> found = tree.find(dir);
                    if (!found || !isDir(*found)) {
                        normLog.add("Папка не найдена :" + dir);
                        if (pos == kOkno && o.oknoTemplate[static_cast<std::size_t>(u)][r - 1] &&
                            ((range == 1 && has(opRange1)) || (range == 2 && has(opRange2))))
                            e.bits |= kErrNormFolder;
                        continue;
                    }
                    const fs::path& folder = *found;
                    f.SetPath(folder.string());
                    int index = 0;
                    if (run.man_fast) {
                        index = pos == kOkno || pos == kPatr ? 26 : (currentVerBP() >= 261 ? 1 : 11);
                    } else {
                        index = tree.lastIndex(f, folder);
                    }
                    // A snapshot that did not load whole is never written back.
                    if (f.LoadFromFile(index) == 0 && averaged(f)) {
                        NormFot(st, nr, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(r));
                        CopyFile(st, nr, run.man_dir, vn, name, range, run.man_tip, r, u, 1, 0);
                        CopyFile(st, nr, run.man_dir, vn, name, range, run.man_tip, r, u, 0, 0);
                    } else {
                        e.bits |= kErrNormNoAverage;
                        normLog.add(platform::Format("Усреднённый спектр не найден: %s/zap%d.fot",
                                                     folder.string(), index));
                    }
                }
    }
}

void NormUnit::compare() {
    const RunState& run = st.run;
    TFotFile& f = snapshotOf(st);
    st.log("======Сравнение======");
    int files = 0;
    const TCmpRow* row = validModelCode(run.man_tip) ? &cmp_plan[run.man_tip] : nullptr;
    for (int k = 0; row && k < kCmpEntries; ++k) {
        const TCmpEntry& c = (*row)[k];
        if (c.n == 0) continue;
        if (!o.fullList && !c.shortList && run.man_tip >= 5) continue;
        const std::string name = positionName(c.pos);
        const std::string dir = st.Get_Dir(run.man_dir, name, vn, 1, c.range, run.man_tip, c.u, c.r);
        const std::optional<fs::path> found = tree.find(dir);
        if (!found || !isDir(*found)) {
            const bool marked = c.u <= 3 && c.r >= 1 && c.r <= 4 && o.oknoTemplate[c.u][c.r - 1];
            if (marked && run.man_pos == "okno") e.bits |= kErrCmpFolder;
            normLog.add("CMP> папка не найдена: " + dir);
            continue;
        }
        const fs::path& folder = *found;
        f.SetPath(folder.string());
        int index = 1;
        if (o.fast) {
            const int n = c.pos == kOkno || c.pos == kPatr ? 26 : 11;
            std::error_code ec;
            if (fs::is_regular_file(findExisting(folder.string() + platform::Format("/zap%d.fot", n)), ec))
                index = n;
        } else {
            index = tree.lastIndex(f, folder);
        }
        if (f.LoadFromFile(index) == 0 && averaged(f)) {
            if ((c.pos == kOkno || c.pos == kPatr) && f.AKor == f.akor_def)
                NormFot(st, nr, static_cast<std::uint8_t>(c.u), static_cast<std::uint8_t>(c.r));
            CopyFile(st, nr, run.man_dir, vn, name, c.range, run.man_tip, c.r, c.u, 2, c.n);
            ++files;
        } else {
            normLog.add(platform::Format("CMP> Уср. сп не найден: %s/zap%d.fot", folder.string(), index));
            e.bits |= kErrCmpNoAverage;
        }
    }
    st.log(platform::Format("CMP> VNum = %d, файлов = %d;", vn, files));
}

// The operation log's summary of the units with errors; true when there was none.
bool summary(Station& st, const std::vector<UnitErrors>& errors) {
    bool clean = true;
    for (const UnitErrors& e : errors) {
        if (e.bits == 0) continue;
        clean = false;
        st.log(platform::Format("VNum: %d - ошибки:", e.vnum));
        if (e.bits & kErrOslAmpl) st.log("ampl_osl.txt");
        if (e.bits & kErrAmpl) st.log("ampl.txt");
        if (e.bits & kErrNormNoAverage) st.log("Усреднённый спектр не найден");
        if (e.bits & kErrNormFolder) st.log("Папка не найдена");
        if (e.bits > 15) st.log("ОШИБКИ CMP:");
        if (e.bits & kErrCmpNoAverage) st.log("Усреднённый спектр не найден");
        if (e.bits & kErrCmpFolder) st.log("Папка не найдена");
    }
    return clean;
}

}  // namespace

void NormFot(Station& st, NormRun& nr, std::uint8_t u, std::uint8_t r) {
    TFotFile& f = snapshotOf(st);
    f.AKor = normAKor(nr.selectedModel, st.run.man_tip, u, r, nr.Amp, nr.OslAmp, f.AKor);
    if (st.run.man_tip != 22) f.KUsil = st.tables.ku;
    if (const int rc = f.WriteToFile(f.FIndex); rc != 0) {
        ++nr.normWriteErrors;
        st.log(platform::Format("Write error %d: %sZAP%d.FOT", rc, f.path, f.FIndex));
    }
}

void CopyFile(Station& st, NormRun& nr, const std::string& root, std::uint16_t vnum, const std::string& dir,
              int rng, int tip, int r, int u, int dest, std::uint16_t cmpind) {
    const std::string model = st.modelFolder(tip);
    if (dest == 1 && !allFolderTakes(tip, rng, dir, u, r)) return;
    const std::string base = !root.empty() && root.back() == '/' ? root : root + "/";
    const std::string rangeDigit = rng > 1 ? std::to_string(rng) : std::string();
    std::string target;
    switch (dest) {
        case 0:
            target =
                platform::Format("%s%s/%s/%s%s/u%d/r%d", base, kNormalisedTree, model, dir, rangeDigit, u, r);
            break;
        case 1:
            target = base + kNormalisedTree + "/All/" + model;
            break;
        default:
            target = platform::Format("%s%s/%d/CMP", base, model, vnum);
            break;
    }
    const std::optional<fs::path> folder = folderMade(target);
    if (!folder) throw std::runtime_error("Could not create " + target);
    TFotFile& f = snapshotOf(st);
    f.SetPath(folder->string());
    int n = vnum;
    if (dest == 2) {
        n = cmpind;
        f.comment += cmpPositionTag(dir, rng, u, r);
    }
    if (const int rc = f.WriteToFile(n); rc != 0) {
        ++nr.normWriteErrors;
        st.log(platform::Format("Write error %d: %sZAP%d.FOT", rc, f.path, n));
    }
}

StepResult Norm(Station& st, const NormOptions& o) {
    const RegisterMapKeeper keepMap;
    NormLog normLog(platform::executableDir() / "norm_log.txt");
    NormRun nr;
    nr.selectedModel = o.selectedModel;
    const RunState& run = st.run;
    const std::string amplDir = run.man_tip == 5 || run.man_tip == 6 || run.man_tip == 9 ? "ko6" : "ko";
    std::vector<UnitErrors> errors;
    normLog.add("==== " + nowText() + ": Нормировка ====");
    if (o.units.empty()) {
        st.memo("Нечего нормировать");
        return StepResult::Failed;
    }
    CaptureTree tree;
    const std::vector<std::uint16_t> units = unitsOf(o, run.man_vnum);
    for (std::size_t i = 0; i < units.size(); ++i) {
        UnitErrors e{units[i], 0};
        normLog.add(platform::Format("VNum = %d;", e.vnum));
        NormUnit unit{st, nr, o, tree, normLog, e, e.vnum};
        unit.loadAmplitudes(amplDir);
        if (unit.has(opNorm)) unit.normalise();
        if (unit.has(opCMP)) unit.compare();
        errors.push_back(e);
        // Progress by unit; the run's busy flag keeps the window's handlers out while it repaints.
        st.progress(static_cast<int>((i + 1) * 1000 / units.size()));
        platform::processMessages();
    }
    const bool clean = summary(st, errors);
    return clean && nr.normWriteErrors == 0 ? StepResult::Done : StepResult::Failed;
}

StepResult Test(Station& st, const NormOptions& o) {
    if (o.all && o.units.empty()) {
        st.memo("Нечего нормировать");
        return StepResult::Failed;
    }
    const RunState& run = st.run;
    bool ok = true;
    for (const std::uint16_t vn : unitsOf(o, run.man_vnum)) {
        double ratio[4] = {0, 0, 0, 0};
        std::string from[4];
        // The ratios of one position's ampl.txt; the ko45 one fills only what ko30 left below 0.1.
        const auto ratios = [&](const std::string& pos, const char* angle, bool fillOnly) {
            TAmplTable a{};
            const std::string name = st.Get_Dir(run.man_dir, pos, vn, 2, 0, run.man_tip, 0, 0) + "/ampl.txt";
            if (readampl(findExisting(name).string(), a) != 0) {
                st.log(platform::Format("Error reading ..\\%d\\%s\\ampl%s.txt;", vn, pos, angle));
                return false;
            }
            for (int r = 1; r <= 4; ++r) {
                if (cell(a, 0, r) <= 0.1) continue;
                for (int k = 1; k <= 3; ++k)
                    if (cell(a, k, r) > 0.1 && (!fillOnly || ratio[k] < 0.1)) {
                        ratio[k] = cell(a, k, r) / cell(a, 0, r);
                        from[k] = pos;
                    }
            }
            return true;
        };
        const bool read30 = ratios("ko30", "30", false);
        const bool read45 = ratios("ko45", "45", true);
        if (!read30 && !read45) ok = false;
        std::vector<std::string> lines{platform::Format("VNum = %d; %s;", vn, nowText())};
        for (int k = 1; k <= 3; ++k) lines.push_back(testRatioLine(k, ratio[k], from[k], dec_sep));
        const std::string dir = st.Get_Dir(run.man_dir, "CMP", vn, 2, 0, run.man_tip, 0, 0);
        const std::optional<fs::path> folder = folderMade(dir);
        if (!folder) throw std::runtime_error("Could not create " + dir);
        const fs::path file = findExisting((*folder / "test.txt").string());
        if (!platform::writeTextLines(file, lines)) {
            st.memo("Could not create " + file.string());
            ok = false;
        }
    }
    return ok ? StepResult::Done : StepResult::Failed;
}

}  // namespace factory
