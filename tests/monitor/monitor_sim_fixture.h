// The monitor window connected to a simulated sensor: the window shown with the sensor's address
// in its field, and the monitors it started stopped at the end.
#pragma once

#include <QKeyCombination>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "common/config_fixture.h"
#include "monitor/form7.h"

namespace monitortest {

class MonitorOnSim : public configtest::ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    MonitorOnSim() { scaleTimes(0.1); }

    sensorsim::Sensor& connect(int version = 350, int model = 1) {
        sensorsim::Sensor& s = connectTo(sensorConfig(version, model));
        Form7->show();
        Form7->EdNd->setText(QString::number(kAddress));
        return s;
    }
    void TearDown() override {
        if (Form7.built() && Form7->fl_MonitorOn) Form7->StopMonitor();
        if (Form7.built() && Form7->fl_RegMonitor) Form7->StopRegMonitor();
        configtest::ConfigOnSim::TearDown();
    }
    static std::string statusBar() { return Form7->SB1->text().toStdString(); }
    static int combo(Qt::KeyboardModifiers mods, Qt::Key key) {
        return QKeyCombination(mods, key).toCombined();
    }
};

}  // namespace monitortest
