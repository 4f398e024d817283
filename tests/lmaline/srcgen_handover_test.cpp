// The hand-over by files, end to end: one sensor through the production window's own steps on the
// simulated stand (start-up with its configuration file, the calibration set, captures with the
// zero level, normalisation and comparison copies, the final report), the line editor's batch over
// the comparison copies, then the source generator over the folder the line left: every result
// file the line wrote is read and taken as the line meant it, nothing is missing, and the
// sensor's init.cpp is the expected one.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>

#include "common/link_port_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "factory/man_tables.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/tlog.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/source_gen.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "production/sim_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVnum = 1205, kZnum = 4321, kModel = 14, kOwnZl0 = 1234;  // 26K2_UN

class HandOver : public prodtest::ProductionSimTest {
protected:
    HandOver() : ProductionSimTest(0.01) {}
    static constexpr int kCom = 58;
    // The line's steps wait out reply time-outs (the stand's searches, the sensor's restarts) at
    // the scale as well.
    testutil::LinkTimesScaled linkTimes;

    static sensorsim::SensorConfig unit() {
        sensorsim::SensorConfig c = sensor(7, kModel, 350, kVnum);
        c.factoryNumber = kZnum;
        c.crcStatus = 256;
        for (auto& [code, test] : c.boardTests.tests) test.durationMs = 0;
        c.tiltOutput.angX = 31000;
        c.tiltOutput.angY = 32000;
        c.tiltOutput.settleMs = 20;
        c.stand.enabled = true;
        c.stand.distanceMm = 2500;
        c.stand.ownZl0 = kOwnZl0;
        c.sessionDelayMs = 0;  // the session opens at once: the wait for it is not under test here
        return c;
    }
    fs::path unitDir() const { return work.path() / getdevname(kModel) / std::to_string(kVnum); }
    void uncheckAll() {
        for (QCheckBox* b : w->findChildren<QCheckBox*>()) SetCheckedSilent(b, false);
    }
    // The log since the last run began, when that run failed a step; empty otherwise.
    std::string failed() const {
        std::string text;
        bool bad = false;
        for (std::size_t i = runFrom; i < oplog->str1().size(); ++i) {
            const std::string& l = oplog->str1()[i];
            text += l + "\n";
            if (l.rfind("Failed steps", 0) == 0 || l.rfind("stopped steps", 0) == 0) bad = true;
        }
        return bad ? text : std::string();
    }
    // One run of the production window at a position over the points (U, R) with the boxes ticked.
    void run(int position, std::initializer_list<std::pair<int, int>> points,
             std::initializer_list<QCheckBox*> ops, const char* leica = "0") {
        runChosen(position, points, ops, leica);
        ASSERT_EQ(failed(), "");
    }
    void stand(double mm) {
        sensorsim::StandSettings st = sensorOnStand->config().stand;
        st.distanceMm = mm;
        sensorOnStand->setStand(st);
    }

    // The firmware source root: a tree with the template and its output folder, the register
    // header, and the hardware description the line recorded; the generator's settings.
    void fillSourceTree() {
        const fs::path golden = KAV_INITGEN_GOLDEN;
        fs::create_directories(src.path() / "330/HARD2RLS");
        fs::copy_file(golden / "modbus330.h", src.path() / "modbus330.h");
        std::string tpl = testutil::readBytes(golden / "init.cpp");
        for (std::size_t at; (at = tpl.find("T57K2_UN")) != std::string::npos;)
            tpl.replace(at, 8, "T26K2_UN");
        testutil::writeBytes(src.path() / "330/init.cpp", tpl);
        fs::copy_file(golden / "fzag.txt", src.path() / "R2.fzg");
        writeConfig("srcdir.txt", {src.path().string(), work.path().string(), "3", "3", "100", "400", "500",
                                   "5000", "0", "4600", "1", "-1", "0", (src.path() / "vdsp").string(), "0",
                                   "0", "-1", (src.path() / "rab").string(), "0"});
    }
    // The line editor's batch over the comparison copies, as the operator runs it: the monitor
    // shows the first copy, key O opens the editor, the automatic line with Auto+CNF over the
    // folder; each copy's line is written after the folder's last snapshot, marked DodURO.
    void markComparisonCopies() {
        fot_file->SetPath((unitDir() / "CMP").string());
        fot_file->SearchFot();
        Form7->fl_FotView = true;
        Form7->show();
        Form7->index = 1;
        Form7->load(1);
        ASSERT_TRUE(Form7->runShortcut(Qt::Key_O));
        SetCheckedSilent(fmprolaz->cbautocnf, true);
        SetCheckedSilent(fmprolaz->cballfot, true);
        fmprolaz->ednkoef->setText("30");
        fmprolaz->drawcursor();
        fmprolaz->btautoClick(fmprolaz->btauto);
        fmprolaz->tallfot->setInterval(3600 * 1000);
        for (int i = 0; i < 1000 && fmprolaz->tallfot->isActive(); ++i) fmprolaz->tallfotTimer();
        ASSERT_FALSE(fmprolaz->tallfot->isActive());
        fmprolaz->hide();
        Form7->hide();
    }
    std::string firstLine(const char* file, std::size_t line) const {
        std::vector<std::string> lines;
        platform::readTextLines(unitDir() / file, lines);
        return line < lines.size() ? lines[line] : std::string("(none)");
    }
    static void chooseIn(QComboBox* box, const std::string& text) {
        box->setCurrentIndex(box->findText(QString::fromStdString(text)));
        ASSERT_GE(box->currentIndex(), 0) << text;
        emit box->activated(box->currentIndex());
    }

    linktest::MappedBus sim{kCom, "ttyHAND58"};
    testutil::TempDir src{"kavsrc"};
    testutil::TempDir work{"kavhand"};
    sensorsim::Sensor* sensorOnStand = nullptr;
};

TEST_F(HandOver, TheLinesResultFilesAreTakenAsTheLineWroteThem) {
    sensorOnStand = &sim.bus.addSensor(unit());
    sim.bus.addCalibrationBoard({});
    // The line's DEV sets: kav57, kav26_8x, the defaults.
    ASSERT_TRUE(platform::writeTextLines(configs() / "man_dev.txt",
                                         {"1200 2000 3100 3900", "1250 2000 3150 3950", "960 960 960 960"}));
    startShown(sim.bus, kCom);
    ASSERT_FALSE(HasFatalFailure());
    manRun.man_dir = work.path().string();
    ASSERT_TRUE(
        platform::writeTextLines(fs::path(exeDir) / "configs/curcode.txt", {"5500 57500", "5600 57600"}));
    ASSERT_TRUE(platform::writeTextLines(work.path() / "R2.fzg", {"fz.a = 9;", "fz.b = 10;"}));
    w->dirfz->setText(QString::fromStdString(work.path().string()));
    w->cbfz->setCurrentIndex(w->cbfz->findText("R2.fzg"));
    w->edvlvn->setText(QString::number(kVnum));
    SetCheckedSilent(w->cbfsk, false);
    SetCheckedSilent(w->cbsd1, false);
    // GO on the start-up page: the configuration file goes into the sensor, which then names it.
    w->btvldo->click();
    ASSERT_TRUE(memoHas("FZAG создан из: R2.fzg"));
    w->btconClick();
    ASSERT_EQ(w->cbVnum->currentText().toInt(), kVnum);
    ASSERT_EQ(w->cbDevType->currentText().toStdString(), getdevname(kModel));

    // The calibration page's Default set: current output, inclinometer, clock, configuration name.
    w->PgCtrlOperations->setCurrentWidget(w->TabSheetCalibration);
    uncheckAll();
    SetCheckedSilent(w->cbUR[0], true);
    w->btdefcb->click();
    manRun.man_rerun = false;
    runFrom = oplog->str1().size();
    w->btDO->click();
    ASSERT_EQ(failed(), "");
    for (const char* f : {"cur.txt", "incl.txt", "rtc.txt", "fzag.txt"})
        EXPECT_TRUE(fs::exists(unitDir() / f)) << f;

    // ko with the zero level, then okno at the model's working points; normalised and copied for
    // comparison (the whole list); the final report.
    stand(2500);
    run(kKo, {{0, 3}, {1, 1}, {1, 3}, {2, 3}, {2, 4}}, {w->CBFot, w->cbAmp, w->cbl0}, "2500");
    stand(1000);
    run(kOkno, {{1, 1}, {1, 3}, {2, 3}, {2, 4}}, {w->CBFot});
    stand(2500);
    w->Fill_cbVnum();
    run(kKo, {{0, 3}}, {w->cbNorm, w->cbCMP, w->CheckBoxCmpFullList});
    run(kKo, {{0, 3}}, {w->cbrep});
    EXPECT_TRUE(fs::exists(unitDir() / "CMP/znum.txt"));

    markComparisonCopies();
    ASSERT_FALSE(HasFatalFailure());

    fillSourceTree();
    TSourceGen& g = *SourceGen;
    g.show();
    chooseIn(g.cbDT, getdevname(kModel));
    chooseIn(g.cbsrc, "330");
    chooseIn(g.cbVn, std::to_string(kVnum));
    // The log of the sensor's own check.
    const std::string all = g.mlog->toPlainText().toStdString();
    const std::size_t own = all.rfind("===== VNum=" + std::to_string(kVnum) + ";");
    ASSERT_NE(own, std::string::npos) << all;
    const std::string log = all.substr(own);
    // What the line measured, as the generator takes it from the line's files.
    struct Taken {
        int flag;
        QLineEdit* field;
        std::string value;
    } const taken[] = {
        {1, g.edzl0, std::to_string(kOwnZl0 - 1)},  // ko/ampl.txt: the zero level the line found
        {2, g.edc4, firstLine("cur.txt", 0)},       // the current output's calibration
        {2, g.edc18, firstLine("cur.txt", 1)},
        {3, g.edx0, "31000"},  // the inclinometer's zeros
        {3, g.edy0, "32000"},
        {8, g.edzn, std::to_string(kZnum)},  // CMP/znum.txt of the final report
    };
    for (const Taken& t : taken) {
        EXPECT_TRUE(g.data.dataready[static_cast<std::size_t>(t.flag)]) << t.flag << "\n" << log;
        EXPECT_EQ(t.field->text().toStdString(), t.value) << t.flag;
    }
    EXPECT_TRUE(g.data.dataready[7]) << "rtc.txt\n" << log;
    EXPECT_TRUE(g.data.dataready[9]) << "fzag.txt\n" << log;
    EXPECT_EQ(g.cbfz->currentText().toStdString(), "R2.fzg");
    EXPECT_EQ(g.fzg, (src.path() / "R2.fzg").string());
    for (const char* missing :
         {"Нет ampl.txt или странный ZL0", "Нет или неправильный cur.txt", "Нет или неправильный incl.txt",
          "Нет данных по RTC", "Нет ZNum", "Нет fzag.txt"})
        EXPECT_EQ(log.find(missing), std::string::npos) << missing;
    ASSERT_NE(log.find("ВСЁ ЕСТЬ"), std::string::npos) << log;

    // The sensor's init.cpp from it; the tree has no header of the sensor's firmware 350, and the
    // operator takes the one it has.
    ASSERT_TRUE(g.btDoSrc->isEnabled());
    dialogs.clear();
    dialogs.answer(platform::DialogAnswer::Yes);
    g.btDoSrc->click();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_NE(dialogs.asked()[0].text.find("нет modbus350.h"), std::string::npos) << dialogs.asked()[0].text;
    EXPECT_NE(g.mlog->toPlainText().toStdString().find("ВСЁ СДЕЛАНО!"), std::string::npos)
        << g.mlog->toPlainText().toStdString();
    std::vector<std::string> made;
    ASSERT_TRUE(platform::readTextLines(unitDir() / "CMP/init.cpp", made));
    std::vector<std::string> golden;
    ASSERT_TRUE(platform::readTextLines(fs::path(KAV_INITGEN_GOLDEN) / "handover_init.txt", golden));
    for (std::string& l : golden)
        if (const auto at = l.find("@FZAG@"); at != std::string::npos) l.replace(at, 6, g.fzg);
    EXPECT_EQ(made, golden);
    g.close();
}

}  // namespace
