// The drawing of one snapshot. This part holds the 3D geometry of the tilted-beam sensors.
#pragma once

#include "monitor/fot_file.h"

class TFotWiev {
public:
    TFotFile* tf = nullptr;  // the snapshot shown
    int tip = -1;            // model code of the snapshot's sensor
    double dalnost = 0.0;    // echo distance, mm
    double l0 = 0.0;         // installation height, mm
    // Height of the echo point above the bottom, the beam's angle from the vertical and the
    // longest slant range that still reaches the lowest allowed level.
    double level_3d = 0.0;
    double beam_ang_3d = 0.0;
    double len_max_3d = 0.0;

private:
    void Calc3d();
    friend struct TFotWievAccess;
};
