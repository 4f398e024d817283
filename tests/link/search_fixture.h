// A link made the program's link (dev_link) on a simulated bus with sensors of the test's
// choice, with the operation log captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/dialogs.h"

namespace linktest {

class SearchOnSim : public ::testing::Test {
protected:
    static constexpr int kCom = 43;
    static constexpr int kNoPort = 44;

    void SetUp() override {
        unsetenv(comVar(kNoPort).c_str());
        fl_debug = 0;
        snapshotSetModel = nullptr;
        regmap::resetToProgramStart();
        regmap_init(0, 0, 0);
        oplog = &ops;
        ncom_sel = kCom;
    }
    void TearDown() override {
        if (link) link->closecom();
        dev_link = nullptr;
        oplog = nullptr;
        snapshotSetModel = nullptr;
    }

    sensorsim::Sensor& add(sensorsim::SensorConfig c) { return sim.bus.addSensor(c); }
    static sensorsim::SensorConfig sensor(int address, int model = 1, int version = 350) {
        sensorsim::SensorConfig c = sensorAt(address, version);
        c.model = model;
        return c;
    }
    // contype 0 RS-485, 1 HART FSK modem (1200 Bd), 2 Bluetooth.
    tcol& makeLink(int contype = 0) {
        if (!sim.bus.running()) {
            EXPECT_TRUE(sim.bus.start());
        }
        link = std::make_unique<tcol>(0, contype == 1 ? 1 : 8, 2, 2, contype, 131);
        link->setlog(&linkLog);
        dev_link = link.get();
        return *link;
    }
    // The port open with the device at nd found, as a search leaves it.
    tcol& foundAt(int nd, int version, int model) {
        tcol& l = makeLink();
        EXPECT_TRUE(l.opencom(kCom));
        l.ncom0 = kCom;
        l.nd0 = nd;
        l.t_connect = 2;
        setCurrentDevice(version, model, 0);
        regmap_init(version);
        return l;
    }
    bool linkLogHas(const std::string& line) {
        platform::processMessages();  // the link hands its lines over through the UI thread
        return std::count(linkLog.lines.begin(), linkLog.lines.end(), line) > 0;
    }
    int opCount(const std::string& line) const {
        return static_cast<int>(std::count(opLines.lines.begin(), opLines.lines.end(), line));
    }
    std::vector<int> found() const {
        std::vector<int> list;
        for (const Dev& d : link->devlist)
            if (d.nd != 256) list.push_back(d.nd);
        return list;
    }
    // A continuous search of addresses 1 and 2, its sensor at 2, made ready to run.
    tcol& continuousSearchOfAddressTwo(sensorsim::Sensor*& sensorAtTwo) {
        sensorAtTwo = &add(sensor(2));
        tcol& l = makeLink();
        l.MaxNum = 2;
        l.fl_loop = true;
        return l;
    }
    // The sensor at 2 probed twice and in the list, whichever sweep put it there.
    bool listedAfterTwoProbes(const sensorsim::Sensor& s) const {
        return s.framesTaken() >= 2 && found() == std::vector<int>{2};
    }

    MappedBus sim{kCom, "ttySIM43"};
    CaptureLog linkLog;
    CaptureLog opLines;
    tlog ops{"", &opLines, nullptr};
    std::unique_ptr<tcol> link;
    platform::DialogResponder dialogs;
};

}  // namespace linktest
