// The F0 tracking test on the production window's station.
#include "factory/bus_steps.h"
#include "production/fm_manufacture.h"

void TfmManufacture::GetF0(std::vector<TF0sled>& table) {
    factory::GetF0(station, table);
}

StepResult TfmManufacture::SledF0() {
    return factory::SledF0(station);
}
