// The beam geometry of the tilted-beam sensors (the 3D sensor and the 64-beam sensor): a small
// affine transform and the height of a point on the beam above the tank bottom.
#pragma once

#include <array>

struct point3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct _axis {
    point3d ox;
    point3d oy;
    point3d oz;
};

// A 3 x 4 affine matrix row by row: elements 0..3 the x row, 4..7 the y row, 8..11 the z row;
// element 3 of each row is the translation. The fourth row (0, 0, 0, 1) is implied.
using ra12 = std::array<double, 12>;

class matrix3d {
public:
    // The axes turn the way the sensor's mounting angles are counted: rotations about ox and oy
    // go against the positive x and y axes, so they point the negative way.
    _axis axis;
    ra12 transformMatrix3d{};

    matrix3d() { init(); }
    // Sets the axes and the identity transform.
    void init();
    // Rotates by theta radians about axisvector, after the transform built so far. A vector
    // shorter than 1e-6 has no direction and leaves the transform as it is.
    void rotate(const point3d& axisvector, double theta);
    // Shifts by moveVector after the transform built so far.
    void translate(const point3d& moveVector);
    // Replaces the point by its image.
    void transform(point3d& point) const;

private:
    // C = A x B: the transform that applies B first, then A.
    static ra12 Multiply(const ra12& a, const ra12& b);
};

double DegToRad(double x);

// Height of the beam point at slant `range` above the bottom for a sensor mounted at `height`,
// its beam tilted by `tilt` towards the quadrant of `kind` (0 and 1: 0 deg, 2: 90, 3: 180,
// 4: 270) and the sensor itself turned by angX, angY, angZ (degrees). -1 for an unknown kind;
// a point below the bottom gives 0.
double BeamLevel(int kind, double tilt, double range, double angX, double angY, double angZ, double height);
