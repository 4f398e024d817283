// The register map after a search: the windows go on talking to the sensor just found, whatever
// snapshot the snapshot object holds.
#include <gtest/gtest.h>

#include "common/link_port_fixture.h"
#include "common/startup_fixture.h"
#include "link/regmap.h"
#include "monitor/fot_file.h"

namespace {

class SearchMapTest : public startuptest::ProgramTest {
protected:
    static constexpr int kCom = 46;
    linktest::MappedBus sim{kCom, "ttySIM46"};
};

TEST_F(SearchMapTest, FoundSensorsVersionDecidesTheMapNotTheLoadedSnapshots) {
    sensorsim::SensorConfig c = linktest::sensorAt(7, 350);
    c.model = 33;
    sim.bus.addSensor(c);
    ASSERT_TRUE(sim.bus.start());
    startProgram();
    ASSERT_NE(fot_file, nullptr);
    fot_file->VerBP = 300;  // a snapshot of older firmware is on view

    dev_link->sconnect(kCom, 7, tcol::SearchMode::Search, 0, 0);
    ASSERT_GE(dev_link->t_connect, 2);
    EXPECT_EQ(dev_link->VerBP, 350);
    EXPECT_EQ(dev_link->dTip & 0xFF, 33);
    EXPECT_EQ(fot_file->model, 33);
    // Model 33's speed registers exist from firmware 342 on: at 300 they would be 0.
    EXPECT_EQ(regmap::spd, 3537);
    EXPECT_EQ(regmap::buffer_fot, 20000);
    dev_link->closecom();
}

}  // namespace
