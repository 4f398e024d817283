// The configuration name the sensor holds, recorded in fzag.txt and in the final report, and the
// report's finishing steps that need the stand's modem and the SD card.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "common/sim_record.h"
#include "production/factory_fixture.h"
#include "sensorsim/firmware_registers.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

class FzNameOnSim : public FactoryOnSim {
protected:
    // Starts the simulated stand, shows the window and requires that it is showing and answers a
    // broadcast; a failed ASSERT inside this void helper only leaves the helper, so the calling
    // test carries on.
    void connect() {
        start();
        w->show();
        ASSERT_TRUE(w->Showing());
        ASSERT_TRUE(w->ConBroadcast());
    }
    // Writes the configuration of a file called `name` into the sensor.
    void writeConfig(const std::string& name) {
        // The file holds two fz assignments; the directory is set before the combo is searched for
        // the name, and a name that is not listed makes findText return -1, which clears the
        // selection.
        ASSERT_TRUE(platform::writeTextLines(work.path() / name, {"fz.a = 9;", "fz.b = 10;"}));
        w->dirfz->setText(QString::fromStdString(work.path().string()));
        w->cbfz->setCurrentIndex(w->cbfz->findText(QString::fromStdString(name)));
        w->GetFZ(1);
        ASSERT_TRUE(w->WriteFZ(1));
    }
    std::vector<std::string> fzag() const {
        std::vector<std::string> v;
        // The path is man_dir, then the device name of man_tip, then the unit number, then
        // fzag.txt; the read's result is not checked, and the test with a silent sensor expects no
        // lines here.
        platform::readTextLines(fs::path(manRun.man_dir) / getdevname(manRun.man_tip) /
                                    std::to_string(manRun.man_vnum) / "fzag.txt",
                                v);
        return v;
    }
    std::vector<std::string> report() const {
        std::vector<std::string> v;
        // Same unit folder as fzag(), under CMP/rep/final_rep.txt.
        platform::readTextLines(fs::path(manRun.man_dir) / getdevname(manRun.man_tip) /
                                    std::to_string(manRun.man_vnum) / "CMP/rep/final_rep.txt",
                                v);
        return v;
    }
    void runReport(std::initializer_list<QCheckBox*> options) {
        // Every box is cleared first so that only the unit box cbUR[0], the report box and the
        // given options are ticked when the run starts.
        for (QCheckBox* b : w->findChildren<QCheckBox*>()) SetCheckedSilent(b, false);
        SetCheckedSilent(w->cbUR[0], true);
        SetCheckedSilent(w->cbrep, true);
        for (QCheckBox* b : options) SetCheckedSilent(b, true);
        w->edlrep->setText("0");
        w->edlrepExit();
        manRun.man_rerun = false;
        w->btDO->click();
    }
};

TEST_F(FzNameOnSim, NameOfTheStoredBlock) {
    sensorsim::SensorConfig c = sensor(12);
    c.crcStatus = 256;
    sim.bus.addSensor(c);
    connect();
    writeConfig("R2.cfg.fzg");
    EXPECT_EQ(w->getFZName(), StepResult::Done);
    const auto lines = fzag();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("; VNum=1205;")) << lines[0];
    // The file was written as R2.cfg.fzg, but the name kept in fzag.txt is R2.fzg.
    EXPECT_EQ(lines[1], "R2.fzg");
    // The report keeps the name words as they are, filler included.
    runReport({});
    const auto rep = report();
    ASSERT_GE(rep.size(), 4u);
    // R2 plus 18 spaces makes a 20-character name field, printed whole.
    EXPECT_EQ(rep[3], "FZAG: R2" + std::string(18, ' '));
}

TEST_F(FzNameOnSim, NoBlockOnFirmware335WithAnOldSecondVersion) {
    sensorsim::SensorConfig c = sensor(12, 335);
    c.boardTests.ver1 = 20;
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    connect();
    EXPECT_EQ(w->getFZName(), StepResult::Done);
    // With firmware 335 and a board version of 20 the step still ends Done, and it records the
    // line for an absent name.
    EXPECT_EQ(fzag().at(1), "FZAG отсутствует.fzg");
    // Every command the sensor received is checked: code 105 never appears.
    for (std::uint16_t code : s.commands()) EXPECT_NE(code, 105);
}

TEST_F(FzNameOnSim, SilentSensorWritesNoFile) {
    sensorsim::Sensor& s = sim.bus.addSensor(sensor(12));
    connect();
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    EXPECT_EQ(w->getFZName(), StepResult::Failed);
    // The faults are lifted only after the step has returned Failed; fzag.txt must then hold
    // nothing, and the memo must show the write error.
    s.setFaults({});
    EXPECT_TRUE(fzag().empty());
    EXPECT_TRUE(memoHas("ERROR: write FL_MY"));
}

TEST_F(FzNameOnSim, ReportWithSdCardAndFskCheck) {
    sensorsim::SensorConfig c = sensor(12);
    sensorsim::Sensor& s = sim.bus.addSensor(c);
    ASSERT_TRUE(modem.start());
    connect();
    // The FSK check is pointed at the simulated modem's port; the modem was started before the
    // window connected.
    w->edfskport->setText(QString::number(kModemCom));
    sim.bus.startRecord();
    // Start of the recording; describeRecord below receives this moment together with the frames.
    const auto from = testutil::SimClock::now();
    runReport({w->cbsdfr, w->cbfsk2});
    const auto rep = report();
    // On a failure, what the simulator saw: the last frames on RS-485 (the switch to HART among
    // them), what the modem took and answered, and the end of the window's log.
    const std::vector<sensorsim::SensorBus::Exchange> record = sim.bus.record();
    const std::vector<sensorsim::SensorBus::Exchange> last(
        record.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(record.size(), 8)), record.end());
    std::string log;
    const std::vector<std::string> lines = memo();
    // Starts 8 lines before the end, or at 0 when the memo is shorter, so the unsigned index never
    // wraps.
    for (std::size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i)
        log += "\n  " + lines[i];
    SCOPED_TRACE("RS-485, the last frames: " + testutil::describeRecord(last, from) +
                 "\nmodem: " + std::to_string(modem.framesTaken()) + " frames taken, " +
                 std::to_string(modem.repliesSent()) + " replies sent, " +
                 std::to_string(modem.repliesLost()) + " lost\nthe log's end:" + log);
    ASSERT_GE(rep.size(), 3u);
    // The report's last three lines are the SD result, the FSK result and the overall OK, in that
    // order.
    EXPECT_EQ(rep[rep.size() - 3], "SD_ON=1, ok;");
    EXPECT_EQ(rep[rep.size() - 2], "FSK ok;");
    EXPECT_EQ(rep.back(), "<< OK >>");
    // The sd_on flash word is looked up in the register layout for firmware 350 and model 12;
    // after the report it must hold 1.
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(350, 12).number("sd_on"))),
              1);
    // The sensor answers on RS-485 again.
    EXPECT_TRUE(w->ConBroadcast());
}

}  // namespace
}  // namespace prodtest
