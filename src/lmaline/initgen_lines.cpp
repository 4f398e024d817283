/*
 * Rewrites the marked array and loop-gain lines of an init.cpp template. numberList reads the
 * numbers in a line's parentheses into a fixed-size list padded with -1. smLine and soxLine lay
 * the slot array's non-negative entries over that list. snLine and snxLine format all sixteen
 * entries from the array alone. applyLoopGains replaces a whole line with a gain assignment
 * wherever a marker matches.
 */
#include "lmaline/initgen_lines.h"

#include <limits>

#include "platform/delphi.h"

namespace initgen {

namespace {

// The digits of one item as a number; false when it has none or does not fit 32 bits.
bool itemNumber(std::string_view item, std::int32_t& value) {
    // Digits are collected across the whole item and every other byte is skipped, so " 1a2 " reads
    // as 12 and "-5" as 5. The 64-bit total lets the limit test run before any wrap.
    std::int64_t v = 0;
    bool any = false;
    for (char ch : item) {
        if (ch < '0' || ch > '9') continue;
        any = true;
        v = v * 10 + (ch - '0');
        if (v > std::numeric_limits<std::int32_t>::max()) return false;
    }
    value = static_cast<std::int32_t>(v);
    return any;
}

// Fifteen entries are each left-aligned in five columns and followed by a comma. `tail` formats
// the sixteenth entry and the slot number, for example "%-5d);//sn%d".
std::string slotArrayLine(const char* head, const char* tail, const SnArray& b, int k) {
    std::string s = head;
    for (int j = 0; j < 15; ++j) s += platform::Format("%-5d,", b[j]);
    return s + platform::Format(tail, b[15], k);
}

}  // namespace

std::vector<std::int32_t> numberList(std::string_view line) {
    std::vector<std::int32_t> v(kNumberListCapacity, -1);
    const auto open = line.find('(');
    const auto close = line.find(')');
    // Without a '(' that comes before a ')', the list stays all -1.
    if (open == std::string_view::npos || close == std::string_view::npos || open > close) return v;
    std::string_view inner = line.substr(open + 1, close - open - 1);
    int n = 0;
    while (n < kNumberListCapacity) {
        const auto comma = inner.find(',');
        std::int32_t value = 0;
        // A skipped item does not advance n, so "(3, x, 7)" gives 3, 7, -1, …: later numbers move
        // left into the skipped place.
        if (itemNumber(inner.substr(0, comma), value)) v[n++] = value;
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    return v;
}

std::string smLine(std::string_view line, const SmArray& a, int k) {
    std::vector<std::int32_t> v = numberList(line);
    for (int j = 0; j < 15; ++j)
        if (a[j] >= 0) v[j] = a[j];
    std::string s = "\t\t  sm(";
    // Values above 100 get one tab and others get two, to keep the columns. The fifteenth value is
    // padded by %-5d instead.
    for (int j = 0; j < 14; ++j) s += std::to_string(v[j]) + (v[j] > 100 ? "\t" : "\t\t") + ",";
    return s + platform::Format("%-5d);//sm%d", v[14], k);
}

std::string soxLine(std::string_view line, const SmArray& a, int k) {
    std::vector<std::int32_t> v = numberList(line);
    // Maps sox's four places to sm entries 8, 9, 0 and 7. For example, a[8] = 12 makes the first
    // sox number 12.
    const int from[4] = {8, 9, 0, 7};
    for (int j = 0; j < 4; ++j)
        if (a[from[j]] >= 0) v[j] = a[from[j]];
    return "\t\t\t" + platform::Format("sox(%-5d,%-5d,%-5d,%-5d);//sox%d", v[0], v[1], v[2], v[3], k);
}

std::string snLine(const SnArray& b, int k) {
    return slotArrayLine("\t\t\tsn(", "%-5d);//sn%d", b, k);
}

std::string snxLine(const SnArray& b, int k) {
    return slotArrayLine("\t\t\tsnx(", "%-5d);//snx%d", b, k);
}

std::string applyLoopGains(std::string line, const LoopGains& glp) {
    // The first marker needs its '=': a template line "mo.glp01 = …" is an older notation that the
    // firmware reads differently, and it stays.
    struct Rule {
        const char* marker;
        const char* format;
    };
    static constexpr Rule kRules[8] = {
        {"mo.glp01=", "mo.glp01= %d;//!"}, {"mo.glp02", "mo.glp02 = %d;//!"},
        {"mo.glp11", "mo.glp11 = %d;//!"}, {"mo.glp12", "mo.glp12 = %d;//!"},
        {"mo.glp21", "mo.glp21 = %d;//!"}, {"mo.glp22", "mo.glp22 = %d;//!"},
        {"mo.glp31", "mo.glp31 = %d;//!"}, {"mo.glp32", "mo.glp32 = %d;//!"},
    };
    // A match replaces the whole line, dropping the template's comment. Each later rule then tests
    // only the new text, and no marker is part of another.
    for (int i = 0; i < 8; ++i) {
        if (glp[i] == kGainNotSet || line.find(kRules[i].marker) == std::string::npos) continue;
        line = platform::Format(kRules[i].format, glp[i]);
    }
    return line;
}

}  // namespace initgen
