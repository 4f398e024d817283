/*
 * Holds the text helpers the generator uses on whole files, plus the global hdr_params table that
 * readregheader refills from a register header. Header rows store register addresses relative to
 * the current map's znum, so the map must be set before reading. findverfile finds the newest
 * header at or below a version. readverpair reads "major.minor" or single numbers between optional
 * marks, sharing one digit scanner.
 */
#include "lmaline/initgen_header.h"

#include <algorithm>
#include <filesystem>

#include "link/globals.h"
#include "link/regmap.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

// Cleared by readregheader before each refill; rows past the last parsed one stay empty.
std::array<Tparam, kHdrParamsCount> hdr_params;

namespace initgen {

// Splits at CR, LF or CRLF. "a\n\nb\r\n" gives {"a","","b"}: inner empty lines are kept and a
// final terminator adds no empty line.
std::vector<std::string> splitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.emplace_back(bytes.substr(start, i - start));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    // Every line, the last included, ends with CRLF.
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// Only ASCII A..Z change; bytes of other encodings pass unchanged.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    // An empty folder yields the name alone, with no leading '/'.
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Position is 1-based and 0 means absent: pos("=", "a=b") is 2.
std::size_t pos(std::string_view sub, std::string_view s) {
    const auto at = s.find(sub);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string afterSemicolon(std::string_view s) {
    const auto at = s.find(';');
    return std::string(at == std::string_view::npos ? s : s.substr(at + 1));
}

}  // namespace initgen

namespace {

// One header line as a table row; false for lines that name no register.
bool parseHeaderLine(std::string_view line, Tparam& row) {
    // The digits after "//" are the register number and the word ending at the first comma is its
    // name. "\tzpil_,  // 512" gives name zpil and number 512.
    if (line.size() < 7) return false;
    const auto slashes = line.find("//");
    if (slashes == std::string_view::npos) return false;
    unsigned number = 0;
    for (std::size_t i = slashes + 2; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        number = (number * 10 + static_cast<unsigned>(line[i] - '0')) & 0xFFFF;
    if (number == 0) return false;
    const auto comma = line.find(',');
    if (comma == std::string_view::npos || comma == 0) return false;
    std::size_t end = comma;
    // One trailing '_' before the comma is dropped from the name.
    if (line[end - 1] == '_') --end;
    std::size_t begin = end;
    while (begin > 0 && line[begin - 1] != ' ' && line[begin - 1] != '\t') --begin;
    std::string name(line.substr(begin, end - begin));
    if (name.empty()) return false;
    // The header spells a few registers differently from the names the template uses.
    if (name == "soft_conf_read")
        name = "soft_conf";
    else if (name == "nmax")
        name = "nmax00";
    else if (name == "znum")
        name = "znum1";
    row.name = std::move(name);
    // The address is relative to the current map's znum, so regmap must already be set.
    row.adr = platform::Word(static_cast<std::int64_t>(number) - regmap::znum);
    return true;
}

}  // namespace

// Rows start at the first line containing "znum,", that line included, and stop at
// kHdrParamsCount. An unreadable file returns 1 and leaves the table as it was.
int readregheader(const std::string& fileName) {
    std::string bytes;
    if (!platform::readFileBytes(platform::resolveCaseInsensitive(fileName), bytes)) return 1;
    hdr_params.fill(Tparam{});
    int row = 0;
    bool started = false;
    for (const std::string& line : initgen::splitLines(bytes)) {
        started = started || initgen::contains(line, "znum,");
        if (!started || row >= kHdrParamsCount) continue;
        if (parseHeaderLine(line, hdr_params[row])) ++row;
    }
    return 0;
}

// The version goes before the extension: "dir/modbus.h" with 300 gives "dir/modbus300.h". With no
// extension, or a dot only in a folder name, it is appended at the end.
std::string versionedName(const std::string& path, int ver) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + std::to_string(ver);
    return path.substr(0, dot) + std::to_string(ver) + path.substr(dot);
}

// Tries ver, then each lower version down to 260. The v == ver test makes sure ver itself is tried
// even below 260: ver 250 tries only modbus250.h. Returns 0 for exact, 1 for older (path updated)
// and 2 for none (path cleared).
int findverfile(std::string& path, int ver) {
    // Versions below this one never had a header of their own.
    constexpr int kOldestHeaderVersion = 260;
    const std::string base = path;
    for (int v = ver; v == ver || v >= kOldestHeaderVersion; --v) {
        const std::string candidate = versionedName(base, v);
        if (std::filesystem::is_regular_file(platform::resolveCaseInsensitive(candidate))) {
            path = candidate;
            return v == ver ? 0 : 1;
        }
    }
    path.clear();
    return 2;
}

namespace {

// Collects the pair's digits, handing the number before each '.' or ',' and the last one on. False
// when a part is no number: `text` then holds that part's characters.
template <typename OnSeparator, typename OnEnd>
bool scanVersion(std::string_view s, std::string_view startMark, std::string_view endMark, std::string& text,
                 OnSeparator onSeparator, OnEnd onEnd) {
    text.clear();
    if (s.empty()) return false;
    // A missing startMark gives position 0, raised to 1 so scanning starts at the first character.
    // The mark's own character is scanned too.
    std::size_t from = startMark.empty() ? 1 : std::max<std::size_t>(initgen::pos(startMark, s), 1);
    // The end mark's position is included in the scan. An absent or empty end mark scans to the
    // end of the string.
    std::size_t to = endMark.empty() ? 0 : initgen::pos(endMark, s);
    if (to == 0) to = s.size();
    std::string buffer;
    std::int32_t number = 0;
    for (std::size_t i = from; i <= to; ++i) {
        const char ch = s[i - 1];
        // Only digits and '-' are collected; other characters are skipped and do not split
        // numbers.
        if ((ch >= '0' && ch <= '9') || ch == '-') {
            buffer += ch;
        } else if (ch == '.' || ch == ',') {
            if (!platform::TryStrToInt(buffer, number)) {
                text = buffer;
                return false;
            }
            onSeparator(number);
            buffer.clear();
        }
    }
    if (!platform::TryStrToInt(buffer, number)) {
        text = buffer;
        return false;
    }
    onEnd(number);
    return true;
}

}  // namespace

// Each number before a separator overwrites major. The last number becomes major if none was seen
// yet, otherwise minor: "329.6" gives 329 and 6, and "329" gives 329 and 0.
void readverpair(std::string_view s, std::string_view startMark, std::string_view endMark, int& major,
                 int& minor, std::string& text) {
    major = kNoVersion;
    minor = 0;
    const bool read = scanVersion(
        s, startMark, endMark, text, [&](int n) { major = n; },
        [&](int n) {
            if (major == kNoVersion)
                major = n;
            else
                minor = n;
        });
    // text is formatted only on success with a major. On failure it holds the part that did not
    // convert.
    if (read && major != kNoVersion) text = platform::Format("%d%s%d", major, std::string(1, dec_sep), minor);
}

// value is the last number read, or kNoVersion when any part fails to convert.
void readverpair(std::string_view s, std::string_view startMark, std::string_view endMark, int& value,
                 std::string& text) {
    value = kNoVersion;
    const bool read = scanVersion(
        s, startMark, endMark, text, [&](int n) { value = n; }, [&](int n) { value = n; });
    if (read)
        text = platform::Format("%d%s%d", value, std::string(1, dec_sep), value);
    else
        value = kNoVersion;
}
