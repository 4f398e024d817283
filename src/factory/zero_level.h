// The zero level corrected at the report distance: the finished sensor measures a target at a
// known distance until the reading is stable, and its ZL0 is moved so that it reports that
// distance.
#pragma once

#include <cstdint>
#include <functional>

#include "factory/station.h"

namespace factory {

struct ZeroLevelOptions {
    // The model list's choice, whose working REG the measurement takes.
    int chosenModel = -1;
    // Gives the sensor soft configuration sc through register reg: 0 when done.
    std::function<int(std::uint16_t sc, std::uint16_t reg)> setSoftConf;
};

StepResult remakezl0(Station& st, const ZeroLevelOptions& o);

}  // namespace factory
