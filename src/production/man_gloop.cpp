// Loop gain on the production window: the bus calibration, the F0 collector and the GLoop values
// from the unit's comparison snapshots, run on the window's station.
#include "factory/bus_steps.h"
#include "production/fm_manufacture.h"

StepResult TfmManufacture::SetGloop() {
    return factory::SetGloop(station);
}

bool TfmManufacture::Getf0_1(std::vector<TF0sled>& f0, std::uint16_t k, std::uint16_t t) {
    return factory::Getf0_1(station, f0, k, t);
}

int TfmManufacture::getCMPGlp() {
    return factory::getCMPGlp(station, {.ConBroadcast = [this] { return ConBroadcast(); }});
}
