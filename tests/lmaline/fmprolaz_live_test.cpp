// The editor on the live echo of a simulated sensor with a near-zone leak-through: opened by key O
// on the running monitor, the automatic line lies over the leak and stays while frames arrive.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "common/config_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "lmaline/fmprolaz.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/dialogs.h"
#include "sensorsim/firmware_registers.h"

namespace {

class EditorLive : public configtest::ConfigOnSim {
protected:
    void SetUp() override {
        configtest::ConfigOnSim::SetUp();
        prlzState.reset();
    }
    void TearDown() override {
        if (fmprolaz.built() != nullptr) fmprolaz->hide();
        if (Form7.built() && Form7->fl_MonitorOn) Form7->StopMonitor();
        configtest::ConfigOnSim::TearDown();
    }
    void startLive() {
        sensorsim::SensorConfig c = sensorConfig(350);
        c.distance = 60000;  // the echo at coefficient 40: the buffer starts at its first coefficient
        c.leakTop = 120;
        c.leakBins = 20;
        sensorsim::Sensor& s = connectTo(c);
        // Low far-zone levels and an early first coefficient, so that the leak decides the line.
        const sensorsim::FirmwareRegisters r(350, 1);
        s.setReg(static_cast<std::uint16_t>(r.number("kr3")), 5);
        s.setReg(static_cast<std::uint16_t>(r.number("kr3_1")), 4);
        s.setReg(static_cast<std::uint16_t>(r.number("N0")), 2);
        s.setRegs(static_cast<std::uint16_t>(r.number("kk01")), std::vector<std::uint16_t>(16, 1));
        fot_file->SetPath(snapshots.path().string());
        Form7->show();
        Form7->EdNd->setText(QString::number(kAddress));
        Form7->CBType->setCurrentIndex(graphtype::kExtended);
        Form7->BTStart->click();
        ASSERT_TRUE(Form7->fl_MonitorOn);
        ASSERT_TRUE(
            testutil::waitUntil([] { return Form7->sum > 2 && fot_file->reg == 9 && fot_file->per[0] != 0; },
                                std::chrono::seconds(10)));
    }
    static std::vector<int> lineWords() {
        std::vector<int> w;
        for (int i = 0; i < 16; ++i)
            w.push_back(fot_file->per[static_cast<std::size_t>(regmap::kk01 - regmap::znum + i)]);
        return w;
    }
    testutil::TempDir snapshots{"lmalive"};
    // The program's fixed pauses are not under test here: at a tenth of their length.
    testutil::ProgramTimeScale timeScale{0.1};
};

TEST_F(EditorLive, AutomaticLineOverTheLeakStaysWhileFramesArrive) {
    platform::DialogResponder answers;
    startLive();
    ASSERT_TRUE(Form7->runShortcut(Qt::Key_O));
    ASSERT_TRUE(fmprolaz->isVisible());
    EXPECT_EQ(fmprolaz->height(), 420) << "firmware 350 uses the interference line";
    EXPECT_TRUE(fmprolaz->btwpr->isEnabled());
    EXPECT_TRUE(fmprolaz->btsbp->isEnabled());
    const std::vector<int> sensorLine = lineWords();
    EXPECT_EQ(sensorLine, std::vector<int>(16, 1)) << "the simulated sensor's line";
    EXPECT_EQ(fmprolaz->edresk31->text(), "4");

    fmprolaz->ednkoef->setText("30");
    fmprolaz->drawcursor();
    fmprolaz->btauto->click();
    const std::vector<int> line = lineWords();
    EXPECT_NE(line, sensorLine);
    EXPECT_EQ(line[0], sensorLine[0]) << "bins before the first measured one keep their value";
    EXPECT_GT(line[2], line[12]) << "highest over the leak";
    // Over 2.5 x each sample of the drawing, the interference line taken off.
    for (int i = 2; i < 16; ++i) {
        const int j = i - fot_file->n0_mbuf;
        if (j < 0) continue;
        EXPECT_GE(line[i], 2.5 * (fotwiev->KSPNorm * fotwiev->data[j] - fotwiev->pomeha[j]) - 1) << i;
    }
    EXPECT_TRUE(fot_file->fl_pomeha_lock);
    const int at = Form7->sum;
    ASSERT_TRUE(testutil::waitUntil([&] { return Form7->sum > at + 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(lineWords(), line) << "live frames keep the edited line";

    // Closing asks before the unsaved line is lost; "No" keeps the sensor as it is.
    fmprolaz->close();
    ASSERT_FALSE(answers.asked().empty());
    EXPECT_EQ(answers.asked().back().text, msg(152));
    EXPECT_FALSE(fmprolaz->isVisible());
    EXPECT_FALSE(fot_file->fl_pomeha_lock);
}

}  // namespace
