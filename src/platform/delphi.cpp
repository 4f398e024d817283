// Integer rules, integer text and the 1-based character routines of the original runtime.
#include "platform/delphi.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

namespace {

// 2^63 is exact in a double; everything at or beyond it does not fit an Int64.
constexpr double kTwoPow63 = 9223372036854775808.0;

// The runtime stops with an exception when a real does not fit an Int64; ported code has no
// handler for that, so the nearest representable value is given instead (NaN gives 0).
std::int64_t saturateToInt64(double r) {
    if (std::isnan(r)) return 0;
    if (r >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
    if (r < -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offset of the character that follows the one starting at `at`. A malformed sequence never
// runs past the end: stray continuation bytes simply belong to the character before them.
std::size_t nextChar(std::string_view s, std::size_t at) {
    ++at;
    while (at < s.size() && isContinuation(s[at])) ++at;
    return at;
}

// Byte offset of the 0-based character index `chars`, clipped to the end of the text.
std::size_t byteOffsetOf(std::string_view s, std::int64_t chars) {
    std::size_t at = 0;
    for (std::int64_t n = 0; n < chars && at < s.size(); ++n) at = nextChar(s, at);
    return at;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The runtime's integer scanner: leading blanks skipped, a sign, then decimal digits or
// hexadecimal ones after '$' or "0x". Decimal text must fit the signed range; hexadecimal text
// may use all `bits` bits and is read as the two's complement pattern ($FFFFFFFF is -1).
bool scanInteger(std::string_view text, int bits, std::int64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size()) return false;
    const std::uint64_t signedMax = (std::uint64_t{1} << (bits - 1)) - 1;
    const std::uint64_t limit = hex ? (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1)
                                    : signedMax + (negative ? 1 : 0);
    const unsigned base = hex ? 16 : 10;
    std::uint64_t acc = 0;
    for (; i < text.size(); ++i) {
        const int d = hex ? hexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (d < 0) return false;
        // acc * base + d beyond the limit (or beyond 64 bits) does not fit.
        std::uint64_t next = 0;
        if (__builtin_mul_overflow(acc, base, &next) ||
            __builtin_add_overflow(next, static_cast<unsigned>(d), &next) || next > limit)
            return false;
        acc = next;
    }
    if (hex) {
        const std::uint64_t pattern = negative ? ~acc + 1 : acc;
        value = bits == 64 ? static_cast<std::int64_t>(pattern)
                           : static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
    } else {
        value = static_cast<std::int64_t>(negative ? ~acc + 1 : acc);
    }
    return true;
}

// Case mapping of one code point: ASCII letters and the Cyrillic block U+0400..U+045F
// (А..Я and а..я, Ё/ё and the other letters with their own capitals).
char32_t toUpper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

char32_t toLower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

// Maps the letters the case functions know; every other byte is copied unchanged, so malformed
// text passes through as it came. The mapped letters all stay within their encoded length.
std::string mapCase(std::string_view s, char32_t (*map)(char32_t)) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(map(b));
        } else if ((b & 0xE0) == 0xC0 && i + 1 < s.size() && isContinuation(s[i + 1])) {
            const char32_t cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            const char32_t m = map(cp);
            out += static_cast<char>(0xC0 | (m >> 6));
            out += static_cast<char>(0x80 | (m & 0x3F));
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::int64_t Round(double x) {
    return saturateToInt64(std::nearbyint(x));
}

std::int64_t Trunc(double x) {
    return saturateToInt64(std::trunc(x));
}

std::string IntToStr(std::int64_t v) {
    return std::to_string(v);
}

std::string IntToHex(std::uint64_t v, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), kHex[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    if (digits > static_cast<int>(out.size()))
        out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
    return out;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    std::int64_t v = 0;
    if (!scanInteger(text, 32, v)) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t def) {
    std::int32_t v = 0;
    return TryStrToInt(text, v) ? v : def;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    return scanInteger(text, 64, value);
}

std::size_t Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < s.size(); at = nextChar(s, at)) ++n;
    return n;
}

std::string Copy(std::string_view s, std::int64_t index, std::int64_t count) {
    if (count <= 0) return {};
    const std::int64_t first = index < 1 ? 0 : index - 1;  // an index before the text starts at 1
    const std::size_t from = byteOffsetOf(s, first);
    const std::size_t to = from + byteOffsetOf(s.substr(from), count);
    return std::string(s.substr(from, to - from));
}

std::int64_t Pos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    const std::size_t at = s.find(sub);
    if (at == std::string_view::npos) return 0;
    return static_cast<std::int64_t>(Length(s.substr(0, at))) + 1;
}

void Delete(std::string& s, std::int64_t index, std::int64_t count) {
    if (index < 1 || count <= 0) return;
    const std::size_t from = byteOffsetOf(s, index - 1);
    if (from >= s.size()) return;
    const std::size_t len = byteOffsetOf(std::string_view(s).substr(from), count);
    s.erase(from, len);
}

void Insert(std::string_view sub, std::string& s, std::int64_t index) {
    const std::size_t at = index < 1 ? 0 : byteOffsetOf(s, index - 1);
    s.insert(at, sub);
}

std::string Trim(std::string_view s) {
    // Blanks and control characters, as the runtime trims.
    auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t b = 0, e = s.size();
    while (b < e && isTrimmed(s[b])) ++b;
    while (e > b && isTrimmed(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string UpperCase(std::string_view s) {
    return mapCase(s, toUpper);
}

std::string LowerCase(std::string_view s) {
    return mapCase(s, toLower);
}

bool SameText(std::string_view a, std::string_view b) {
    return UpperCase(a) == UpperCase(b);
}

}  // namespace platform
