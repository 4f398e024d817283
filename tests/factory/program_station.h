// The program started for its monitor windows, with the factory's pauses shortened: the steps then
// run on a station and a run state of the test's own, never on the production window's.
#pragma once

#include "common/startup_fixture.h"
#include "factory/station.h"
#include "link/regmap.h"

namespace factorytest {

class ProgramStation : public startuptest::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        man_timescale = 0.02;
    }
    void TearDown() override {
        man_timescale = 1.0;
        ProgramTest::TearDown();
        regmap::resetToProgramStart();
    }
};

}  // namespace factorytest
