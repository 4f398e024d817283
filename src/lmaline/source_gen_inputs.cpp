// Readers of one sensor's factory results: zero offset, current codes, inclinometer zeros, clock
// test, hardware description, ZNum and the nmax1 limits.
#include <cctype>
#include <system_error>

#include "link/devtypes.h"
#include "lmaline/source_gen_data.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace srcgen {

namespace {

bool readLines(const std::string& path, std::vector<std::string>& lines) {
    // Cleared first so that a missing file leaves an empty vector rather than earlier content.
    lines.clear();
    return fs::is_regular_file(path) && platform::readTextLines(path, lines);
}

int positiveNumber(const std::string& text) {
    std::int32_t v = 0;
    // Zero and negative numbers give -1 like unparsable text, so callers only test for >0.
    if (!platform::TryStrToInt(platform::Trim(text), v) || v <= 0) return -1;
    return v;
}

}  // namespace

// Spaces and tabs are dropped and any other non-digit gives "err": " 12 34" becomes "1234", and
// "12a" becomes "err".
std::string DigitsOnly(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t') continue;
        if (c < '0' || c > '9') return "err";
        out += c;
    }
    return out;
}

// Takes the text between the first '=' (or the line start) and the next ';'. "ZL0 = 350;" gives
// 350, "ZL0 = 150;" gives -1, and a line without ';' gives -1.
int zl0FromLine(const std::string& line) {
    const std::size_t eq = line.find('=');
    const std::size_t from = eq == std::string::npos ? 0 : eq + 1;
    const std::size_t semi = line.find(';', from);
    if (semi == std::string::npos) return -1;
    std::int32_t v = 0;
    if (!platform::TryStrToInt(platform::Trim(line.substr(from, semi - from)), v)) return -1;
    return v >= 201 && v <= 9999 ? v : -1;
}

Zl0Source zl0Source(const std::string& sensorDir, bool pyxch) {
    Zl0Source s = pyxch ? Zl0Source{subPath(sensorDir, "cmp/report_man.txt"), 1}
                        : Zl0Source{subPath(sensorDir, "ko6/ampl.txt"), 2};
    if (!fs::is_regular_file(s.path)) s.path = subPath(sensorDir, "ko/ampl.txt");
    return s;
}

int readZl0(const std::string& sensorDir, bool pyxch) {
    const Zl0Source src = zl0Source(sensorDir, pyxch);
    std::vector<std::string> lines;
    if (!readLines(src.path, lines) || lines.size() <= static_cast<std::size_t>(src.line)) return -1;
    return zl0FromLine(lines[static_cast<std::size_t>(src.line)]);
}

std::optional<std::pair<std::string, std::string>> readDigitPair(const std::string& path) {
    std::vector<std::string> lines;
    if (!readLines(path, lines) || lines.size() < 2) return std::nullopt;
    std::pair<std::string, std::string> p{DigitsOnly(lines[0]), DigitsOnly(lines[1])};
    if (p.first == "err" || p.second == "err") return std::nullopt;
    return p;
}

bool readRtcOk(const std::string& path) {
    std::vector<std::string> lines;
    // Only the first line is searched.
    return readLines(path, lines) && !lines.empty() && lines[0].find("RTC OK") != std::string::npos;
}

bool fzagIsFor(const std::string& line0, const std::string& vn) {
    // An empty VN never matches.
    if (vn.empty()) return false;
    const std::string key = "VNum=" + vn;
    // "VNum=12" must not pass for sensor 1: the number ends where the digits end.
    for (std::size_t p = line0.find(key); p != std::string::npos; p = line0.find(key, p + 1)) {
        const std::size_t end = p + key.size();
        if (end >= line0.size() || !std::isdigit(static_cast<unsigned char>(line0[end]))) return true;
    }
    return false;
}

int matchFzItem(const std::vector<std::string>& items, const std::string& name) {
    const std::string want = platform::LowerCase(name);
    // Matching is case-insensitive and by substring; item 0 is skipped and the first hit wins.
    for (std::size_t i = 1; i < items.size(); ++i)
        if (platform::LowerCase(items[i]).find(want) != std::string::npos) return static_cast<int>(i);
    return -1;
}

// Reads the form WriteZNTxt writes: "... > ZNUM = 1234;" gives 1234. A missing key or a value that
// is not positive gives -3.
int znFromZnumLine(const std::string& line) {
    static const std::string key = "ZNUM = ";
    const std::size_t p = line.find(key);
    if (p == std::string::npos) return -3;
    const std::size_t from = p + key.size();
    const std::size_t semi = line.find(';', from);
    const int v =
        positiveNumber(line.substr(from, semi == std::string::npos ? std::string::npos : semi - from));
    return v > 0 ? v : -3;
}

int readZnumTxt(const std::string& sensorDir) {
    const std::string path = subPath(sensorDir, "cmp/znum.txt");
    if (!fs::is_regular_file(path)) return -2;
    std::vector<std::string> lines;
    if (!platform::readTextLines(path, lines) || lines.empty()) return -3;
    return znFromZnumLine(lines[0]);
}

GetznResult getzn(const GetznInput& in) {
    GetznResult r;
    if (in.n < 0) return r;
    // With this box the number n itself serves as the ZNum, and no file is read.
    if (in.cbvnzn) {
        r.zn = in.n;
        r.showInEdit = true;
        return r;
    }
    if (in.cond && !in.cbznt) return r;
    // fileExists is set apart from the parse, so a bad file still reports that it exists, and zn
    // then carries -2 or -3.
    r.fileExists = fs::is_regular_file(subPath(in.sensorDir, "cmp/znum.txt"));
    r.zn = readZnumTxt(in.sensorDir);
    r.showInEdit = r.zn > 0;
    return r;
}

// Only the first line that has the key with a ';' after it is used. "mo.znum1 = 300;" gives 300,
// because p+11 skips the key's ten characters and the space after them.
int GetZnFromInit(const std::string& path) {
    static const std::string key = "mo.znum1 =";
    std::vector<std::string> lines;
    if (!readLines(path, lines)) return -1;
    for (const std::string& line : lines) {
        const std::size_t p = line.find(key);
        if (p == std::string::npos) continue;
        const std::size_t semi = line.find(';', p);
        if (semi == std::string::npos) continue;
        // The value starts at the twelfth character counted from the key's "m".
        const std::size_t from = p + 11;
        if (from > semi) return -1;
        return positiveNumber(line.substr(from, semi - from));
    }
    return -1;
}

AutoZnumResult AutoZnum(int zn0, int k, bool noFF) {
    AutoZnumResult r;
    if (zn0 == 0) {
        r.clearZn0 = true;
        return r;
    }
    std::int64_t skipped = 0;
    // Counts the values in zn0..zn0+k, both ends included, whose low byte is 0xFF. zn0=250 and
    // k=10 take in 255, so zn becomes 261.
    if (noFF && k >= 0)
        for (std::int64_t v = zn0; v <= static_cast<std::int64_t>(zn0) + k; ++v)
            if ((v & 0xFF) == 0xFF) ++skipped;
    // For k=-1 the loop above does not run and the +1 cancels k, so zn equals zn0.
    std::int64_t zn = static_cast<std::int64_t>(zn0) + k + skipped + (k == -1 ? 1 : 0);
    // Results outside 1..65535 ask the caller to empty the start field.
    if (zn <= 0 || zn > 65535) {
        r.clearZn0 = true;
        return r;
    }
    r.zn = static_cast<int>(zn);
    r.set = true;
    return r;
}

int skipFF(int zn) {
    // A single step: 511 becomes 512, and 512 is unchanged.
    return (zn & 0xFF) == 0xFF ? zn + 1 : zn;
}

Nmax1Table parseNmax1(const std::vector<std::string>& lines) {
    Nmax1Table t{};
    int current = 0;
    for (const std::string& line : lines) {
        // Lines not starting with 'R' are model headers. Characters outside 33..122 (spaces,
        // control characters and bytes above 'z') are dropped before comparing with getdevtip for
        // codes 0..44. A header with no match keeps the previous model, and lines before any
        // header go to model 0.
        if (!line.empty() && line[0] != 'R') {
            std::string tag;
            for (const char c : line)
                if (static_cast<unsigned char>(c) >= 33 && static_cast<unsigned char>(c) <= 122) tag += c;
            for (int code = 0; code <= 44; ++code) {
                const std::string tip = getdevtip(code);
                if (!tip.empty() && tip == tag) {
                    current = code;
                    break;
                }
            }
        }
        for (int j = 1; j <= 5; ++j) {
            // "Rj" may appear anywhere in the line. "R2 500 700" sets t[current][2] to {500, 700}:
            // the minimum comes from the second word and the default from the rest of the line.
            if (line.find("R" + std::to_string(j)) == std::string::npos) continue;
            const std::size_t b1 = line.find(' ');
            const std::string rest = b1 == std::string::npos ? "" : line.substr(b1 + 1);
            const std::size_t b2 = rest.find(' ');
            const std::string lo = b2 == std::string::npos ? rest : rest.substr(0, b2);
            const std::string def = b2 == std::string::npos ? "" : rest.substr(b2 + 1);
            auto& slot = t[static_cast<std::size_t>(current)][static_cast<std::size_t>(j)];
            slot[0] = static_cast<std::uint16_t>(platform::StrToIntDef(lo, 0));
            slot[1] = static_cast<std::uint16_t>(platform::StrToIntDef(def, 0));
        }
    }
    return t;
}

bool WriteZNTxt(const std::string& folder, int zn, const std::string& when, std::string* error) {
    std::error_code ec;
    const fs::path dir = platform::resolveCaseInsensitive(folder);
    // The error code is not checked; is_directory alone decides success.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
        if (error) *error = "Could not create " + folder;
        return false;
    }
    return platform::writeTextLines(dir / "znum.txt", {when + " > ZNUM = " + std::to_string(zn) + ";"},
                                    error);
}

}  // namespace srcgen
