// The operator at a test window's bench, looking while the window pumps its messages: the absorber
// put in front of the sensor or taken away when the window asks for it, and a one-off act as soon
// as a condition holds.
#pragma once

#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "common/link_port_fixture.h"
#include "sensorsim/sensor.h"
#include "testwindows/test_frame.h"

namespace testwintest {

// A sensor at the ceiling bench (1500 mm, its own zero level 200), its inclinometer settling at
// 12 and -30 degrees.
inline sensorsim::SensorConfig ceilingBenchSensor(int address, int version, int model, int zn, int vn) {
    sensorsim::SensorConfig c = linktest::factorySensorAt(address, version, model, zn, vn);
    c.stand.enabled = true;
    c.stand.distanceMm = 1500;
    c.stand.ownZl0 = 200;
    c.tiltOutput.angX = 12;
    c.tiltOutput.angY = -30;
    c.tiltOutput.settleMs = 20;
    return c;
}

// When the window asks for the absorber, it is put in front of the sensor (at `level`, steady or
// varying) or taken away, and Continue is pressed, or STOP instead.
class Operator {
public:
    Operator(testwin::TestFrame& w, sensorsim::Sensor& s) : w_(w), s_(s) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    int level = 50;
    bool varying = false;
    bool pressContinue = true;
    // STOP is pressed at the prompt instead.
    bool pressStop = false;
    std::vector<std::string> prompts;

private:
    void look() {
        if (w_.btContinue->isHidden()) {
            shown_.clear();
            return;
        }
        const std::string caption = w_.btContinue->text().toStdString();
        if (caption == shown_) return;
        shown_ = caption;
        prompts.push_back(caption);
        sensorsim::AbsorberSettings a;
        if (caption == "Put absorber") a.level = level;
        a.varying = varying;
        s_.setAbsorber(a);
        if (pressStop) {
            w_.btStopClick();
        } else if (pressContinue) {
            w_.btContinue->click();
        }
    }
    testwin::TestFrame& w_;
    sensorsim::Sensor& s_;
    QTimer timer_;
    std::string shown_;
};

// Acts once, as soon as a condition holds.
class When {
public:
    When(std::function<bool()> condition, std::function<void()> act)
        : condition_(std::move(condition)), act_(std::move(act)) {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done || !condition_()) return;
            done = true;
            act_();
        });
        timer_.start();
    }
    bool done = false;

private:
    std::function<bool()> condition_;
    std::function<void()> act_;
    QTimer timer_;
};

}  // namespace testwintest
