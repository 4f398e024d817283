// The generator's settings file, the defaults by model, the presets and the sensor folders.
#include <algorithm>
#include <system_error>

#include "lmaline/source_gen_data.h"
#include "platform/delphi.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace srcgen {

// -1 stands for text that is not a number or is negative, so callers treat any negative as "no
// value".
int editNumber(const std::string& text) {
    std::int32_t v = 0;
    if (!platform::TryStrToInt(text, v) || v < 0) return -1;
    return v;
}

// Text that is not a non-negative number becomes empty. An out-of-range number becomes def, or
// empty when def is negative. In-range text is returned as typed. Examples: ClampEdit("7", 1, 5,
// 3) gives "3"; ClampEdit("x", 1, 5, 3) gives "".
std::string ClampEdit(const std::string& text, int lo, int hi, int def) {
    const int v = editNumber(text);
    if (v < 0) return "";
    if (v < lo || v > hi) return def < 0 ? "" : std::to_string(def);
    return text;
}

// Any nonzero integer is true, so the "-1" that boolText writes reads back as true. Non-numeric
// text is true only if it is "true" in any case after trimming.
bool settingsBool(const std::string& text) {
    std::int32_t v = 0;
    if (platform::TryStrToInt(text, v)) return v != 0;
    return platform::SameText(platform::Trim(text), "true");
}

namespace {

std::string boolText(bool b) {
    return b ? "-1" : "0";
}

// A field that must hold a number: emptied when it does not; its number otherwise, a negative
// one included (the clamps that follow deal with those), -1 for text that is no number.
int numberOrEmpty(std::string& text) {
    std::int32_t v = 0;
    if (platform::TryStrToInt(text, v)) return v;
    text.clear();
    return -1;
}

}  // namespace

// Returns 19 lines in file order. The indexes match LoadPar's tables; index 6 is nsp, index 12 is
// a fixed "0", and index 17 is dirrab.
std::vector<std::string> SavePar(Settings& s) {
    int n0 = numberOrEmpty(s.n0);
    int nm = numberOrEmpty(s.nmax);
    const int nsp = numberOrEmpty(s.nsp);
    const int c4 = numberOrEmpty(s.ma4);
    const int c20 = numberOrEmpty(s.ma20);
    numberOrEmpty(s.height);
    numberOrEmpty(s.lmin);
    // The corrected numbers only set the bounds: every clamp works on the texts as read.
    if (n0 > 0 && nm > 10 && nsp >= 32 && c4 >= 0 && c20 >= 0) {
        if (nm >= nsp) nm = nsp - 1;
        if (n0 >= nm) n0 = nm - 1;
    }
    s.reg = ClampEdit(s.reg, 1, 5, 3);
    // If nmax was not a number, nm is -1 and the bounds become 1..-2. Every number is then out of
    // range and n0 becomes "3".
    s.n0 = ClampEdit(s.n0, 1, nm - 1, 3);
    s.nmax = ClampEdit(s.nmax, n0 + 1, nsp - 1, 100);
    s.nsp = ClampEdit(s.nsp, 32, 999, 500);
    s.leveldac = ClampEdit(s.leveldac, 0, 1, 1);
    return {s.dirsource,
            s.dirwork,
            s.reg,
            s.n0,
            s.nmax,
            s.lmin,
            s.nsp,
            s.height,
            s.ma4,
            s.ma20,
            s.leveldac,
            boolText(s.rtc),
            "0",
            s.dirsource2,
            boolText(s.cbin),
            boolText(s.cbout),
            boolText(s.cballvnum),
            s.dirrab,
            boolText(s.cbrv)};
}

// A short file leaves the remaining fields unchanged, and lines past kSettingsLines are ignored.
// Index 17 is handled apart because texts stops at index 13; indexes 6 and 12 have no target in
// either table and are not read back.
void LoadPar(const std::vector<std::string>& lines, Settings& s) {
    std::string* const texts[] = {&s.dirsource, &s.dirwork, &s.reg,    &s.n0,        &s.nmax,
                                  &s.lmin,      nullptr,    &s.height, &s.ma4,       &s.ma20,
                                  &s.leveldac,  nullptr,    nullptr,   &s.dirsource2};
    // Slots past the listed ones are null, so only the five checkbox lines are parsed as booleans.
    bool* const boxes[kSettingsLines] = {nullptr, nullptr,  nullptr,      nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr,  nullptr,      nullptr, &s.rtc,  nullptr, nullptr,
                                         &s.cbin, &s.cbout, &s.cballvnum, nullptr, &s.cbrv};
    for (std::size_t i = 0; i < lines.size() && i < kSettingsLines; ++i) {
        if (i == 17) {
            s.dirrab = lines[i];
        } else if (i < std::size(texts) && texts[i]) {
            *texts[i] = lines[i];
        } else if (boxes[i]) {
            *boxes[i] = settingsBool(lines[i]);
        }
    }
}

std::vector<std::string> defaultSettingsLines(const std::string& exeDir) {
    // Two copies of exeDir followed by 21 empty lines, 23 lines in all.
    std::vector<std::string> lines{exeDir, exeDir};
    lines.resize(23);
    return lines;
}

bool isHighFrequencyModel(int model) {
    return model == model::k57HF || model == model::k26HF || model == model::k26HFF || model == model::k57HFF;
}

// k57K2_LC falls into the last branch after getting reg 1. For the HF group, onemode keeps the
// current reg.
void modelDefaults(int model, bool onemode, ManualValues& v) {
    if (model == model::k57K2_LC) v.reg = "1";
    if (model == model::k26HFF || model == model::k81S) {
        v.nsp = "999";
        v.reg = "3";
    } else if (model == model::k57HF || model == model::k26HF || model == model::k57HFF) {
        v.nsp = "820";
        if (!onemode) v.reg = "2";
    } else if (model == model::k3d || model == model::k7k20) {
        v.nmax = "248";
        v.n0 = "2";
        v.lmin = "400";
        v.nsp = "999";
        v.reg = "5";
    } else {
        v.nsp = "500";
    }
    // nmax is kept below nsp; nmax "999" with nsp "820" becomes "819". A non-numeric nmax counts
    // as 0 and is left as it is.
    const int nm = platform::StrToIntDef(v.nmax, 0);
    const int nsp = platform::StrToIntDef(v.nsp, 0);
    if (nm >= nsp) v.nmax = std::to_string(nsp - 1);
}

// clang-format off
const std::array<Preset, 6> kPresets = {{
    //                                                                   NoFF   znt    vnzn   f3d    pyxch  Uuse   rtc    other  Ignore wfz    zpl
    {"Default",   "0", "",         "",      "Жидкость", "CONF_OUR_WORK", true,  true,  false, false, false, true,  true,  true,  false, true,  true},
    {"7-2 China", "0", "7-2_new",  "7-2_new", "Жидкость", "CONF_CH",     false, false, false, false, false, false, false, false, true,  true,  false},
    {"3d China",  "1", "57K2_3D",  "57K2_3D", "Сыпучий",  "CONF_CH",     false, false, false, true,  false, true,  true,  false, false, false, false},
    {"MS",        "0", "57K2_MS",  "57K2_MS", "Сыпучий",  "CONF_CH",     false, false, false, false, false, true,  true,  true,  true,  true,  false},
    {"3d",        "0", "57K2_3D",  "57K2_3D", "Сыпучий",  "CONF_OUR_WORK", false, false, true, false, false, true, true,  false, true,  false, false},
    {"83_F_CH",   "0", "83_F_CH",  "83_F",    "Сыпучий",  "CONF_CH",     false, false, false, false, true,  true,  true,  true,  false, false, false},
}};
// clang-format on
const std::array<const char*, 7> kPresetOff = {"cbin",  "cbDTPath", "cbdirtmp", "cballi",
                                               "cbfot", "cballc",   "cbonemode"};
const std::array<const char*, 8> kPresetOn = {"cbout", "cballvnum", "cbrv",   "cbzn",
                                              "cbkr3", "cbkr31",    "cbprlz", "cbvnm"};

// Folders are built by concatenation, so root must end with its own separator. Example: root "S/",
// model "7-2", accepted and tmp give "S/7-2/принятые/tmp/".
std::string modelDir(const FolderRule& r) {
    return r.root + r.modelName + "/";
}

std::string acceptedDir(const FolderRule& r) {
    return modelDir(r) + "принятые/";
}

std::string tmpDir(const FolderRule& r) {
    // tmp lies under the accepted folder when accepted is set, and under the model folder
    // otherwise.
    return (r.accepted ? acceptedDir(r) : modelDir(r)) + "tmp/";
}

std::string sensorsDir(const FolderRule& r) {
    if (r.tmp) return tmpDir(r);
    return r.accepted ? acceptedDir(r) : modelDir(r);
}

std::string subPath(const std::string& folder, const std::string& rel) {
    return platform::resolveCaseInsensitive(fs::path(folder) / rel).string();
}

std::string sensorFolder(const FolderRule& r, int n) {
    return platform::resolveCaseInsensitive(sensorsDir(r) + std::to_string(n)).string();
}

// Accepts 1 to 5 digits with no leading zero, up to kMaxSensorNumber. "123" gives 123, while
// "0123", "0" and "123456" give nothing.
std::optional<int> sensorNumberOf(const std::string& name) {
    if (name.empty() || name.size() > 5 || name[0] == '0') return std::nullopt;
    int v = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > kMaxSensorNumber) return std::nullopt;
    return v;
}

std::vector<int> sensorNumbers(const fs::path& folder, const std::function<void(const std::string&)>& log) {
    std::vector<int> numbers;
    std::error_code ec;
    const fs::path dir = platform::resolveCaseInsensitive(folder);
    // An error opening or stepping the folder ends the loop quietly with what was gathered so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::optional<int> n = sensorNumberOf(name);
        if (!n) {
            // A name that merely reads as a number ("016", "0x10", "70000") would list a sensor
            // whose folder is another one or none: it is left out, and said so, since it looks
            // like a sensor's folder.
            std::int32_t v = 0;
            const bool numberLike = platform::TryStrToInt(name, v) ||
                                    (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
                                        return c >= '0' && c <= '9';
                                    }));
            if (numberLike && log) log("Папка " + name + " пропущена: номер датчика пишется числом 1..65535");
            continue;
        }
        numbers.push_back(*n);
        // The cap keeps the first entries in directory order, not the smallest, because sorting
        // comes after.
        if (numbers.size() >= kMaxSensorNumbers) break;
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace srcgen
