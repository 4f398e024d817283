// The inclinometer's zero, run on the production window's station.
#include "factory/calibration.h"
#include "production/fm_manufacture.h"

void TfmManufacture::replaceLast(const std::string& line) {
    station.replaceLast(line);
}

bool TfmManufacture::Setincl() {
    return factory::Setincl(station).ok;
}
