// The simulated positioner stand's reading of its command texts.
#include "sensorsim/positioner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(PositionerCommands, Parsed) {
    // Each case gives the text, whether it is understood, whether it is setC, and the expected
    // horizontal and vertical angles.
    const struct {
        std::string text;
        bool understood, setCurrent;
        double h, v;
    } cases[] = {
        {"TurnTo +10.500 +0.000", true, false, 10.5, 0},
        {"TurnTo \0-5.250 +45.000"s, true, false, -5.25, 45},
        {"TurnTo x-5.250 -45.000", true, false, -5.25, -45},
        {"TurnTo +10,500 +3,250", true, false, 10.5, 3.25},
        {"setC +0.000 +0.000", true, true, 0, 0},
        {"TurnTo +10.500", false, false, 10.5, 0},
        {"Turn +1.000 +2.000", false, false, 0, 0},
        {"TurnTo +1.000 +2.000 junk", false, false, 1, 2},
    };
    // The s suffix keeps the NUL in the second text, which sits before the minus sign like the 'x'
    // in the third; a comma is also read as a decimal point.
    for (const auto& c : cases) {
        const sensorsim::StandCommand p = sensorsim::parseStandCommand(c.text);
        EXPECT_EQ(p.understood, c.understood) << c.text;
        // Angles are not compared for texts that are not understood, even though the table lists
        // them.
        if (!c.understood) continue;
        EXPECT_EQ(p.setCurrent, c.setCurrent) << c.text;
        EXPECT_DOUBLE_EQ(p.horizontal, c.h) << c.text;
        EXPECT_DOUBLE_EQ(p.vertical, c.v) << c.text;
    }
}

}  // namespace
