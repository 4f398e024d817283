// Turns raw CNF script lines into command text, sorts that text into a line kind by its leading
// letters, and reads and range-checks the numbers of register-write lines. It also builds the
// dispatcher's argument arrays, the log lines of an outcome, and the frame log's file name and
// lines. The functions share no state. classify, the parsers and splitcmdln expect text that has
// already passed through commandText. The width of 8 must be set before pcre2.h is included, and
// it selects the byte-string functions used on std::string data.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "mainwindow/cnf_script.h"

#include <pcre2.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>

#include "link/msgtab.h"
#include "platform/delphi.h"
#include "platform/paths.h"

namespace cnf {

namespace fs = std::filesystem;

namespace {

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Example: "  W10,  5 // set" is lowered and loses " // set" and its two leading blanks. It then
// collapses to "w10, 5 ", and the last blank goes, giving "w10, 5". Bytes of 128 and above survive
// the control filter unless they lead.
std::string commandText(std::string_view rawLine) {
    std::string line = platform::LowerCase(rawLine);
    if (const auto comment = line.find("//"); comment != std::string::npos) line.erase(comment);
    std::string kept;
    for (char c : line)
        if (static_cast<unsigned char>(c) >= 32) kept.push_back(c);
    std::size_t first = 0;
    while (first < kept.size() && !isDigit(kept[first]) && !(kept[first] >= 'a' && kept[first] <= 'z'))
        ++first;
    std::string text;
    for (std::size_t i = first; i < kept.size(); ++i) {
        // A blank is kept only after a non-blank, so the text never starts with one and ends with
        // at most one.
        if (kept[i] == ' ' && !text.empty() && text.back() == ' ') continue;
        text.push_back(kept[i]);
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Only the first letter picks the branch, so "d" with anything but "delay" is a connect line, and
// "r" with anything but "reset" is a read; an empty text is Unknown.
LineKind classify(const std::string& text) {
    switch (text.empty() ? '\0' : text[0]) {
        case 'd':
            return startsWith(text, "delay") ? LineKind::Delay : LineKind::Connect;
        case 'h':
            return startsWith(text, "hispd") ? LineKind::Hispd : LineKind::OtherH;
        case 'r':
            return startsWith(text, "reset") ? LineKind::Reset : LineKind::Read;
        case 'w':
            // Example: "ww100(1,2)" is WriteMany, "w fw.bin" goes to the dispatcher and "w10,5" is
            // a single write.
            if (startsWith(text, "ww")) return LineKind::WriteMany;
            if (startsWith(text, "w ")) return LineKind::Firmware;
            return LineKind::WriteOne;
        case 's':
            // The exact test must come first, since the prefix test also accepts "sbp".
            if (text == "sbp") return LineKind::SaveBlock;
            if (startsWith(text, "sbp")) return LineKind::BindBlock;
            if (startsWith(text, "slp")) return LineKind::BootProgram;
            return LineKind::OtherS;
        case 'i':
            return text == "inf" ? LineKind::Info : LineKind::BadFGI;
        case 'f':
            return startsWith(text, "fnspe=") ? LineKind::RecordSpectra : LineKind::BadFGI;
        case 'g':
            return startsWith(text, "getlog") ? LineKind::GetLog : LineKind::BadFGI;
        default:
            return LineKind::Unknown;
    }
}

bool needsConnection(LineKind kind) {
    switch (kind) {
        case LineKind::Hispd:
        case LineKind::OtherH:
        case LineKind::Reset:
        case LineKind::Read:
        case LineKind::Firmware:
        case LineKind::SaveBlock:
        case LineKind::BindBlock:
        case LineKind::BootProgram:
        case LineKind::OtherS:
        case LineKind::Info:
        case LineKind::RecordSpectra:
        case LineKind::GetLog:
        case LineKind::BadFGI:
            return true;
        default:
            return false;
    }
}

// Only Hispd, OtherH, Reset and Read report a link error when no sensor is found.
int missingConnectionOutcome(LineKind kind) {
    switch (kind) {
        case LineKind::Hispd:
        case LineKind::OtherH:
        case LineKind::Reset:
        case LineKind::Read:
            return kLinkError;
        default:
            return kNotFound;
    }
}

bool parseNumber(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) return false;
        v = v * 10 + (text[i] - '0');
        // The sum is kept in 64 bits and refused once it passes 2147483648, so long digit runs
        // cannot overflow. That one extra value is allowed for the negative side: "-2147483648"
        // passes, while "2147483648" fails below.
        if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

int parseWriteOne(const std::string& text, std::int32_t& reg, std::int32_t& value) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return kSyntax;
    // The register part is digits only: every prefix of it has to read as a number.
    const std::string regText = text.substr(1, comma - 1);
    if (regText.empty()) return kSyntax;
    for (char c : regText)
        if (!isDigit(c)) return kSyntax;
    // A number past the last register would wrap to another register, not be refused by it.
    if (!parseNumber(regText, reg) || reg > kLastRegister) return kSyntax;
    // The value may follow a blank, as in "w10, 5", but must not be negative.
    if (!parseNumber(std::string_view(text).substr(comma + 1), value) || value < 0) return kSyntax;
    return kOk;
}

// Fewer than two numbers place no value. Example: {65534, 1, 2} ends at register 65535 and fits,
// while {65535, 1, 2} would end at 65536 and does not.
bool writeManyFits(const std::vector<std::int32_t>& numbers) {
    if (numbers.size() < 2) return true;
    const std::size_t values = numbers.size() - 1;
    const std::int64_t last = static_cast<std::int64_t>(numbers[0]) + static_cast<std::int64_t>(values) - 1;
    return numbers[0] >= 0 && last <= kLastRegister && values <= kMaxWriteRegisters;
}

// Signs are not part of a run, so "-5" yields 5. On false, the runs found before the failure stay
// in numbers.
bool findNumbers(const std::string& text, std::vector<std::int32_t>& numbers) {
    numbers.clear();
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> re(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>("\\d+"), PCRE2_ZERO_TERMINATED, 0, &error, &errorOffset,
                      nullptr),
        &pcre2_code_free);
    if (!re) return false;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(re.get(), nullptr), &pcre2_match_data_free);
    if (!match) return false;
    PCRE2_SIZE offset = 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // A pattern of one or more digits used with PCRE2_NOTEMPTY always moves offset forward, so the
    // loop ends.
    while (offset <= text.size()) {
        const int rc =
            pcre2_match(re.get(), subject, text.size(), offset, PCRE2_NOTEMPTY, match.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) return false;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
        std::int32_t v = 0;
        if (!parseNumber(std::string_view(text).substr(ovector[0], ovector[1] - ovector[0]), v)) return false;
        numbers.push_back(v);
        offset = ovector[1];
    }
    return true;
}

CmdArgs splitcmdln(const std::string& text, const std::string& program, const std::string& address) {
    CmdArgs args;
    args[0] = program;
    args[1] = address;
    // The appended blank ends the last token. Filling stops once slot 10 is filled, and unused
    // slots stay empty. Example: "w fw.bin 3" gives [2] "w", [3] "fw.bin" and [4] "3".
    const std::string s = text + " ";
    std::size_t start = 0;
    int slot = 2;
    for (std::size_t i = 1; i < s.size() && slot < static_cast<int>(args.size()); ++i) {
        if (s[i] != ' ') continue;
        args[slot++] = s.substr(start, i - start);
        start = i + 1;
    }
    return args;
}

// Every case but kOk ends with the dashed line, so kNotFound gives only that line. An outcome not
// named here, kUnavailable among them, adds its number.
std::vector<std::string> outcomeLines(int outcome, const std::string& command) {
    const std::string bracketed = "<" + command + ">";
    std::vector<std::string> lines;
    switch (outcome) {
        case kOk:
            return lines;
        case kNoSensor:
            lines = {msg(msgno::kCommandError), bracketed, msg(23)};
            break;
        case kSyntax:
            lines = {msg(24), bracketed, msg(25)};
            break;
        case kNotFound:
            break;
        case kLinkError:
            lines = {msg(26), bracketed, msg(27)};
            break;
        case kNotSaved:
            lines = {msg(30), msg(msgno::kCommandError), bracketed};
            break;
        case kNoFirmwareFile:
            lines = {msg(msgno::kCommandError), bracketed, msg(28)};
            break;
        case kNoParameterBlock:
            lines = {msg(28), bracketed, msg(29)};
            break;
        default:
            lines = {msg(34), msg(msgno::kCommandError), bracketed, msg(31) + " " + std::to_string(outcome)};
            break;
    }
    lines.push_back(std::string(50, '-'));
    return lines;
}

// True exactly for the outcomes that outcomeLines reports in its default branch.
bool outcomeShowsBox(int outcome) {
    switch (outcome) {
        case kOk:
        case kNoSensor:
        case kSyntax:
        case kNotFound:
        case kLinkError:
        case kNotSaved:
        case kNoFirmwareFile:
        case kNoParameterBlock:
            return false;
        default:
            return true;
    }
}

fs::path frameLogFile(const fs::path& folder) {
    // The folder is listed once: names are compared without regard to case.
    std::set<std::string> taken;
    // When the folder cannot be listed, the set stays empty and frd1.txt is chosen. Example: with
    // frd1.txt and FRD2.TXT present, frd3.txt is chosen.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        taken.insert(platform::LowerCase(entry.path().filename().string()));
    for (int k = 1; k < kFrameLogFiles; ++k) {
        const std::string name = "frd" + std::to_string(k) + ".txt";
        if (!taken.count(name)) return folder / name;
    }
    // Once frd1.txt through frd64999.txt are all taken, this last name is returned whether or not
    // it exists.
    return platform::resolveCaseInsensitive(folder / ("frd" + std::to_string(kFrameLogFiles) + ".txt"));
}

std::vector<std::string> frameLogLines(const std::vector<std::uint16_t>& block) {
    std::vector<std::string> lines;
    if (block.empty()) return lines;
    // Word 0 counts itself: a block 3, 10, 20, 30 gives "3", "10", "20", and a word 0 of 0 gives
    // no lines.
    const std::size_t m = std::min<std::size_t>({block[0], kFrameLogWords, block.size()});
    for (std::size_t i = 0; i < m; ++i) lines.push_back(std::to_string(block[i]));
    return lines;
}

}  // namespace cnf
