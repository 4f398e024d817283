// The program started headless and connected to one simulated sensor, with the configuration
// tab ready to read, edit and write.
#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/startup_fixture.h"
#include "common/wait.h"
#include "link/msgtab.h"
#include "link/regmap.h"
#include "mainwindow/config_values.h"

namespace configtest {

class ConfigOnSim : public startuptest::ProgramTest {
protected:
    static constexpr int kCom = 51;
    static constexpr int kAddress = 7;

    void TearDown() override {
        startuptest::ProgramTest::TearDown();
        regmap::resetToProgramStart();
    }

    static sensorsim::SensorConfig sensorConfig(int version, int model = 1) {
        sensorsim::SensorConfig c;
        c.address = kAddress;
        c.version = version;
        c.model = model;
        c.onekoef = 1500;  // 150 mm a coefficient
        return c;
    }

    // A fixture whose tests check no wait's own length takes the program's pauses and the link's
    // times at the scale: call it before connectTo.
    void scaleTimes(double scale) { scaled_.emplace(scale); }

    // Starts the program and connects it to the sensor as the OK button does. Under a scale of the
    // program's pauses the sensor opens its session at that scale too: as late after command 24
    // against the program's pause as in real time.
    sensorsim::Sensor& connectTo(sensorsim::SensorConfig c) {
        c.sessionDelayMs = platform::scaledMs(c.sessionDelayMs);
        sensorsim::Sensor& s = sim.bus.addSensor(c);
        EXPECT_TRUE(sim.bus.start());
        startProgram();
        // The start-up sequence is not under test; its lines would fall among the read's.
        form->TStart->stop();
        ncom_sel = kCom;
        dev_link->sconnect(kCom, kAddress, tcol::SearchMode::Search, 1, 6);
        // The work after the window's activation is done before the test goes on, however
        // quickly the search found the sensor.
        EXPECT_TRUE(testutil::waitUntil([&] { return !form->tactivate->isActive(); }));
        EXPECT_EQ(dev_link->t_connect, 2) << "the sensor was not found";
        return s;
    }

    // Opens sub-page `page` (1..8) and reads it with the "Прочитать" button.
    void readPage(int page) {
        form->tcconf->setCurrentIndex(page - 1);
        form->sbReadconfClick();
    }

    // The log lines from the last start of a page read on.
    std::vector<std::string> readLines() const {
        const auto& all = oplog->str1();
        auto start = std::find(all.rbegin(), all.rend(), "Config reading...");
        if (start == all.rend()) return {};
        return std::vector<std::string>(start.base(), all.end());
    }

    std::vector<std::string> logFrom(std::size_t first) const {
        const auto& all = oplog->str1();
        return std::vector<std::string>(
            all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end());
    }
    std::size_t logSize() const { return oplog->str1().size(); }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Keys as the operator types them into a field.
    static void type(QWidget* w, const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(w, &press);
        }
    }
    static void key(QWidget* w, int k, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(w, &release);
    }
    static void enter(QWidget* w) { key(w, Qt::Key_Return, QStringLiteral("\r")); }
    static void retype(QLineEdit* e, const QString& text) {
        e->clear();
        type(e, text);
    }
    // The operator leaves the field with Tab.
    static void tabOut(QWidget* w) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(w, &out);
    }

    sensorsim::Sensor* sensor = nullptr;
    linktest::MappedBus sim{kCom, "ttyCFG51"};

private:
    std::optional<testutil::ScaledLinkTimes> scaled_;
};

}  // namespace configtest
