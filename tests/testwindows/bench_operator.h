// The operator at a test window's bench, looking while the window pumps its messages: the absorber
// put in front of the sensor or taken away when the window asks for it, and a one-off act as soon
// as a condition holds.
#pragma once

#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "common/act_when.h"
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

// Acts once, as soon as a condition holds. Gives up after `limit`: the test fails saying what it
// waited for, and `act` runs all the same, so that a run it was to stop ends; done stays false.
class When {
public:
    When(std::string what, std::function<bool()> condition, std::function<void()> act,
         std::chrono::milliseconds limit = std::chrono::seconds(60))
        : when_(
              std::move(what), std::move(condition),
              [this, act] {
                  done = true;
                  act();
              },
              limit, act, std::chrono::milliseconds(2)) {}
    // The condition named by where the When is made.
    When(std::function<bool()> condition, std::function<void()> act,
         std::source_location where = std::source_location::current())
        : When("the condition at " + std::filesystem::path(where.file_name()).filename().string() + ":" +
                   std::to_string(where.line()),
               std::move(condition), std::move(act)) {}
    When(const When&) = delete;
    When& operator=(const When&) = delete;

    bool done = false;

private:
    testutil::ActWhen when_;
};

}  // namespace testwintest
