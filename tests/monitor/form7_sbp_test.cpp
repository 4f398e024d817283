// The monitor window's save-to-flash service against the simulated sensor, on both firmware
// generations: the sessionless save with its report, and the save inside a device connection
// that old firmware needs, with the monitors stopped and started again around it.
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "common/config_fixture.h"
#include "common/link_time_scale.h"
#include "monitor/form7.h"
#include "production/fm_manufacture.h"
#include "testwindows/fm_man_ch.h"

namespace configtest {
namespace {

const std::string kSaved = "БЛОК ПАРАМЕТРОВ СОХРАНЁН";
const std::string kWriteError = "Ошибка записи";
const std::string kNoSensor = "Датчик не подключен";
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
constexpr std::uint16_t kSaveCommand = 30;
constexpr std::uint16_t kOpenSession = 24, kCloseSession = 25;

class Sbp : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    Sbp() { scaleTimes(0.1); }

    sensorsim::Sensor& connectAt(int version, std::uint16_t saveStatus = 256, int sessionDelayMs = 300) {
        sensorsim::SensorConfig c = sensorConfig(version);
        c.params.saveStatus = saveStatus;
        c.sessionDelayMs = sessionDelayMs;
        sensor = &connectTo(c);
        // Clicks on the monitors' buttons, as restarts are made.
        QObject::connect(Form7->BTStart, &QPushButton::clicked, [this] { ++monitorStarts; });
        QObject::connect(Form7->SBRegMonitor, &QPushButton::clicked, [this] { ++regMonitorStarts; });
        return *sensor;
    }
    static std::string status() { return Form7->SB1->text().toStdString(); }
    static QColor statusColour() { return Form7->SB1->palette().color(QPalette::Window); }

    int monitorStarts = 0;
    int regMonitorStarts = 0;
};

struct SessionlessCase {
    const char* name;
    std::uint16_t saveStatus;
    int silentWriteRegister;  // -1: every write answered
    int result;
    std::string text;
    QColor colour;
    std::uint64_t frames;  // requests the save took; 0: not counted (unanswered ones are re-sent)
};

void PrintTo(const SessionlessCase& c, std::ostream* os) {
    *os << c.name;
}

class SbpSessionless : public Sbp, public ::testing::WithParamInterface<SessionlessCase> {};

TEST_P(SbpSessionless, ReportsWhatTheSensorAnswered) {
    const SessionlessCase& c = GetParam();
    // The link's reply times at the scale: the unanswered command waits them out in a fraction of
    // the time, and on the simulator's line a reply the simulator is still sending when the scaled
    // wait runs out is waited for (a busy machine runs its thread late), so that every frame the
    // rows count is one the program chose to send.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = connectAt(350, c.saveStatus);
    sensorsim::Faults f;
    f.silentWriteRegister = c.silentWriteRegister;
    s.setFaults(f);
    Form7->fl_MonitorOn = true;  // firmware 350 saves beside the running monitor
    const std::uint64_t before = s.framesTaken();

    EXPECT_EQ(Form7->sbp(), c.result);

    EXPECT_EQ(status(), c.text);
    EXPECT_EQ(statusColour(), c.colour);
    if (c.frames != 0) {
        EXPECT_EQ(s.framesTaken() - before, c.frames);
    }
    const bool saved = c.result == 0;
    EXPECT_EQ(s.flash().empty(), !saved);
    if (saved) {
        EXPECT_EQ(s.flash().at(65021), 100) << "the save's argument is in the saved block";
    }
    EXPECT_TRUE(Form7->fl_MonitorOn) << "the monitor is not touched";
    EXPECT_EQ(monitorStarts, 0);
    EXPECT_EQ(Form7->fl_mu, 0);
    EXPECT_EQ(dev_link->t_connect, 2);
}

INSTANTIATE_TEST_SUITE_P(Fw350, SbpSessionless,
                         ::testing::Values(
                             // Two writes and the read of the report.
                             SessionlessCase{"Saved", 256, -1, 0, kSaved, kGreen, 3},
                             SessionlessCase{"RefusedWith0", 0, -1, 1000, kWriteError, kRed, 3},
                             SessionlessCase{"RefusedWith255", 255, -1, 1255, kWriteError, kRed, 3},
                             // The command write goes unanswered: no report is read.
                             SessionlessCase{"CommandUnanswered", 256, 65022, 1, kNoSensor, kRed, 0}),
                         [](const ::testing::TestParamInfo<SessionlessCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Sbp, WithoutASensorNothingIsSentOrShown) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensorConfig(350));
    ASSERT_TRUE(sim.bus.start());
    startProgram();
    form->TStart->stop();
    ASSERT_LT(dev_link->t_connect, 2);
    EXPECT_EQ(Form7->sbp(), 1);
    EXPECT_EQ(s.framesTaken(), 0u);
    EXPECT_EQ(status(), "");
    EXPECT_EQ(Form7->fl_mu, 0);
}

TEST_F(Sbp, OldFirmwareSavesInADeviceConnectionAndRestartsTheMonitorsThatRan) {
    struct Case {
        bool monitor, regMonitor;
    };
    for (const Case c : {Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "monitor " << c.monitor << ", register monitor " << c.regMonitor);
        if (!sensor) connectAt(150);
        const std::size_t commandsBefore = sensor->commands().size();
        const int savesBefore = sensor->flashSaves();
        monitorStarts = regMonitorStarts = 0;
        Form7->fl_MonitorOn = c.monitor;
        Form7->fl_RegMonitor = c.regMonitor;
        Form7->setEnabled(false);

        EXPECT_EQ(Form7->sbp(), 0);

        const std::vector<std::uint16_t> all = sensor->commands();
        EXPECT_EQ(
            std::vector<std::uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(commandsBefore), all.end()),
            (std::vector<std::uint16_t>{kOpenSession, kSaveCommand, kCloseSession}));
        EXPECT_EQ(sensor->flashSaves(), savesBefore + 1);
        EXPECT_EQ(sensor->flash().at(65021), 100);
        EXPECT_EQ(status(), kSaved);
        EXPECT_EQ(dev_link->t_connect, 2) << "the device connection was ended";
        EXPECT_EQ(monitorStarts, c.monitor ? 1 : 0);
        EXPECT_EQ(regMonitorStarts, c.regMonitor ? 1 : 0);
        EXPECT_TRUE(Form7->isEnabled());
        EXPECT_EQ(Form7->fl_mu, 0);
    }
}

TEST_F(Sbp, OldFirmwareWithoutADeviceConnectionSavesNothingAndRestartsTheMonitors) {
    // The sensor never reports its connection open.
    sensorsim::Sensor& s = connectAt(150, 256, 600000);
    Form7->fl_MonitorOn = true;
    Form7->fl_RegMonitor = true;
    Form7->setEnabled(false);
    fmManufacture->show();  // the window is enabled all the same

    EXPECT_EQ(Form7->sbp(), 1);

    EXPECT_EQ(s.commands(), std::vector<std::uint16_t>{kOpenSession}) << "no save, no end of a connection";
    EXPECT_EQ(s.flashSaves(), 0);
    EXPECT_EQ(status(), kNoSensor);
    EXPECT_EQ(statusColour(), kRed);
    EXPECT_EQ(monitorStarts, 1);
    EXPECT_EQ(regMonitorStarts, 1);
    EXPECT_TRUE(Form7->isEnabled());
    EXPECT_EQ(Form7->fl_mu, 0);
    fmManufacture->hide();
}

TEST_F(Sbp, ShowingProductionWindowKeepsTheMonitorDisabled) {
    connectAt(150);
    struct Case {
        const char* name;
        platform::Form* window;  // showing during the save; nullptr none
        bool enabledAfter;
    };
    const Case cases[] = {
        {"none", nullptr, true},
        {"fmManufacture", fmManufacture, false},
        {"fmManCh", fmManCh, false},
    };
    for (const Case& c : cases) {
        if (c.window) c.window->show();
        Form7->setEnabled(false);
        EXPECT_EQ(Form7->sbp(), 0) << c.name;
        EXPECT_EQ(Form7->isEnabled(), c.enabledAfter) << c.name;
        if (c.window) c.window->hide();
    }
}

}  // namespace
}  // namespace configtest
