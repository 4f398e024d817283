#include <cmath>
#include <numbers>

#include "link/devtypes.h"
#include "link/regmap.h"
#include "monitor/fot_wiev.h"
#include "monitor/geometry3d.h"

namespace {

// Angle words above this are negative tenths of a degree, counted down from 65535.
constexpr int kMaxPositiveAngleWord = 900;
// Beyond this cosine the beam points straight down and the arccos is taken as 0.
constexpr double kMaxCos = 0.99999;
// Shorter echo distances give no usable beam angle.
constexpr double kMinDistance = 0.001;
// From this beam angle on the lowest level is never reached.
constexpr double kMaxBeamAngle = 89.9;

double angleOf(int word) {
    return (word > kMaxPositiveAngleWord ? word - 65535 : word) / 10.0;
}

}  // namespace

void TFotWiev::Calc3d() {
    level_3d = 0.0;
    beam_ang_3d = 0.0;
    len_max_3d = 0.0;
    if (tf == nullptr || !tf->hasPar(regmap::incl3d)) return;
    const double minLevel = 10.0 * tf->parWord(regmap::minh3d);
    if (tip == devmodel::k64Beam) {
        len_max_3d = minLevel;
        return;
    }
    const int kind = tf->parWord(regmap::reg) - 1;
    const double tilt = angleOf(tf->parWord(regmap::incl3d));
    const double angX0 = angleOf(tf->parWord(regmap::ang_x0));
    const double angY0 = angleOf(tf->parWord(regmap::ang_y0));
    const double level = BeamLevel(kind, tilt, dalnost, angY0, angX0, 0.0, l0);
    if (level < 0.0) return;
    level_3d = level;
    double angle = 0.0;
    if (dalnost >= kMinDistance) {
        const double c = (l0 - level_3d) / dalnost;
        if (c >= -kMaxCos && c <= kMaxCos) angle = std::acos(c);
    }
    beam_ang_3d = angle * 180.0 / std::numbers::pi;
    if (beam_ang_3d < kMaxBeamAngle) len_max_3d = (l0 - minLevel) / std::cos(angle);
}
