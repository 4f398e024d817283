// Beam geometry of the tilted-beam sensors: the affine transform, the beam level and the three
// 3D values of the drawing.
#include "monitor/geometry3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "link/globals.h"
#include "link/regmap.h"
#include "monitor/fot_wiev.h"

// Gives the tests a way to run TFotWiev::Calc3d; the Calc3dTest cases below call it only through
// this struct.
struct TFotWievAccess {
    static void Calc3d(TFotWiev& w) { w.Calc3d(); }
};

namespace {

// cos(DegToRad(90)) is about 6e-17, not 0, so turned points are compared within this margin rather
// than exactly.
constexpr double kEps = 1e-9;

void expectPoint(const point3d& p, double x, double y, double z) {
    EXPECT_NEAR(p.x, x, kEps);
    EXPECT_NEAR(p.y, y, kEps);
    EXPECT_NEAR(p.z, z, kEps);
}

// Both an all-zero axis and one of length 1e-7 leave the matrix bit-for-bit equal to what
// translate() made, so an axis that short counts as no axis.
TEST(Matrix3d, ZeroAxisLeavesTheTransformUnchanged) {
    matrix3d m;
    m.translate({1.0, 2.0, 3.0});
    const ra12 before = m.transformMatrix3d;
    m.rotate({0.0, 0.0, 0.0}, 1.0);
    m.rotate({1e-7, 0.0, 0.0}, 1.0);
    EXPECT_EQ(m.transformMatrix3d, before);
}

// A positive angle about ox carries +y to -z, while the same angle about oz carries +x to +y.
TEST(Matrix3d, AxesTurnAgainstThePositiveXAndY) {
    matrix3d m;
    m.rotate(m.axis.ox, DegToRad(90.0));
    point3d p{0.0, 1.0, 0.0};
    m.transform(p);
    expectPoint(p, 0.0, 0.0, -1.0);

    matrix3d z;
    z.rotate(z.axis.oz, DegToRad(90.0));
    point3d q{1.0, 0.0, 0.0};
    z.transform(q);
    expectPoint(q, 0.0, 1.0, 0.0);
}

// Trace of a: the turn moves (1,0,0) to (0,1,0), then the shift gives (1,3,3). Trace of b: the
// origin moves to (1,0,0), then turns to (0,1,0).
TEST(Matrix3d, LaterStepsApplyAfterEarlierOnes) {
    // Rotate, then shift: the shift is not rotated.
    matrix3d a;
    a.rotate(a.axis.oz, DegToRad(90.0));
    a.translate({1.0, 2.0, 3.0});
    point3d p{1.0, 0.0, 0.0};
    a.transform(p);
    expectPoint(p, 1.0, 3.0, 3.0);

    // Shift, then rotate: the shifted origin turns with the rest.
    matrix3d b;
    b.translate({1.0, 0.0, 0.0});
    b.rotate(b.axis.oz, DegToRad(90.0));
    point3d o{0.0, 0.0, 0.0};
    b.transform(o);
    expectPoint(o, 0.0, 1.0, 0.0);

    // Two rotations about different axes do not commute; the order must be kept.
    matrix3d c;
    // Turning about x first would leave (1,0,0) in place and the turn about z would end it at
    // (0,1,0), so (0,0,1) shows the z turn ran first.
    c.rotate(c.axis.oz, DegToRad(90.0));
    c.rotate({1.0, 0.0, 0.0}, DegToRad(90.0));
    point3d r{1.0, 0.0, 0.0};
    c.transform(r);
    expectPoint(r, 0.0, 0.0, 1.0);
}

TEST(Matrix3d, DegToRad) {
    EXPECT_DOUBLE_EQ(DegToRad(180.0), std::numbers::pi);
}

// One row of BeamLevel's arguments in call order, with angles in degrees, and the level it must
// return.
struct BeamCase {
    const char* what;
    int kind;
    double tilt, range, angX, angY, angZ, height;
    double expect;
};

// The expected level of the 10-degree rows: 10000 - 3000 * cos 10°, about 7045.6.
const double kCos10 = std::cos(DegToRad(10.0));

// The plain level is height - range * cos(tilt): 10000 - 3000 = 7000. A range past the height
// gives 0, not a negative level. Kinds 5 and 7 give -1. Kinds 0 and below behave like kind 1. With
// tilt 30 and mounting angle 30 the factor is cos 0 = 1 for kind 2 (4000), cos 60 = 0.5 for kind 4
// (4500), and cos30·cos30 = 0.75 for kind 1 (4250).
const BeamCase kBeamCases[] = {
    {"straight down", 1, 0, 3000, 0, 0, 0, 10000, 7000},
    {"kind 0 is the first quadrant", 0, 0, 3000, 0, 0, 0, 10000, 7000},
    {"kinds below 0 too", -3, 0, 3000, 0, 0, 0, 10000, 7000},
    {"below the bottom gives 0", 1, 0, 12000, 0, 0, 0, 10000, 0},
    {"kind 5 is unknown", 5, 0, 3000, 0, 0, 0, 10000, -1},
    {"kind 7 is unknown", 7, 0, 3000, 0, 0, 0, 10000, -1},
    {"tilt alone, quadrant 1", 1, 10, 3000, 0, 0, 0, 10000, 10000 - 3000 * kCos10},
    {"tilt alone, quadrant 4", 4, 10, 3000, 0, 0, 0, 10000, 10000 - 3000 * kCos10},
    {"tilt 60 halves the depth", 2, 60, 2000, 0, 0, 0, 5000, 4000},
    {"a turn about the vertical changes no height", 3, 20, 2000, 0, 0, 77, 5000,
     5000 - 2000 * std::cos(DegToRad(20.0))},
    // Tilt and mounting angle add up, cancel or stay apart with the quadrant.
    {"tilt across the mounting angle", 1, 30, 1000, 30, 0, 0, 5000, 5000 - 750},
    {"tilt against the mounting angle", 2, 30, 1000, 30, 0, 0, 5000, 4000},
    {"tilt with the mounting angle", 4, 30, 1000, 30, 0, 0, 5000, 4500},
};

TEST(BeamLevel, TableOfMountings) {
    for (const auto& c : kBeamCases) {
        EXPECT_NEAR(BeamLevel(c.kind, c.tilt, c.range, c.angX, c.angY, c.angZ, c.height), c.expect, 1e-6)
            << c.what;
    }
}

// The 3D values of the drawing, from the parameter block of a 3D-sensor snapshot.
class Calc3dTest : public ::testing::Test {
protected:
    // Version 339 with model 16 has the 3D registers. Zeroing per makes every word not written by
    // setWords read 0. l0 acts as the mounting height, so the first row gives 10000 - 4000 = 6000.
    void SetUp() override {
        regmap::resetToProgramStart();
        regmap_init(339, 16, 0);
        fot.per.assign(fot.per.size(), 0);
        wiev.tf = &fot;
        wiev.tip = 16;
        wiev.l0 = 10000.0;
    }
    // Resets regmap so that this fixture's register map does not reach later tests.
    void TearDown() override { regmap::resetToProgramStart(); }

    // Angle words in tenths of a degree as the sensor stores them.
    void setWords(int kind, int tilt, int angX0, int angY0, int minh) {
        // The register word holds the kind plus one, so kind 1 is written as 2.
        fot.setParWord(regmap::reg, kind + 1);
        fot.setParWord(regmap::incl3d, tilt);
        fot.setParWord(regmap::ang_x0, angX0);
        fot.setParWord(regmap::ang_y0, angY0);
        fot.setParWord(regmap::minh3d, minh);
    }

    TFotFile fot;
    TFotWiev wiev;
};

// tip and dalnost go into the view. level, angle and lenMax are the expected level_3d, beam_ang_3d
// and len_max_3d.
struct Calc3dCase {
    const char* what;
    int tip, kind, tilt, angX0, angY0, minh;
    double dalnost;
    double level, angle, lenMax;
};

// Word 65526 read as a signed 16-bit value is -10 tenths, -0.9°; the angle comes back as 0.9.
const double kCos09 = std::cos(DegToRad(0.9));

// The tip-16 rows fit level = l0 - dalnost * cos(angle) and lenMax = (l0 - 10 * minh) /
// cos(angle). Tilt 60 gives 10000 - 2000 = 8000 and 9500 / 0.5 = 19000. At 90° lenMax is 0. With
// dalnost 0 the angle stays 0, so lenMax is 9500. Tip 33 gets only 10 * minh, which is 700.
const Calc3dCase kCalc3dCases[] = {
    {"echo straight below", 16, 1, 0, 0, 0, 50, 4000, 6000, 0, 9500},
    {"tilt 60", 16, 1, 600, 0, 0, 50, 4000, 8000, 60, 19000},
    {"word 65526 is -0.9 degrees", 16, 1, 65526, 0, 0, 0, 4000, 10000 - 4000 * kCos09, 0.9, 10000 / kCos09},
    {"word 900 is 90 degrees: beam level, no range limit", 16, 1, 900, 0, 0, 50, 4000, 10000, 90, 0},
    {"no distance: no angle", 16, 1, 300, 0, 0, 50, 0, 10000, 0, 9500},
    {"unknown kind leaves all three 0", 16, 7, 300, 0, 0, 50, 4000, 0, 0, 0},
    {"64-beam sensor: only the range limit", 33, 1, 300, 0, 0, 70, 4000, 0, 0, 700},
    // The mounting angles enter the beam swapped: ang_y0 about x, ang_x0 about y.
    {"ang_y0 against the tilt", 16, 2, 300, 0, 300, 0, 4000, 6000, 0, 10000},
    {"ang_x0 across the tilt", 16, 2, 300, 300, 0, 0, 4000, 7000, std::acos(0.75) * 180 / std::numbers::pi,
     10000 / 0.75},
};

TEST_F(Calc3dTest, TableOfSnapshots) {
    for (const auto& c : kCalc3dCases) {
        setWords(c.kind, c.tilt, c.angX0, c.angY0, c.minh);
        wiev.tip = c.tip;
        wiev.dalnost = c.dalnost;
        // Each row starts from -5, so a row that left a value untouched fails instead of passing
        // on the previous row's result.
        wiev.level_3d = wiev.beam_ang_3d = wiev.len_max_3d = -5.0;
        TFotWievAccess::Calc3d(wiev);
        EXPECT_NEAR(wiev.level_3d, c.level, 1e-6) << c.what;
        EXPECT_NEAR(wiev.beam_ang_3d, c.angle, 1e-6) << c.what;
        EXPECT_NEAR(wiev.len_max_3d, c.lenMax, 1e-6) << c.what;
    }
}

TEST_F(Calc3dTest, FirmwareWithout3dParametersGivesZeros) {
    setWords(1, 300, 0, 0, 50);
    // Re-initialised after setWords: the words stay in per, but this map lacks the 3D registers,
    // and all three values become exactly 0.
    regmap_init(339, 0, 0);  // the same version without the 3D model's registers
    wiev.dalnost = 4000;
    wiev.level_3d = wiev.beam_ang_3d = wiev.len_max_3d = -5.0;
    TFotWievAccess::Calc3d(wiev);
    EXPECT_EQ(wiev.level_3d, 0.0);
    EXPECT_EQ(wiev.beam_ang_3d, 0.0);
    EXPECT_EQ(wiev.len_max_3d, 0.0);
}

}  // namespace
