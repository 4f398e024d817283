// The runtime's integer rules, integer text and 1-based character routines.
#include "platform/delphi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using platform::Copy;
using platform::Delete;
using platform::Insert;
using platform::Pos;

// The int64 bounds are the saturated results Round and Trunc give for values outside the range.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

struct RoundCase {
    double x;
    std::int64_t round, trunc;
};
// Round sends ties to the even neighbour (2.5 to 2, 3.5 to 4, -0.5 to 0), and Trunc cuts toward
// zero. Values outside int64 saturate. 2^63 converts exactly to a double but is one above kMax64,
// so it clamps, while -2^63 is exactly kMin64.
const RoundCase kRoundCases[] = {
    {2.5, 2, 2},
    {3.5, 4, 3},
    {-2.5, -2, -2},
    {-3.5, -4, -3},
    {0.5, 0, 0},
    {1.5, 2, 1},
    {2.4999, 2, 2},
    {-0.5, 0, 0},
    {2.6, 3, 2},
    {-2.6, -3, -2},
    {1e18, 1000000000000000000, 1000000000000000000},
    {1e30, kMax64, kMax64},
    {-1e30, kMin64, kMin64},
    {9223372036854775808.0, kMax64, kMax64},  // 2^63 is one past the range
    {-9223372036854775808.0, kMin64, kMin64},
};

TEST(DelphiNumbers, RoundHalvesToEvenAndTruncCutsTowardZero) {
    for (const auto& c : kRoundCases) {
        EXPECT_EQ(platform::Round(c.x), c.round) << c.x;
        EXPECT_EQ(platform::Trunc(c.x), c.trunc) << c.x;
    }
}

// NaN has no nearer integer, so both functions give 0 for it, and the infinities saturate like any
// other value out of range.
TEST(DelphiNumbers, NonFiniteValuesGiveDefinedResults) {
    EXPECT_EQ(platform::Round(std::nan("")), 0);
    EXPECT_EQ(platform::Trunc(std::nan("")), 0);
    EXPECT_EQ(platform::Round(HUGE_VAL), kMax64);
    EXPECT_EQ(platform::Trunc(-HUGE_VAL), kMin64);
}

// Truncating division: the remainder takes the dividend's sign, so -7 mod 2 is -1 and 7 mod -2 is
// 1. Mod(kMin64, -1) returns 0 without error, although Div of the same pair throws.
TEST(DelphiNumbers, DivAndModTruncateTowardZero) {
    struct Case {
        std::int64_t a, b, div, mod;
    };
    const Case cases[] = {
        {7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {kMin64, 1, kMin64, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Div(c.a, c.b), c.div) << c.a << " div " << c.b;
        EXPECT_EQ(platform::Mod(c.a, c.b), c.mod) << c.a << " mod " << c.b;
    }
    EXPECT_EQ(platform::Mod(kMin64, -1), 0);
}

// A zero divisor throws domain_error for both Div and Mod. kMin64 div -1 throws overflow_error,
// because the quotient 2^63 does not fit in int64.
TEST(DelphiNumbers, DivisionErrorsRaiseInsteadOfStoppingTheProcess) {
    EXPECT_THROW(platform::Div(5, 0), std::domain_error);
    EXPECT_THROW(platform::Mod(5, 0), std::domain_error);
    EXPECT_THROW(platform::Div(kMin64, -1), std::overflow_error);
}

// Word and Byte are usable in constant expressions and keep the low 16 or 8 bits. 70000 becomes
// 4464, -1 becomes 0xFFFF or 0xFF, and 0x121 becomes 0x21.
TEST(DelphiNumbers, WordAndByteWrap) {
    static_assert(platform::Word(65536) == 0);
    static_assert(platform::Word(-1) == 0xFFFF);
    static_assert(platform::Word(70000) == 70000 - 65536);
    static_assert(platform::Byte(0x121) == 0x21);
    static_assert(platform::Byte(-1) == 0xFF);
    EXPECT_EQ(platform::Word(-32768), 0x8000);
}

// IntToHex pads with zeros up to at least the digit count, in uppercase. 0 with a count of 0 still
// gives one digit, and the full unsigned 64-bit range prints.
TEST(DelphiIntegerText, IntToStrAndIntToHex) {
    EXPECT_EQ(platform::IntToStr(-42), "-42");
    EXPECT_EQ(platform::IntToStr(kMin64), "-9223372036854775808");
    EXPECT_EQ(platform::IntToHex(255, 4), "00FF");
    EXPECT_EQ(platform::IntToHex(0xABCDE, 2), "ABCDE");  // never cut to the digit count
    EXPECT_EQ(platform::IntToHex(0, 0), "0");
    EXPECT_EQ(platform::IntToHex(~std::uint64_t{0}, 1), "FFFFFFFFFFFFFFFF");
}

struct IntTextCase {
    const char* text;
    bool ok;
    std::int32_t value;
};
// The grammar is leading blanks, an optional sign, then decimal, or hex after '$' or 0x/0X; any
// trailing character fails. Hex may use all 32 bits and wraps ($FFFFFFFF is -1), but decimal must
// lie within the int32 range. A prefix with no digits fails.
const IntTextCase kIntTextCases[] = {
    {"123", true, 123},
    {"-123", true, -123},
    {"+7", true, 7},
    {"  12", true, 12},  // leading blanks are skipped
    {"12 ", false, 0},   // trailing ones are not
    {"$1F", true, 31},
    {"$ff", true, 255},
    {"0x10", true, 16},
    {"0X10", true, 16},
    {"-$10", true, -16},
    {"$FFFFFFFF", true, -1},  // hexadecimal fills all 32 bits
    {"$100000000", false, 0},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"99999999999999999999999", false, 0},
    {"", false, 0},
    {" ", false, 0},
    {"-", false, 0},
    {"$", false, 0},
    {"0x", false, 0},
    {"1.5", false, 0},
    {"12a", false, 0},
    {"$1G", false, 0},
    {"--1", false, 0},
};

// The output starts at 777, and its value is checked only on success. StrToIntDef must give the
// parsed value or, on every failing text, the default -5.
TEST(DelphiIntegerText, TryStrToIntFollowsTheRuntimeScanner) {
    for (const auto& c : kIntTextCases) {
        std::int32_t v = 777;
        EXPECT_EQ(platform::TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
        EXPECT_EQ(platform::StrToIntDef(c.text, -5), c.ok ? c.value : -5) << '"' << c.text << '"';
    }
}

// Same grammar with 64-bit bounds. $FFFFFFFF is now the positive 4294967295, since hex wraps only
// at 64 bits.
TEST(DelphiIntegerText, TryStrToInt64CoversTheWiderRange) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    };
    const Case cases[] = {
        {"9223372036854775807", true, kMax64}, {"-9223372036854775808", true, kMin64},
        {"9223372036854775808", false, 0},     {"$FFFFFFFFFFFFFFFF", true, -1},
        {"$FFFFFFFF", true, 0xFFFFFFFF},       {"$10000000000000000", false, 0},
        {"4294967296", true, 4294967296},
    };
    for (const auto& c : cases) {
        std::int64_t v = 0;
        EXPECT_EQ(platform::TryStrToInt64(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Text with two-byte characters, so that byte and character positions differ.
const std::string kRu = "Привет";  // 6 characters, 12 bytes

// One Copy case: the text, the 1-based character index, the count, and the expected substring.
struct CopyCase {
    std::string s;
    std::int64_t index, count;
    std::string expect;
};
// An index below 1 starts at the first character without shrinking the count, so both 0,2 and -5,2
// give "ab". The count is clipped at the end, an index past the end or a count of 0 or less gives
// "". A count of kMax64 must not overflow the end position.
const CopyCase kCopyCases[] = {
    {"abcdef", 2, 3, "bcd"},   {"abcdef", 1, 0, ""},    {"abcdef", 1, -1, ""},
    {"abcdef", 0, 2, "ab"},  // an index below 1 starts at the first character, count kept
    {"abcdef", -5, 2, "ab"},   {"abcdef", 5, 10, "ef"},  // clipped at the end
    {"abcdef", 6, 1, "f"},     {"abcdef", 7, 1, ""},     // past the end
    {"abcdef", 100, 1, ""},    {"", 1, 1, ""},          {kRu, 2, 3, "рив"},
    {kRu, 6, 5, "т"},          {kRu, 7, 1, ""},         {"aЁb", 2, 1, "Ё"},
    {"abc", 1, kMax64, "abc"},
};

TEST(DelphiStrings, CopyCountsCharactersFromOne) {
    for (const auto& c : kCopyCases)
        EXPECT_EQ(Copy(c.s, c.index, c.count), c.expect) << c.s << " " << c.index << " " << c.count;
}

// Length counts UTF-8 characters, so the 12 bytes of kRu count as 6.
TEST(DelphiStrings, LengthCountsCharacters) {
    EXPECT_EQ(platform::Length(""), 0u);
    EXPECT_EQ(platform::Length("abc"), 3u);
    EXPECT_EQ(platform::Length(kRu), 6u);
    EXPECT_EQ(platform::Length("Ёж 1"), 4u);
}

// Pos returns the 1-based character position of the first match, or 0 when there is none. An empty
// or longer substring also gives 0. In "ёb", 'b' starts at byte 3 but is character 2.
TEST(DelphiStrings, PosGivesTheCharacterPosition) {
    struct Case {
        std::string sub, s;
        std::int64_t expect;
    };
    const Case cases[] = {
        {"c", "abc", 3},    {"abc", "abc", 1}, {"x", "abc", 0}, {"", "abc", 0},
        {"abcd", "abc", 0}, {"вет", kRu, 4},   {"b", "ёb", 2},  {"b", "abab", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(Pos(c.sub, c.s), c.expect) << c.sub << " in " << c.s;
}

// Unlike Copy, Delete does not clamp the index: below 1 or past the length, the text stays
// unchanged. The count is clipped at the end, a count of 0 or less deletes nothing, and kMax64
// clears the rest.
TEST(DelphiStrings, DeleteClipsAndIgnoresBadPositions) {
    struct Case {
        std::string s;
        std::int64_t index, count;
        std::string expect;
    };
    const Case cases[] = {
        {"abcdef", 2, 2, "adef"},    {"abcdef", 0, 2, "abcdef"}, {"abcdef", -1, 2, "abcdef"},
        {"abcdef", 7, 1, "abcdef"},  {"abcdef", 5, 100, "abcd"}, {"abcdef", 1, 0, "abcdef"},
        {"abcdef", 1, -3, "abcdef"}, {kRu, 2, 2, "Пвет"},        {kRu, 6, 1, "Приве"},
        {"abc", 1, kMax64, ""},
    };
    for (const auto& c : cases) {
        std::string s = c.s;
        Delete(s, c.index, c.count);
        EXPECT_EQ(s, c.expect) << c.s << " " << c.index << " " << c.count;
    }
}

// Insert clamps its index: 1 or less inserts at the start and past the end appends. The index
// counts characters, so 3 in kRu lands after two 2-byte letters.
TEST(DelphiStrings, InsertClipsItsPosition) {
    struct Case {
        std::string s;
        std::int64_t index;
        std::string expect;
    };
    const Case cases[] = {
        {"abc", 1, "XYabc"}, {"abc", 0, "XYabc"},  {"abc", -4, "XYabc"}, {"abc", 2, "aXYbc"},
        {"abc", 4, "abcXY"}, {"abc", 50, "abcXY"}, {"", 1, "XY"},        {kRu, 3, "ПрXYивет"},
    };
    for (const auto& c : cases) {
        std::string s = c.s;
        Insert("XY", s, c.index);
        EXPECT_EQ(s, c.expect) << c.s << " " << c.index;
    }
}

// Length 3 shows the two stray continuation bytes count with 'a' and the cut lead byte as a
// character of its own. So Delete(1,1) removes "a\x80\x80", Copy from 3 yields only "\xD0", and
// UpperCase passes the bad bytes through unchanged.
TEST(DelphiStrings, MalformedUtf8StaysInsideTheText) {
    const std::string bad =
        "a\x80\x80"
        "b\xD0";  // stray continuation bytes, a cut lead byte
    EXPECT_EQ(platform::Length(bad), 3u);
    EXPECT_EQ(Copy(bad, 3, 5), "\xD0");
    std::string s = bad;
    Delete(s, 1, 1);
    EXPECT_EQ(s, "b\xD0");
    EXPECT_EQ(platform::UpperCase(bad),
              "A\x80\x80"
              "B\xD0");
}

// Characters up to the space, tab, CR, LF and \x01 among them, are removed from both ends only.
// Blanks inside are kept, and Cyrillic letters are not trimmed.
TEST(DelphiStrings, TrimRemovesBlanksAndControlCharacters) {
    EXPECT_EQ(platform::Trim("  \t a b \r\n"), "a b");
    EXPECT_EQ(platform::Trim(" \x01 "), "");
    EXPECT_EQ(platform::Trim(""), "");
    EXPECT_EQ(platform::Trim(" Привет "), kRu);
}

// Both directions are checked for each pair: ASCII, Russian including ё/Ё, and Ukrainian ї, і, є.
// Digits, '_', ß, ° and € stay unchanged.
TEST(DelphiStrings, CaseMappingCoversLatinAndCyrillic) {
    struct Case {
        std::string lower, upper;
    };
    const Case cases[] = {
        {"abc xyz 019", "ABC XYZ 019"},
        {"абвгдежзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"},
        {"ёлка", "ЁЛКА"},
        {"їжак і єнот", "ЇЖАК І ЄНОТ"},
        {"57k2_3d", "57K2_3D"},
        {"ß°€", "ß°€"},  // outside the mapped letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::UpperCase(c.lower), c.upper);
        EXPECT_EQ(platform::LowerCase(c.upper), c.lower);
    }
    EXPECT_EQ(platform::LowerCase("ПрИвЕт, МИР"), "привет, мир");
}

// SameText compares after case mapping, so Е and Ё remain different letters, and texts of
// different lengths never match.
TEST(DelphiStrings, SameTextIgnoresCase) {
    EXPECT_TRUE(platform::SameText("57K2_3d", "57k2_3D"));
    EXPECT_TRUE(platform::SameText("Ёлка", "ёЛКА"));
    EXPECT_FALSE(platform::SameText("Елка", "Ёлка"));
    EXPECT_FALSE(platform::SameText("abc", "abcd"));
    EXPECT_TRUE(platform::SameText("", ""));
}

// vclColor reads the integer as blue, green, red from high to low byte: 16769232 is 0xFFE0D0,
// which gives red 0xD0, green 0xE0 and blue 0xFF.
TEST(DelphiColors, VclColourIsBgr) {
    EXPECT_EQ(platform::vclColor(16769232), (platform::Rgb{0xD0, 0xE0, 0xFF}));
    EXPECT_EQ(platform::vclColor(platform::colors::clRed), (platform::Rgb{255, 0, 0}));
}

}  // namespace
