// One sensor through the production line, headless, through the real window against the
// simulated stand: captures with the zero level, post-processing and the final report. Every
// per-sensor file is compared with what the line must leave, and the sensor's flash with what
// the steps saved; a sensor silenced during a capture fails only that step, and running it again
// completes the unit.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <set>

#include "common/link_port_fixture.h"
#include "common/startup_fixture.h"
#include "common/wait.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "production/sim_fixture.h"
#include "sensorsim/firmware_registers.h"

namespace prodtest {
namespace {

namespace fs = std::filesystem;

constexpr int kVnum = 1205, kZnum = 4321, kModel = 12, kOwnZl0 = 1234;

class WholeRun : public prodtest::ProductionSimTest {
protected:
    static constexpr int kCom = 55;

    static sensorsim::SensorConfig unit() {
        sensorsim::SensorConfig c = sensor(7, kModel, 350, kVnum);
        c.factoryNumber = kZnum;
        c.stand.enabled = true;
        c.stand.distanceMm = 2500;
        c.stand.ownZl0 = kOwnZl0;
        return c;
    }
    int reg(const char* name) const { return sensorsim::FirmwareRegisters(350, kModel).number(name); }
    void start() {
        startShown(sim.bus, kCom);
        if (HasFatalFailure()) return;
        w->btconClick();
        ASSERT_EQ(w->cbVnum->currentText().toInt(), kVnum);
        ASSERT_EQ(w->cbDevType->currentText().toStdString(), getdevname(kModel));
    }
    // One run of the window: the position, the points (U, R) and the boxes ticked, nothing else.
    void run(int position, std::initializer_list<std::pair<int, int>> points,
             std::initializer_list<QCheckBox*> ops, const char* leica = "0") {
        runChosen(position, points, ops, leica);
    }
    std::vector<std::string> runLog() const {
        return {oplog->str1().begin() + static_cast<std::ptrdiff_t>(runFrom), oplog->str1().end()};
    }
    bool runFailed() const {
        for (const auto& l : runLog())
            if (l.rfind("Failed steps", 0) == 0 || l.rfind("stopped steps", 0) == 0) return true;
        return false;
    }
    std::string runFailures() const {
        for (const auto& l : runLog())
            if (l.rfind("Failed steps", 0) == 0) return l;
        return {};
    }
    fs::path unitDir() const { return exeDir / getdevname(kModel) / std::to_string(kVnum); }
    std::vector<std::string> lines(const fs::path& p) const {
        std::vector<std::string> v;
        platform::readTextLines(p, v);
        return v;
    }
    // A file with its first line (the date) masked.
    std::vector<std::string> dated(const fs::path& p) const {
        std::vector<std::string> v = lines(p);
        if (!v.empty()) v[0] = "<date>";
        return v;
    }
    std::set<std::string> files(const fs::path& dir) const {
        std::set<std::string> s;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) s.insert(e.path().filename().string());
        return s;
    }

    // The line up to the final report.
    void captureAndPostprocess(sensorsim::Sensor& s) {
        // ko30: the amplitudes of the gain steps for the gain-step test (the calibration puts
        // the default zero level in, so it comes before the zero level is found).
        sensorsim::StandSettings st = s.config().stand;
        st.distanceMm = 3000;
        s.setStand(st);
        run(kKo30, {{0, 3}, {1, 3}, {2, 3}}, {w->cbAmp}, "3000");
        EXPECT_EQ(runFailures(), "");
        // ko with the zero level: the laser reads 2500 mm to the target.
        st.distanceMm = 2500;
        s.setStand(st);
        run(kKo, {{0, 3}, {1, 3}}, {w->CBFot, w->cbAmp, w->cbl0}, "2500");
        EXPECT_EQ(runFailures(), "");
        // oslo and okno, the model's working points there.
        st.distanceMm = 5000;
        s.setStand(st);
        run(kOslo, {{2, 3}}, {w->CBFot});
        EXPECT_EQ(runFailures(), "");
        st.distanceMm = 1000;
        s.setStand(st);
        run(kOkno, {{2, 3}, {2, 4}}, {w->CBFot});
        EXPECT_EQ(runFailures(), "");
        // Post-processing with the window back at ko; the unit list shows the unit's folder now.
        w->Fill_cbVnum();
        run(kKo, {{0, 3}}, {w->cbNorm, w->cbCMP, w->cba});
        EXPECT_EQ(runFailures(), "");
        const auto log = runLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "CMP> VNum = 1205, файлов = 2;"), log.end());
        st.distanceMm = 2500;
        s.setStand(st);
    }

    linktest::MappedBus sim{kCom, "ttyWHOLE55"};
};

TEST_F(WholeRun, OneUnitThroughTheLine) {
    sensorsim::Sensor& s = sim.bus.addSensor(unit());
    start();
    captureAndPostprocess(s);

    // The unit's amplitude files.
    EXPECT_EQ(dated(unitDir() / "ko/ampl.txt"),
              (std::vector<std::string>{"<date>", "VNum=1205; Leica=  2500.0; SSE=4321; KU=6.52",
                                        "ZL0 =  1233; (reg = 3; usil = 0; dl = 0.0)", std::string(52, '='),
                                        "REG = 3; F0 = 24.5; Dev = 960; zl00 =  1200; lz = 0;***********",
                                        "  Usil = 0; Amp =  1020; dA =  0%; L =  2503.4; dL = 0.0;",
                                        "  Usil = 1; Amp =  2020; dA =  0%; L =  2503.4; dL = 0.0;"}));
    EXPECT_EQ(dated(unitDir() / "ko30/ampl.txt"),
              (std::vector<std::string>{"<date>", "VNum=1205; Leica=  3000.0; SSE=4321; KU=6.52",
                                        "ZL0 =  1234; (reg = 3; usil = 0; dl = 0.0)", std::string(52, '='),
                                        "REG = 3; F0 = 24.5; Dev = 960; zl00 =  1200; lz = 0;***********",
                                        "  Usil = 0; Amp =  1020; dA =  0%; L =  3003.4; dL = 0.0;",
                                        "  Usil = 1; Amp =  2020; dA =  0%; L =  3003.4; dL = 0.0;",
                                        "  Usil = 2; Amp =  3020; dA =  0%; L =  3003.4; dL = 0.0;"}));
    // Post-processing: normalised copies, the comparison copies, the gain-step ratios.
    const fs::path norm = exeDir / "Нормированные" / getdevname(kModel);
    for (const char* p : {"ko/u0/r3", "ko/u1/r3", "oslo/u2/r3", "okno/u2/r3", "okno/u2/r4"})
        EXPECT_TRUE(fs::exists(norm / p / "ZAP1205.FOT")) << p;
    EXPECT_EQ(
        dated(unitDir() / "CMP/test.txt"),
        (std::vector<std::string>{"<date>", "U1/U0 =  2.0; ko30", "U2/U0 =  3.0; ko30", "U3/U0 =  0.0; "}));
    // The comparison copies of the plan's points among those captured: ko U1 R3 and okno U2 R3.
    EXPECT_EQ(files(unitDir() / "CMP"), (std::set<std::string>{"ZAP3.FOT", "ZAP62.FOT", "test.txt"}));

    // The final report.
    run(kKo, {{0, 3}}, {w->cbrep});
    EXPECT_EQ(runFailures(), "");
    std::vector<std::string> rep = dated(unitDir() / "CMP/rep/final_rep.txt");
    EXPECT_EQ(rep, (std::vector<std::string>{"<date>", "Tip = 57K2_UN; VBP = 350; Ver1 = 7", "",
                                             "FZAG отсутствует", "DefConf = Лабораторная",
                                             "NumBlueTooth = 4321 : OK;", "ZNUM: 4321;", "fl_onemode = 0;",
                                             "zl0: OK > L=2500.1; LRef=2500.0; dl =  0.1", "<< OK >>"}));
    EXPECT_EQ(dated(unitDir() / "CMP/znum.txt"), std::vector<std::string>{"<date>"});
    EXPECT_TRUE(lines(unitDir() / "CMP/znum.txt")[0].ends_with(" > ZNUM = 4321;"));
    // The sensor's flash: the zero offset the line found (the capture's average, a tenth short).
    EXPECT_EQ(s.flash().at(static_cast<std::uint16_t>(reg("zl0"))), kOwnZl0 - 1);
}

TEST_F(WholeRun, SensorSilencedDuringACaptureFailsThatStepOnly) {
    sensorsim::Sensor& s = sim.bus.addSensor(unit());
    start();
    run(kKo, {{0, 3}, {1, 3}}, {w->CBFot, w->cbAmp, w->cbl0}, "2500");
    ASSERT_EQ(runFailures(), "");
    const std::string amplBefore = testutil::readBytes(unitDir() / "ko/ampl.txt");
    // okno: the sensor stops answering while it averages.
    sensorsim::StandSettings st = s.config().stand;
    st.distanceMm = 1000;
    st.averagingMs = 400;
    s.setStand(st);
    std::atomic<bool> silenced{false};
    QTimer::singleShot(100, [&] {
        sensorsim::Faults f;
        f.silent = true;
        s.setFaults(f);
        silenced = true;
    });
    run(kOkno, {{2, 3}, {2, 4}}, {w->CBFot});
    ASSERT_TRUE(silenced);
    EXPECT_EQ(runFailures(), "Failed steps: 1 DoFot");
    EXPECT_EQ(testutil::readBytes(unitDir() / "ko/ampl.txt"), amplBefore) << "earlier files whole";
    // The sensor back: the same step again completes the unit.
    s.setFaults({});
    st.averagingMs = 40;
    s.setStand(st);
    dialogs.answer(platform::DialogAnswer::Yes);  // the point's folder from the failed run
    dialogs.answer(platform::DialogAnswer::Yes);
    run(kOkno, {{2, 3}, {2, 4}}, {w->CBFot});
    EXPECT_EQ(runFailures(), "");
    for (const char* p : {"okno/u2/r3", "okno/u2/r4"}) EXPECT_FALSE(files(unitDir() / p).empty()) << p;
}

}  // namespace
}  // namespace prodtest
