// The angle fields: the word each text gives and whether it is accepted.
#include "testwindows/angles.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

TEST(AngleFields, TenthsHalvesUpTruncatedAndTheLimit) {
    const struct {
        const char* text;
        char mark;
        std::uint16_t word;
        bool accepted;
    } cases[] = {
        {"20", '.', 200, true},     {"20.0", '.', 200, true},   {"20.1", '.', 201, false},
        {"0.04", '.', 0, true},     {"-0.1", '.', 0, true},     {"-0.15", '.', 65535, false},
        {"", '.', 60000, false},    {"abc", '.', 60000, false}, {"1,5", ',', 15, true},
        {"1.5", ',', 60000, false}, {"12.34", '.', 123, true},
    };
    // Each text gives its word in tenths, cut rather than rounded ("12.34" gives 123), and counts
    // as accepted only when that word is at most kMaxAngle, which these cases place between 200
    // (accepted) and 201 (refused); text that does not parse with the given mark, such as "1.5"
    // under ',', gives the same refused word as empty text.
    for (const auto& c : cases) {
        const std::uint16_t w = testwin::angleWord(QString::fromUtf8(c.text), c.mark);
        EXPECT_EQ(w, c.word) << c.text;
        EXPECT_EQ(w <= testwin::kMaxAngle, c.accepted) << c.text;
    }
}

TEST(AngleFields, TheLineNamesTheSerialAndTheTenths) {
    EXPECT_EQ(testwin::anglesLine(1234, {15, 200, 0, 7}), " S/N=1234 > a2=15; a3=200; a4=0; a5=7;");
}

}  // namespace
