/*
 * Builds a 3 x 4 affine transform out of rotations about any axis and shifts, each acting after
 * the steps built so far, and maps points through it. BeamLevel uses it to find the height of one
 * point on a tilted beam. The transform starts as the identity from init. rotate multiplies a
 * rotation in from the left, translate adds to the translation column, and transform applies the
 * result. The order of the calls is therefore the order in which the steps act on a point.
 */
#include "monitor/geometry3d.h"

#include <cmath>
#include <numbers>

namespace {

// Below this length an axis vector has no usable direction.
constexpr double kMinAxisLength = 1e-6;

}  // namespace

void matrix3d::init() {
    axis.ox = {-1.0, 0.0, 0.0};
    axis.oy = {0.0, -1.0, 0.0};
    axis.oz = {0.0, 0.0, 1.0};
    transformMatrix3d = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0};
}

ra12 matrix3d::Multiply(const ra12& a, const ra12& b) {
    ra12 c{};
    for (int r = 0; r < 3; ++r) {
        const double* ar = &a[4 * r];
        for (int col = 0; col < 4; ++col) {
            c[4 * r + col] = ar[0] * b[col] + ar[1] * b[4 + col] + ar[2] * b[8 + col];
        }
        // Column 3 of b already brings in A's rotation times B's shift. Adding ar[3] accounts for
        // the implied 1 in B's fourth row, so the result's shift is A·tB + tA.
        c[4 * r + 3] += ar[3];
    }
    return c;
}

void matrix3d::rotate(const point3d& axisvector, double theta) {
    const double len =
        std::sqrt(axisvector.x * axisvector.x + axisvector.y * axisvector.y + axisvector.z * axisvector.z);
    // A zero or near-zero axis would divide by zero below, so the transform is left unchanged.
    if (len < kMinAxisLength) return;
    const double x = axisvector.x / len;
    const double y = axisvector.y / len;
    const double z = axisvector.z / len;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double t = 1.0 - c;
    // The axis–angle rotation matrix for the unit axis (x, y, z). It has no translation.
    const ra12 r = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, 0.0,
                    t * x * y + s * z, t * y * y + c,     t * y * z - s * x, 0.0,
                    t * x * z - s * y, t * y * z + s * x, t * z * z + c,     0.0};
    // The rotation goes on the left, so it acts after everything built so far, shifts included.
    transformMatrix3d = Multiply(r, transformMatrix3d);
}

void matrix3d::translate(const point3d& moveVector) {
    transformMatrix3d[3] += moveVector.x;
    transformMatrix3d[7] += moveVector.y;
    transformMatrix3d[11] += moveVector.z;
}

void matrix3d::transform(point3d& point) const {
    const ra12& m = transformMatrix3d;
    // A copy is needed because point.x is overwritten before y and z are computed from the old x.
    const point3d p = point;
    point.x = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
    point.y = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7];
    point.z = m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11];
}

double DegToRad(double x) {
    return x * std::numbers::pi / 180.0;
}

double BeamLevel(int kind, double tilt, double range, double angX, double angY, double angZ, double height) {
    double quadrant = 0.0;
    switch (kind) {
        case 2:
            quadrant = 90.0;
            break;
        case 3:
            quadrant = 180.0;
            break;
        case 4:
            quadrant = 270.0;
            break;
        default:
            // Kinds 0 and 1, and negative kinds, keep quadrant 0.
            if (kind > 4) return -1.0;
            break;
    }
    matrix3d m;
    // The beam is tilted first, then turned to its quadrant, then turned with the sensor, and then
    // lifted by height. Example: kind 0, all angles 0, height 5, range 3 gives z = −3 + 5 = 2;
    // range 7 gives −2, which is returned as 0.
    m.rotate(m.axis.oy, DegToRad(tilt));
    m.rotate(m.axis.oz, DegToRad(quadrant));
    m.rotate(m.axis.ox, DegToRad(angX));
    m.rotate(m.axis.oy, DegToRad(angY));
    m.rotate(m.axis.oz, DegToRad(angZ));
    m.translate({0.0, 0.0, height});
    point3d p{0.0, 0.0, -range};
    m.transform(p);
    return p.z < 0.0 ? 0.0 : p.z;
}
