// Float text and Format as the original runtime writes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/delphi.h"

namespace {

using platform::FormatArg;
using platform::FormatV;

// One parse case: the text, the decimal mark handed to TryStrToFloat, whether the parse must
// succeed, and the value expected when it does; failing cases carry 0 there, which is never
// compared.
struct FloatTextCase {
    const char* text;
    char mark;
    bool ok;
    double value;
};
// Only the mark given counts as a decimal point. Blanks around the number are allowed but not
// inside it. A sign, mark or exponent with no digits fails. Hex, "inf" and "nan" are refused.
// 1e400 overflows the double range and fails, while 1e-400 underflows to 0 and succeeds.
const FloatTextCase kFloatTextCases[] = {
    {"1.5", '.', true, 1.5},  {"1,5", ',', true, 1.5},        {"1,5", '.', false, 0},  // only the given mark
    {"1.5", ',', false, 0},   {" -2.5e3 ", '.', true, -2500}, {"+3", '.', true, 3},
    {".5", '.', true, 0.5},   {"5.", '.', true, 5},           {"1E-2", '.', true, 0.01},
    {"1e", '.', false, 0},    {"1e+", '.', false, 0},         {"e5", '.', false, 0},
    {".", '.', false, 0},     {"-", '.', false, 0},           {"", '.', false, 0},
    {"   ", '.', false, 0},   {"1.2.3", '.', false, 0},       {"1 2", '.', false, 0},
    {"0x10", '.', false, 0},  {"inf", '.', false, 0},         {"nan", '.', false, 0},
    {"1e400", '.', false, 0},  // beyond the double range
    {"1e-400", '.', true, 0},
};

// The output starts at 42 so that a failing parse that still writes it is caught. Success is
// compared with EXPECT_DOUBLE_EQ, which allows a few units in the last place, as "1E-2" may not
// land exactly on the literal 0.01.
TEST(DelphiFloatText, TryStrToFloatAcceptsTheRuntimeGrammarOnly) {
    for (const auto& c : kFloatTextCases) {
        double v = 42;
        EXPECT_EQ(platform::TryStrToFloat(c.text, v, c.mark), c.ok) << '"' << c.text << "\" " << c.mark;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(v, 42) << "a failed parse changed the value: " << c.text;
        }
    }
}

// Qt switches the process to the user's locale; a locale with a decimal comma must not change
// what the program reads or writes. The locale is built for the test, as few machines have one;
// building it takes seconds, so a run takes the one an earlier run left when it loads.
class DelphiLocale : public ::testing::Test {
protected:
    // The kept locale in the test temp folder is tried first, so localedef runs only when none is
    // there yet or it cannot be loaded. Either failure to build or to load skips the test rather
    // than failing it.
    void SetUp() override {
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        const std::string kept = ::testing::TempDir() + "kav_locale";
        if (useLocaleFrom(kept)) return;
        // Built in a folder of this process's own (runs side by side must not read a half-built
        // one), then left in the shared place for the next run; a run that got there first wins.
        const std::string own = kept + "-" + std::to_string(::getpid());
        // The pid-named folder is wiped first, so a stale one from a dead process with the same
        // pid cannot be half reused. localedef's output is discarded, and only its exit status is
        // checked.
        const std::string cmd = "rm -rf '" + own + "' && mkdir -p '" + own +
                                "' && localedef -i ru_RU -f UTF-8 '" + own + "/ru_RU.UTF-8' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef could not build ru_RU";
        if (!useLocaleFrom(own)) GTEST_SKIP() << "no locale with a decimal comma";
        // The error_code overloads keep filesystem failures from throwing. When the rename fails,
        // for instance because another run filled the shared place after the removal, this run's
        // own copy is deleted rather than left behind.
        std::error_code ec;
        std::filesystem::remove_all(kept, ec);
        std::filesystem::rename(own, kept, ec);
        if (ec) std::filesystem::remove_all(own, ec);
    }
    // LOCPATH is overwritten to point at dir. A locale that loads but still uses '.' for the
    // decimal point is treated as absent, since the test needs a comma.
    static bool useLocaleFrom(const std::string& dir) {
        setenv("LOCPATH", dir.c_str(), 1);
        return std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") && *std::localeconv()->decimal_point == ',';
    }
    // LC_NUMERIC goes back to the name saved in SetUp, and LOCPATH is removed, so later tests run
    // under the locale they started with.
    void TearDown() override {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        unsetenv("LOCPATH");
    }
    // A copy, because the pointer setlocale returns may be overwritten by the next setlocale call.
    std::string saved_;
};

// The comma locale is active here. '.' still parses and ',' is still refused under the '.' mark,
// and every writer emits '.'. %e shows 14 decimals and a signed three-digit exponent by default.
TEST_F(DelphiLocale, NumberTextIgnoresTheProcessLocale) {
    double v = 0;
    EXPECT_TRUE(platform::TryStrToFloat("2.75", v, '.'));
    EXPECT_EQ(v, 2.75);
    EXPECT_FALSE(platform::TryStrToFloat("2,75", v, '.'));
    EXPECT_EQ(platform::FloatToStr(2.75), "2.75");
    EXPECT_EQ(platform::FloatToStrFixed(2.5, 1), "2.5");
    EXPECT_EQ(platform::Format("%.1f %e", 2.5, 2.5), "2.5 2.50000000000000E+000");
}

struct FloatToStrCase {
    double v;
    const char* text;
};
// FloatToStr uses 15 significant digits with trailing zeros dropped. It switches to scientific
// form once the integer part would need more than 15 digits (123456789012345 stays plain, 1e15
// becomes 1E15) or the value is below 0.0001 (0.0001 stays plain, 0.00001 is 1E-5). The exponent
// has no plus sign and no leading zeros. -0.0 prints as 0, and NaN and the infinities print as
// NAN, INF and -INF.
const FloatToStrCase kFloatToStrCases[] = {
    {0, "0"},
    {-0.0, "0"},
    {1.5, "1.5"},
    {-1.5, "-1.5"},
    {100, "100"},
    {0.1 + 0.2, "0.3"},  // 15 digits hide the binary remainder
    {1.0 / 3, "0.333333333333333"},
    {2.0 / 3, "0.666666666666667"},
    {123456789012345, "123456789012345"},
    {1e15, "1E15"},
    {999999999999999.9, "1E15"},  // rounding to 15 digits adds an integer digit
    {1.5e20, "1.5E20"},
    {0.0001, "0.0001"},
    {0.00001, "1E-5"},
    {-1.23e-7, "-1.23E-7"},
    {std::nan(""), "NAN"},
    {HUGE_VAL, "INF"},
    {-HUGE_VAL, "-INF"},
};

// The optional second argument replaces the decimal mark, in scientific form too.
TEST(DelphiFloatText, FloatToStrPrintsFifteenDigitsInGeneralFormat) {
    for (const auto& c : kFloatToStrCases) EXPECT_EQ(platform::FloatToStr(c.v), c.text) << c.v;
    EXPECT_EQ(platform::FloatToStr(2.75, ','), "2,75");
    EXPECT_EQ(platform::FloatToStr(1.5e-9, ','), "1,5E-9");
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. 2.675 is stored in binary slightly
// below 2.675, yet the expected result is 2.68. A result that rounds to zero drops its minus sign
// (-0.001 gives "0.00"). 99.995 carries into a new integer digit, a negative decimal count acts as
// 0, and NaN prints as NAN whatever the count.
TEST(DelphiFloatText, FloatToStrFixedRoundsHalvesAwayFromZero) {
    struct Case {
        double v;
        int decimals;
        char mark;
        const char* text;
    };
    const Case cases[] = {
        {0.125, 2, '.', "0.13"},    {-0.125, 2, '.', "-0.13"},
        {2.675, 2, '.', "2.68"},    {2.5, 0, '.', "3"},
        {-2.5, 0, '.', "-3"},       {0.6, 0, '.', "1"},
        {99.995, 2, '.', "100.00"}, {-0.001, 2, '.', "0.00"},
        {1e-20, 3, '.', "0.000"},   {1234.5678, 1, ',', "1234,6"},
        {7, 3, '.', "7.000"},       {0.05, 1, '.', "0.1"},
        {12, -3, '.', "12"},        {std::nan(""), 2, '.', "NAN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::FloatToStrFixed(c.v, c.decimals, c.mark), c.text) << c.v << " " << c.decimals;
}

// One Format case: the format text, its arguments as FormatArg values (int64, double or string),
// and the exact expected output.
struct FormatCase {
    const char* fmt;
    std::vector<FormatArg> args;
    const char* text;
};
// %d keeps 64 bits (INT64_MIN), while %u and %x of -1 give 32-bit results. %x is uppercase like
// %X. Precision on %d zero-pads after the sign. %s widths and precisions count UTF-8 characters.
// %f defaults to 2 decimals and accepts integers, and %e defaults to 15 significant digits. '*'
// takes the width or precision from the next argument, and a negative width left-aligns. A
// mismatched argument still uses up its place: in "%d %s" the "x" is spent on %d, so %s prints
// "y".
const FormatCase kFormatCases[] = {
    {"%d", {std::int64_t{42}}, "42"},
    {"%5d", {std::int64_t{42}}, "   42"},
    {"%-5d|", {std::int64_t{42}}, "42   |"},
    {"%3d", {std::int64_t{12345}}, "12345"},  // a width never cuts
    {"%.3d", {std::int64_t{-5}}, "-005"},
    {"%d", {std::int64_t{INT64_MIN}}, "-9223372036854775808"},
    {"%u", {std::int64_t{-1}}, "4294967295"},  // an Integer's pattern
    {"%x", {std::int64_t{255}}, "FF"},
    {"%X", {std::int64_t{255}}, "FF"},
    {"%.4x", {std::int64_t{255}}, "00FF"},
    {"%x", {std::int64_t{-1}}, "FFFFFFFF"},
    {"%s", {std::string("abc")}, "abc"},
    {"%-5s|", {std::string("ab")}, "ab   |"},
    {"%5s", {std::string("Ёж")}, "   Ёж"},  // widths count characters
    {"%.2s", {std::string("Привет")}, "Пр"},
    {"%.2f", {3.14159}, "3.14"},
    {"%6.2f", {3.14159}, "  3.14"},
    {"%2.1f", {12.345}, "12.3"},
    {"%f", {std::int64_t{1}}, "1.00"},  // integers are taken as numbers
    {"%.2f", {0.125}, "0.13"},
    {"%.0f", {-0.4}, "0"},
    {"%*d", {std::int64_t{5}, std::int64_t{42}}, "   42"},
    {"%-*d|", {std::int64_t{4}, std::int64_t{7}}, "7   |"},
    {"%*d|", {std::int64_t{-4}, std::int64_t{7}}, "7   |"},
    {"%.*f", {std::int64_t{1}, 2.25}, "2.3"},
    {"100%%", {}, "100%"},
    {"%d%%", {std::int64_t{5}}, "5%"},
    {"%e", {1234.5}, "1.23450000000000E+003"},
    {"%.3e", {-0.00123}, "-1.23E-003"},
    {"%g", {0.5}, "0.5"},
    {"%.3g", {1234.5}, "1.23E3"},
    {"%n", {1234567.891}, "1,234,567.89"},
    {"%.0n", {999.5}, "1,000"},
    {"%n", {-12.5}, "-12.50"},
    {"%s=%d (%.1f)", {std::string("a"), std::int64_t{5}, 2.25}, "a=5 (2.3)"},
    // Wrong kinds and missing arguments leave the directive as written.
    {"%d", {std::string("abc")}, "%d"},
    {"%d", {1.5}, "%d"},
    {"%s", {std::int64_t{5}}, "%s"},
    {"%x", {2.0}, "%x"},
    {"%d and %d", {std::int64_t{1}}, "1 and %d"},
    {"%d %s", {std::string("x"), std::string("y")}, "%d y"},
    {"%*d", {std::string("a"), std::int64_t{5}}, "%*d"},
    {"%s", {}, "%s"},
    {"%q", {std::int64_t{1}}, "%q"},
    {"50%", {}, "50%"},
    {"%5", {std::int64_t{1}}, "%5"},
    {"%-", {}, "%-"},
};

TEST(DelphiFormat, DirectivesAsTheRuntimeWritesThem) {
    for (const auto& c : kFormatCases) {
        EXPECT_EQ(FormatV(c.fmt, c.args), c.text) << '"' << c.fmt << '"';
    }
}

// A star width of a billion is capped at or below 100000 characters, and the digit still comes
// last, so the padding stays on the left.
TEST(DelphiFormat, AHugeStarWidthIsBounded) {
    const std::string text = FormatV("%*d", {std::int64_t{1000000000}, std::int64_t{1}});
    EXPECT_LE(text.size(), 100000u);
    EXPECT_EQ(text.back(), '1');
}

// The ',' mark reaches %f and %n, and %n then groups thousands with spaces. The variadic Format
// widens uint8_t and uint16_t to integers and float to double. 1.25f is exact in binary and so
// rounds half away to 1.3. const char*, std::string and string_view all serve %s.
TEST(DelphiFormat, DecimalMarkAndVariadicArguments) {
    EXPECT_EQ(FormatV("%.1f", {2.5}, ','), "2,5");
    EXPECT_EQ(FormatV("%n", {1234567.891}, ','), "1 234 567,89");
    const std::uint8_t byte = 200;
    const std::uint16_t word = 0xFFFF;
    EXPECT_EQ(platform::Format("%d %d %s %.1f %s", byte, word, "txt", 1.25f, std::string("s")),
              "200 65535 txt 1.3 s");
    EXPECT_EQ(platform::Format("%s: %3d%%", std::string_view("Готово"), 7), "Готово:   7%");
}

}  // namespace
