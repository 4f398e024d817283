// The board-test stand window against the simulated stand: the processor board at its stand
// address with the analog module beside it on the RS-485 line, the FSK converter's line, and the
// QR scanner on a port of its own. A kit is scanned, connected, tested from the table and its
// reports written; shown again, the window reads the results back from the reports.
#include <sys/stat.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/message_loop.h"
#include "common/wait.h"
#include "factory/board_kit_tests.h"
#include "factory/report_crc.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "sensorsim/board_kit_qr.h"
#include "testwindows/fm_mandist.h"
#include "testwindows/modem_bench_fixture.h"

namespace {

namespace fs = std::filesystem;

class MandistOnSim : public testwintest::ModemBenchTest<Tfmmandist> {
protected:
    static constexpr int kCom = 81, kModemCom = 82, kQrCom = 83, kBoard = 246;
    // The kit of model 14: processor, microwave and interface board.
    static constexpr int kDsp = 150, kMwv = 160, kInt = 170;
    // The processor board's tests: current, RTC, M-RAM, temperature, supply voltage, SD, reset,
    // watchdog, indicator and HART switch; the others' the current only.
    static constexpr std::uint32_t kDspTests =
        1u << 0 | 1u << 4 | 1u << 5 | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 13 | 1u << 16 | 1u << 23 | 1u << 24;

    MandistOnSim() : ModemBenchTest(kCom, kModemCom, "ttyMANDIST81", "ttyMANDISTFSK") {}

    void SetUp() override {
        ModemBenchTest::SetUp();
        qr.setStablePath((qrDir.path() / "ttyQR").string());
        ASSERT_TRUE(qr.start());
        setenv(linktest::comVar(kQrCom).c_str(), qr.devicePath().c_str(), 1);
    }
    void TearDown() override {
        if (w) {
            w->switchPictureShown = nullptr;
            w->indicatorAsked = nullptr;
            w->timqr->stop();
        }
        unsetenv(linktest::comVar(kQrCom).c_str());
        ModemBenchTest::TearDown();
    }

    static std::string label(int pn, int bt, std::uint32_t mask, int model = 14, int br = 1) {
        return platform::Format("%.4X0%.2X%X%.8X%.2X", pn, model, bt, static_cast<std::int64_t>(mask), br);
    }

    // The stand with a model-14 board numbered vn, the program started and the window shown.
    void start(int vn = kDsp, int comfsk = kModemCom, int comqr = kQrCom,
               const std::function<void(sensorsim::SensorConfig&)>& tweak = nullptr) {
        sensorsim::SensorConfig c = linktest::sensorAt(kBoard, 350);
        c.model = 14;
        c.crcStatus = 256;
        c.crcDelayMs = 0;
        c.production.vnum = vn;
        c.kitBoard.onKitStand = true;
        for (auto& [code, t] : c.boardTests.tests) t.durationMs = 0;
        if (tweak) tweak(c);
        s = &sim.bus.addSensor(c);
        module = &sim.bus.addAnalogModule({.supplyMa = 150});
        writeConfig("pcb_list.txt", {"14 0 1 0 DSP-14", "14 1 1 1 СВЧ-14", "14 2 1 2 Интерфейс-14"});
        showOn(fmmandist, kCom, "rmconf.txt",
               {work.path().string(), std::to_string(comfsk), std::to_string(comqr)});
    }
    // The three labels scanned (the first in two pieces, the second 10 ms after the window took
    // the first, well within the window's wait for it) and the kit ready.
    // The window's scanner and button ticks run here while each wait goes on, rather than waited
    // for at their own pace.
    void scanKit(std::uint32_t dspTests = kDspTests) {
        const auto ticked = [&](const std::function<bool()>& done, void (Tfmmandist::*tick)()) {
            return testutil::waitUntil([&] {
                if (done()) return true;
                // Through std::invoke: g++'s undefined-behaviour checks misread a call through a
                // member pointer made inside a lambda of the fixture.
                std::invoke(tick, *w);
                return done();
            });
        };
        // A busy machine may run the scanner's thread so late that the first label's rest goes out
        // after the window's wait for it (a tick of its scanner timer): such a scan tells nothing,
        // and goes again.
        testutil::Deadline deadline("the first label's rest sent within the window's wait for it",
                                    std::chrono::seconds(60));
        for (;;) {
            ASSERT_TRUE(qr.scanInPieces(label(kDsp, 0, dspTests), 7, 10));
            const auto wait = [&] { return std::chrono::milliseconds(w->timqr->interval()); };
            // The rest out a whole wait ago and read: the label is filed, or it will not be.
            const auto settled = [&] {
                const sensorsim::QrScanner::Pieces p = qr.pieces();
                return p.restSent && std::chrono::steady_clock::now() > *p.restSent + wait() &&
                       qr.waiting() == 0;
            };
            ASSERT_TRUE(ticked([&] { return w->kitqr[0].PN == kDsp || settled(); }, &Tfmmandist::timqrTimer));
            if (w->kitqr[0].PN == kDsp) break;
            const sensorsim::QrScanner::Pieces p = qr.pieces();
            const auto gap =
                std::chrono::duration_cast<std::chrono::milliseconds>(*p.restSent - p.firstInLine);
            ASSERT_GT(gap, wait() / 2) << "the rest sent " << gap.count() << " ms after the first piece, "
                                       << "not joined to it; the window waits " << wait().count() << " ms";
            if (deadline.passed()) return;
        }
        ASSERT_TRUE(qr.scan(label(kMwv, 1, 1)));
        ASSERT_TRUE(ticked([&] { return w->kitqr[1].PN == kMwv; }, &Tfmmandist::timqrTimer));
        ASSERT_TRUE(qr.scan(label(kInt, 2, 1)));
        ASSERT_TRUE(ticked([&] { return w->fl_ready; }, &Tfmmandist::timqrTimer));
        ASSERT_TRUE(ticked([&] { return w->btdoall->isEnabled(); }, &Tfmmandist::tbtnTimer))
            << "the buttons open for a ready kit";
    }
    // The operator: sets the switches as the picture asks and presses Next; types the number
    // the board's indicator shows.
    void operatorAtTheStand() {
        w->switchPictureShown = [this](int, int wanted) {
            sensorsim::KitBoardSettings k = s->config().kitBoard;
            k.hartSwitch = wanted != 0 ? 1 : 2;
            s->setKitBoard(k);
            w->btnextClick();
        };
        w->indicatorAsked = [this] {
            w->edind->setText(QString::number(s->indicator()));
            w->btnextClick();
        };
    }
    // A selection button clicked once the enabling has opened it again after a run.
    void select(QRadioButton* button) {
        ASSERT_TRUE(testutil::waitUntil([&] { return button->isEnabled(); }));
        button->click();
    }
    fs::path folder(const char* kind, int pn) const {
        return work.path() / "26K2_UN" / kind / std::to_string(pn);
    }
    std::vector<std::string> report(const char* kind, int pn) const {
        std::vector<std::string> lines;
        platform::readTextLines(folder(kind, pn) / "report.txt", lines);
        return lines;
    }
    // A report against its golden file: the dates masked, the CRC line checked and masked.
    void expectGolden(const char* kind, int pn, const std::string& golden) const {
        std::vector<std::string> lines = report(kind, pn), expected;
        ASSERT_FALSE(lines.empty());
        const std::string stored = lines.back();
        lines.pop_back();
        EXPECT_EQ(stored, factory::crcLine(lines)) << kind;
        lines.push_back("<crc>");
        static const std::regex date(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)");
        for (auto& l : lines) l = std::regex_replace(l, date, "<date>");
        ASSERT_TRUE(platform::readTextLines(fs::path(KAV_TESTWINDOWS_GOLDEN) / golden, expected)) << golden;
        EXPECT_EQ(lines, expected) << kind;
    }
    // The lines between a report's two dashed lines: its Signals lines.
    std::vector<std::string> signalLines(const char* kind, int pn) const {
        const std::vector<std::string> r = report(kind, pn);
        const std::string dashes(68, '-');
        const auto first = std::find(r.begin(), r.end(), dashes);
        if (first == r.end()) return {"no dashed line"};
        return {first + 1, std::find(first + 1, r.end(), dashes)};
    }
    bool reportHas(const char* kind, int pn, const std::string& line) const {
        const std::vector<std::string> r = report(kind, pn);
        return std::find(r.begin(), r.end(), line) != r.end();
    }
    std::vector<std::string> ticked() const {
        std::vector<std::string> v;
        for (int r = 0; r < w->cbtestlist->count(); ++r)
            if (w->cbtestlist->item(r)->checkState() == Qt::Checked)
                v.push_back(w->cbtestlist->item(r)->text().toStdString());
        return v;
    }
    std::uint16_t reg(const char* name) const {
        return static_cast<std::uint16_t>(sensorsim::FirmwareRegisters(350, 14).number(name));
    }

    testutil::TempDir qrDir{"kavqr"};
    sensorsim::QrScanner qr;
    sensorsim::Sensor* s = nullptr;
    sensorsim::AnalogModule* module = nullptr;
};

TEST_F(MandistOnSim, ConnectIdentifiesTheBoardAtItsStandAddress) {
    start();
    w->btconnectClick();
    EXPECT_TRUE(memoHas("Подключение: ОК"));
    EXPECT_EQ(w->lbtip->text(), "Модель: 26K2_UN");
    EXPECT_EQ(w->pcbnum, kDsp);
    EXPECT_EQ(dev_link->nd0, kBoard);
    EXPECT_EQ(w->lbres->text(), "Подключите комплект, отсканируйте QR коды");
}

TEST_F(MandistOnSim, KitScannedTestedReportedAndReadBackAfterShowingAgain) {
    start();
    scanKit();
    EXPECT_TRUE(memoHas("с/н:150; модель: 26K2_UN; DSP;")) << "the label sent in two pieces";
    EXPECT_EQ(w->folders.dsp, folder("dsp", kDsp).string());
    ASSERT_EQ(w->cbtestlist->count(), 10);
    EXPECT_EQ(w->lbres->text(), "Осталось сделать 10 тестов");
    operatorAtTheStand();
    s->setReg(reg("fl_rez"), 0);
    select(w->rball);
    w->btdoall->click();
    EXPECT_FALSE(w->fl_busy);
    EXPECT_EQ(w->running, -1);
    EXPECT_TRUE(memoHasPart("> Ток потребления = 150мА : OK"));
    EXPECT_TRUE(memoHasPart("> MRAM : OK"));
    EXPECT_TRUE(memoHasPart("> RTC OK"));
    EXPECT_TRUE(memoHasPart("> Термодатчик : OK"));
    EXPECT_TRUE(memoHasPart("> АЦП Uпитания :  OK"));
    EXPECT_TRUE(memoHasPart("> SD : OK"));
    EXPECT_TRUE(memoHasPart("> Аппаратный reset : OK"));
    EXPECT_TRUE(memoHasPart("> WatchDog : OK"));
    EXPECT_TRUE(memoHasPart(" Индикатор : OK"));
    EXPECT_TRUE(memoHasPart("> HART SW : OK"));
    EXPECT_EQ(w->results[0][0], 150);
    EXPECT_EQ(w->results[1][0], 150) << "the current test counts for every board that names it";
    EXPECT_EQ(w->lbres->text(), "Всё сделано");

    // Three reports, each ending in its CRC line.
    for (const auto& [kind, pn] : {std::pair{"dsp", kDsp}, std::pair{"mwv", kMwv}, std::pair{"int", kInt}}) {
        const std::vector<std::string> r = report(kind, pn);
        ASSERT_GT(r.size(), 4u) << kind;
        EXPECT_EQ(r.back(), factory::crcLine({r.begin(), r.end() - 1})) << kind;
        EXPECT_NE(std::find(r.begin(), r.end(), "Ток потребления | 150"), r.end()) << kind;
    }
    expectGolden("dsp", kDsp, "mandist_dsp_report.txt");
    expectGolden("mwv", kMwv, "mandist_mwv_report.txt");

    // The microwave board's report spoiled by hand: its current test reads as not run.
    std::vector<std::string> mwv = report("mwv", kMwv);
    mwv[mwv.size() - 2] = "Ток потребления | 1";
    ASSERT_TRUE(platform::writeTextLines(folder("mwv", kMwv) / "report.txt", mwv));

    // Closed and shown again: the kit scanned anew, Remaining ticks what the reports do not hold.
    w->hide();
    w->show();
    EXPECT_EQ(w->cbtestlist->count(), 0) << "every slot cleared on show";
    scanKit();
    select(w->rbleft);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"Ток потребления"}));
    EXPECT_EQ(w->lbres->text(), "Осталось сделать  1 тест");
    EXPECT_EQ(w->results[0][4], 1) << "read back from the processor board's report";
}

TEST_F(MandistOnSim, FailedTestsStayAmongTheRemaining) {
    start();
    scanKit(1u << 0 | 1u << 4 | 1u << 5);
    module->setSettings({.supplyMa = 301});  // above model 14's 250 mA
    select(w->rball);
    w->btdoall->click();
    EXPECT_TRUE(memoHasPart("> Ток потребления = 301мА : fail;"));
    EXPECT_EQ(w->results[0][0], -301);
    select(w->rbleft);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"Ток потребления"}));
    EXPECT_EQ(w->lbres->text(), "Осталось сделать  1 тест");
}

TEST_F(MandistOnSim, StartWithAnotherBoardConnectedRunsNothing) {
    start();
    scanKit();
    s->setReg(reg("vnum"), 151);
    const std::size_t before = s->commands().size();
    w->btdoall->click();
    EXPECT_TRUE(memoHas("Данные необразцовых QR удалены"));
    EXPECT_EQ(w->kitqr[0].PN, -1);
    EXPECT_FALSE(memoHasPart("> Ток потребления"));
    EXPECT_EQ(s->commands().size(), before) << "no test ran";
    EXPECT_FALSE(fs::exists(folder("dsp", kDsp) / "report.txt"));
}

TEST_F(MandistOnSim, LabelReadDuringARunStopsItAndIsIdentifiedAfterwards) {
    start();
    scanKit(1u << 23 | 1u << 24);
    // While the indicator check waits for the operator, another processor board is scanned.
    w->indicatorAsked = [this] { qr.scan(label(kDsp + 1, 0, 1)); };
    select(w->rball);
    w->btdoall->click();
    EXPECT_TRUE(memoHasPart(" Индикатор : Error = 1")) << "stopped by the label";
    EXPECT_FALSE(memoHasPart("> HART SW")) << "the run ended at the label";
    EXPECT_FALSE(w->fl_break);
    EXPECT_EQ(w->kitqr[0].PN, kDsp + 1);
    // The new board's number was written only once the run had ended.
    EXPECT_TRUE(memoHas(platform::Format("Запись №%d DSP : ок", kDsp + 1)));
    EXPECT_EQ(s->reg(reg("vnum")), kDsp + 1);
}

// The board tests of the table, run as Start runs them, against the board's own verdicts.
TEST_F(MandistOnSim, BoardTestsFromTheTableAndTheirVerdicts) {
    start(kDsp, kModemCom, kQrCom, [](sensorsim::SensorConfig& c) {
        c.boardTests.tests[83].perRun = {5, 1, 1, 1};
        c.boardTests.tests[84].perRun = {0x21};
        // The configuration block in flash, named KAV14.
        c.fzag.stored = {0, 0, 0, 0, 'K' | 'A' << 8, 'V' | '1' << 8, '4'};
    });
    w->btconnectClick();
    w->kitqr[0] = {kDsp, 0, 14, 0, 1, 1};
    w->GetDir();
    const auto run = [&](const char* name) {
        factory::BoardKitBench b = w->bench();
        return factory::fullTestList()[static_cast<std::size_t>(factory::fullIndex(name))].exe(b);
    };
    EXPECT_EQ(run("MRAM"), -5);
    EXPECT_TRUE(memoHasPart("> MRAM : Error:  Get_ID fail; Write enable fail;"));
    EXPECT_EQ(run("MRAM"), 1) << "three passes of 1";
    EXPECT_EQ(run("RTC"), -33);
    EXPECT_TRUE(memoHasPart("> RTC Error:  seconds fail; years fail;"));
    EXPECT_EQ(run("Ток потребления"), 150);
    EXPECT_EQ(run("Аппаратный Reset"), 1) << "the scrambled number came back from flash";
    EXPECT_EQ(run("WatchDog таймер"), 1);
    EXPECT_EQ(run("Сбор информации"), 1);
    std::vector<std::string> fzag;
    ASSERT_TRUE(platform::readTextLines(folder("dsp", kDsp) / "fzag.txt", fzag));
    ASSERT_EQ(fzag.size(), 2u);
    EXPECT_NE(fzag[0].find("; VNum=150;"), std::string::npos);
    EXPECT_EQ(fzag[1], "KAV14.fzg");
    // The stand's relay classes through the module (steps of 6 and 4 mA from 20 mA), then a
    // contact that never closes.
    EXPECT_EQ(run("Реле"), 1);
    EXPECT_TRUE(memoHasPart("> Реле : OK"));
    module->setSettings({.supplyMa = 150, .stuckRelay = 1});
    EXPECT_EQ(run("Реле"), -8);
    EXPECT_TRUE(memoHasPart("ERR > Rel2 всегда разомкнуто"));
    module->setSettings({.supplyMa = 150});
    // The current output at 4 and 20 mA through the module, then 600 uA off.
    EXPECT_EQ(run("Выход 4-20мА"), 1);
    EXPECT_TRUE(memoHasPart("> Выход 4-20мА : ok;"));
    module->setSettings({.supplyMa = 150, .loopErrorUa = 600});
    EXPECT_EQ(run("Выход 4-20мА"), -1);
    EXPECT_TRUE(memoHasPart(" <> 4000uА : ERR;"));
    module->setSettings({.supplyMa = 150});
    // The module's name and its Classic mode after the board's number is made the scanned one.
    EXPECT_EQ(run("Bluetooth RX-TX"), 1);
    EXPECT_TRUE(memoHasPart(" Bluetooth Rx-Tx : OK"));

    // The PLL: an ordinary board that never locks, and the special microwave board that locks only
    // with f0 120.
    sensorsim::KitBoardSettings k = s->config().kitBoard;
    k.pllState = {5, 5, 5, 5};
    s->setKitBoard(k);
    EXPECT_EQ(run("ФАПЧ"), -1);
    EXPECT_TRUE(memoHasPart(" ФАПЧ : Error = 1"));
    k.pllState = {0, 0, 0, 0};
    k.locksOnlyAtF0_120 = true;
    s->setKitBoard(k);
    w->kitqr[1] = {kMwv, 0, 12, 1, 10, 1};
    EXPECT_EQ(run("ФАПЧ"), -512);
    EXPECT_TRUE(memoHasPart(" ФАПЧ : Нужно убрать R22 с платы \"Kest_Lorn_QS_BMX_v3_2\""));
    EXPECT_EQ(s->written().at(reg("reg_w")), 3) << "the special board is measured at REG 3";
}

// A result an earlier command left in fl_rez decides neither the SD card nor the M-RAM.
TEST_F(MandistOnSim, SdClearsTheResultFirstAndMramFailsOnALostLinkAfterAPass) {
    // The board falls silent on the RS-485 line.
    const linktest::NoReplyDelay silentLine;
    start(kDsp, kModemCom, kQrCom, [](sensorsim::SensorConfig& c) {
        c.boardTests.tests[104] = {.durationMs = 100, .result = 7};
        c.boardTests.tests[83] = {.durationMs = 0, .result = 1};
    });
    w->btconnectClick();
    s->setReg(reg("fl_rez"), 256);
    factory::BoardKitBench b = w->bench();
    EXPECT_EQ(factory::fullTestList()[9].exe(b), -7);
    EXPECT_TRUE(memoHasPart("> SD : Error = 7"));

    // The board goes silent once the second pass has been asked for.
    {
        const testutil::ActWhen silence(
            "the second pass asked for",
            [&] {
                const std::vector<std::uint16_t> c = s->commands();
                return std::count(c.begin(), c.end(), 83) >= 2;
            },
            [&] { s->setFaults({.silent = true}); }, std::chrono::seconds(30), [] {},
            std::chrono::milliseconds(1));
        EXPECT_EQ(factory::fullTestList()[5].exe(b), -2)
            << "a pass before the link was lost is no pass of the test";
        EXPECT_TRUE(memoHasPart("> MRAM : Ошибка связи"));
        EXPECT_TRUE(silence.acted());
    }
    s->setFaults({});
}

TEST_F(MandistOnSim, SignalsCapturesEachModeIntoBothBoardsFolders) {
    start(kDsp, kModemCom, kQrCom, [](sensorsim::SensorConfig& c) { c.stand.enabled = true; });
    writeConfig("26K2_UN_1.txt",
                {"knorm=4.0", "R1 U0 P2 min300 max5000 ku1.0", "R1 U1 P2 min300 max5000 ku2.0"});
    scanKit(1u << 3);
    EXPECT_DOUBLE_EQ(w->modes.knorm, 4.0);
    select(w->rball);
    w->btdoall->click();
    EXPECT_EQ(w->results[0][3], 1);
    EXPECT_TRUE(memoHasPart("> Cигналы : OK"));
    for (const char* zap : {"ZAP1.FOT", "ZAP2.FOT"}) {
        EXPECT_TRUE(fs::exists(folder("dsp", kDsp) / zap)) << zap;
        EXPECT_TRUE(fs::exists(folder("mwv", kMwv) / zap)) << zap;
    }
    ASSERT_EQ(w->siglines.size(), 3u);
    EXPECT_EQ(w->siglines[2], "OK: Относительные амплитуды правильные");
    EXPECT_EQ(s->reg(reg("knorm")), 40);
    const std::vector<std::string> r = report("dsp", kDsp);
    EXPECT_NE(std::find(r.begin(), r.end(), w->siglines[0]), r.end()) << "the Signals details in the report";
}

// The Signals lines belong to the board whose label names the test: another kit's reports do not
// get them, and a later run of the kit that does not measure them keeps them. A Stop during the
// test keeps the earlier result, its lines and the snapshots they were measured on.
TEST_F(MandistOnSim, SignalsLinesStayWithTheirBoardAndAStopIsNoFailure) {
    start(kDsp, kModemCom, kQrCom, [](sensorsim::SensorConfig& c) { c.stand.enabled = true; });
    writeConfig("26K2_UN_1.txt",
                {"knorm=4.0", "R1 U0 P2 min300 max5000 ku1.0", "R1 U1 P2 min300 max5000 ku2.0"});
    scanKit(1u << 3 | 1u);
    select(w->rball);
    w->btdoall->click();
    ASSERT_EQ(w->results[0][3], 1);
    const std::vector<std::string> measured = signalLines("dsp", kDsp);
    ASSERT_EQ(measured.size(), 3u);
    EXPECT_EQ(measured[2], "OK: Относительные амплитуды правильные");
    EXPECT_TRUE(signalLines("mwv", kMwv).empty()) << "the microwave board's label names no Signals test";
    const auto bytes = [](const fs::path& p) {
        std::string b;
        platform::readFileBytes(p, b);
        return b;
    };
    std::vector<std::pair<fs::path, std::string>> shots;
    for (const char* kind : {"dsp", "mwv"})
        for (const char* zap : {"ZAP1.FOT", "ZAP2.FOT"}) {
            const fs::path p = folder(kind, std::string(kind) == "dsp" ? kDsp : kMwv) / zap;
            shots.emplace_back(p, bytes(p));
            ASSERT_FALSE(shots.back().second.empty()) << p;
        }
    // The echo moved: a capture of the stopped run is not the earlier pass's.
    sensorsim::StandSettings moved = s->config().stand;
    moved.distanceMm += 500;
    s->setStand(moved);

    // Stop once the first mode is captured: a stop, not a failure of the board.
    select(w->rball);
    {
        const testutil::ActWhen stopper(
            "\"ZAP1; AMP\" in the memo", [&] { return memoHasPart("ZAP1; AMP"); }, [&] { w->btstopClick(); },
            std::chrono::seconds(60), {}, std::chrono::milliseconds(1));
        w->btdoall->click();
    }
    EXPECT_TRUE(memoHasPart("> Cигналы : Error = 256"));
    EXPECT_FALSE(memoHasPart("Тест не пройден"));
    EXPECT_EQ(w->results[0][3], 1) << "the earlier pass stays";
    EXPECT_TRUE(reportHas("dsp", kDsp, "Сигналы | 1"));
    EXPECT_EQ(signalLines("dsp", kDsp), measured) << "and the lines it was measured with";
    for (const auto& [p, b] : shots) EXPECT_TRUE(bytes(p) == b) << "and its snapshots: " << p;

    // Another kit, whose labels name no Signals test: its reports have no Signals lines.
    ASSERT_TRUE(qr.scan(label(kDsp + 1, 0, 1)));
    ASSERT_TRUE(testutil::waitUntil([&] { return w->kitqr[0].PN == kDsp + 1; }));
    // Both scanned at once, as one read.
    ASSERT_TRUE(qr.scan(label(kMwv + 1, 1, 1) + label(kInt + 1, 2, 1)));
    ASSERT_TRUE(testutil::waitUntil([&] { return w->kitqr[2].PN == kInt + 1 && w->fl_ready; }));
    select(w->rball);
    w->btdoall->click();
    ASSERT_TRUE(reportHas("dsp", kDsp + 1, "Ток потребления | 150"));
    EXPECT_TRUE(signalLines("dsp", kDsp + 1).empty());

    // The first kit again, after the window was closed: a run without Signals keeps its lines.
    w->hide();
    w->siglines.clear();  // as after a new start of the program
    w->show();
    scanKit(1u << 3 | 1u);
    select(w->rbleft);
    ASSERT_EQ(ticked(), std::vector<std::string>{}) << "everything passed";
    w->cbtestlist->item(0)->setCheckState(Qt::Checked);  // Ток потребления again
    w->btdoall->click();
    EXPECT_EQ(signalLines("dsp", kDsp), measured);
    EXPECT_TRUE(reportHas("dsp", kDsp, "Сигналы | 1"));
}

// Where the operator stops the Signals test in the third mode, and how: while the board hands its
// averaged echo over, or in the pause after the mode's REG went to the board (its gain, PIL, the
// coefficients and both capture commands still to come); with STOP or with the close box.
struct SignalsStopCase {
    const char* name;
    bool whileTheEchoIsHandedOver;
    bool closeBox;
    // What the board is written after the stop: the end-of-capture flag cleared after an averaging
    // begun, and the working range put back.
    std::vector<std::string> writtenAfter;
};

void PrintTo(const SignalsStopCase& c, std::ostream* os) {
    *os << c.name;
}

class MandistSignalsStop : public MandistOnSim, public ::testing::WithParamInterface<SignalsStopCase> {
protected:
    // The registers written from frame `from` of the bus's record on, by the board's names.
    std::vector<std::string> writtenFrom(std::size_t from) const {
        std::vector<std::string> v;
        const auto record = sim.bus.record();
        for (std::size_t i = from; i < record.size(); ++i) {
            const sensorsim::Request& r = record[i].request;
            if (r.kind != sensorsim::RequestKind::Modbus || r.function != 16) continue;
            const auto names = s->namesOf(r.start);
            v.push_back(names.empty() ? std::to_string(r.start) : std::string(names.front()));
        }
        return v;
    }
};

// Nothing of the mode is set or captured once the stop came: a capture under way is not filed in
// either board's folder (one already announced is said not written), the mode gets no amplitude
// line, and the memo names the stop.
TEST_P(MandistSignalsStop, NothingOfTheModeAfterTheStop) {
    const SignalsStopCase& c = GetParam();
    start(kDsp, kModemCom, kQrCom, [](sensorsim::SensorConfig& k) { k.stand.enabled = true; });
    writeConfig("26K2_UN_1.txt",
                {"knorm=4.0", "R1 U0 P2 min300 max5000 ku1.0", "R2 U1 P2 min300 max5000 ku2.0",
                 "R3 U0 P2 min300 max5000", "R4 U0 P2 min300 max5000"});
    scanKit(1u << 3);
    select(w->rball);
    // The pause after the REG write long enough for the operator's look to come in it.
    man_timescale = 0.1;
    sim.bus.startRecord();
    std::size_t atStop = 0;
    const auto inThirdMode = [&] {
        const auto record = sim.bus.record();
        if (c.whileTheEchoIsHandedOver) {
            // The first read after the third averaging's command other than its polls: the capture
            // of the echo has begun.
            int averagings = 0;
            for (const auto& e : record) {
                const sensorsim::Request& r = e.request;
                if (r.address != kBoard) continue;
                if (r.function == 16 && r.start == reg("fl_my") && r.values == std::vector<std::uint16_t>{64})
                    ++averagings;
                else if (averagings == 3 && r.function == 3 && r.start != reg("fl_rez"))
                    return true;
            }
            return false;
        }
        for (auto r = record.rbegin(); r != record.rend(); ++r)
            if (r->request.function == 16 && r->request.address == kBoard)
                return r->request.start == reg("reg_w") && r->request.values == std::vector<std::uint16_t>{3};
        return false;
    };
    {
        const testutil::ActWhen stopper(
            c.whileTheEchoIsHandedOver ? "the third mode's capture begun" : "the third mode's REG written",
            inThirdMode,
            [&] {
                sim.bus.settle();
                atStop = sim.bus.record().size();
                if (c.closeBox)
                    w->close();
                else
                    w->btstopClick();
            },
            std::chrono::seconds(60), {}, std::chrono::milliseconds(1));
        w->btdoall->click();
        ASSERT_TRUE(stopper.acted());
    }
    EXPECT_EQ(writtenFrom(atStop), c.writtenAfter) << "what reached the board after the stop";
    for (const char* kind : {"dsp", "mwv"}) {
        const fs::path zaps = folder(kind, std::string(kind) == "dsp" ? kDsp : kMwv);
        EXPECT_TRUE(fs::exists(zaps / "ZAP2.FOT")) << kind;
        EXPECT_FALSE(fs::exists(zaps / "ZAP3.FOT")) << kind << ": no capture of the stopped mode filed";
    }
    // A snapshot announced before the stop was seen is said not written.
    const auto lines = memo();
    const auto announced = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Запись:>", 0) == 0 && l.find("ZAP3.FOT") != std::string::npos;
    });
    EXPECT_EQ(memoCount("ZAP3.FOT not written"), announced) << testing::PrintToString(lines);
    EXPECT_TRUE(memoHasPart("> Cигналы : ZAP2; AMP"));
    EXPECT_FALSE(memoHasPart("> Cигналы : ZAP3; AMP")) << "no amplitude for a mode not captured";
    EXPECT_EQ(w->siglines.size(), 2u) << testing::PrintToString(w->siglines);
    EXPECT_TRUE(memoHasPart("> Cигналы : STOP...")) << "the stop named";
    EXPECT_TRUE(memoHasPart("> Cигналы : Error = 256"));
    EXPECT_TRUE(w->isVisible()) << "the close box closes no window with a run in it";
}

INSTANTIATE_TEST_SUITE_P(
    Points, MandistSignalsStop,
    ::testing::Values(
        SignalsStopCase{"StopWhileTheEchoIsHandedOver", true, false, {"fl_stop", "N0_w", "nmax_w"}},
        SignalsStopCase{"CloseWhileTheEchoIsHandedOver", true, true, {"fl_stop", "N0_w", "nmax_w"}},
        SignalsStopCase{"StopAfterTheRegWrite", false, false, {"N0_w", "nmax_w"}},
        SignalsStopCase{"CloseAfterTheRegWrite", false, true, {"N0_w", "nmax_w"}}),
    [](const ::testing::TestParamInfo<SignalsStopCase>& i) { return std::string(i.param.name); });

// A board's report that is there but cannot be read (another account's file, a read error) is
// said and left as it is: written with this run's results alone, the earlier tests' would be lost.
TEST_F(MandistOnSim, AReportThatCannotBeReadIsLeftAsItIs) {
    start();
    const fs::path dsp = folder("dsp", kDsp) / "report.txt";
    fs::create_directories(dsp.parent_path());
    ASSERT_EQ(mkfifo(dsp.c_str(), 0600), 0);  // there, and no file that can be read
    scanKit(1u);
    EXPECT_TRUE(memoHasPart("Не удалось прочитать отчёт: " + dsp.string())) << testing::PrintToString(memo());
    select(w->rball);
    w->btdoall->click();
    EXPECT_TRUE(memoHasPart("> Ток потребления = 150мА : OK"));
    EXPECT_TRUE(memoHas("Отчёт не записан, его не удалось прочитать: " + dsp.string()))
        << testing::PrintToString(memo());
    EXPECT_TRUE(fs::is_fifo(dsp)) << "left as it is";
    EXPECT_TRUE(reportHas("mwv", kMwv, "Ток потребления | 150")) << "the other boards' reports are written";
    EXPECT_TRUE(reportHas("int", kInt, "Ток потребления | 150"));
}

TEST_F(MandistOnSim, SignalsWithoutItsModeFileFailsAndStaysLeft) {
    start();
    scanKit(1u << 3 | 1u);
    EXPECT_TRUE(memoHasPart("Тест \"Сигналы\" не будет выполнен"));
    select(w->rball);
    w->btdoall->click();
    EXPECT_EQ(w->results[0][3], -4);
    EXPECT_TRUE(memoHasPart("> Cигналы : Error : Нет файла >26K2_UN_1.txt"));
    select(w->rbleft);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"Сигналы"}));
}

TEST_F(MandistOnSim, FskWithoutItsPortAndWithAPortThatWillNotOpen) {
    start(kDsp, 0);
    w->btconnectClick();
    std::uint16_t pcbnum = kDsp;
    factory::KitFolders folders;
    factory::BoardKitBench b{w->station, w->kitqr, folders, 14, pcbnum, 0};
    EXPECT_EQ(factory::testFsk(b), 0);
    EXPECT_TRUE(memoHas("Пропишите № COM порта ICP-7567 во 2-й строке rmconf.txt"));
    b.comfsk = 99;  // maps to no device
    const int r = factory::testFsk(b);
    EXPECT_EQ(r, -50);
    const std::vector<std::string> shown = dialogs.texts();
    EXPECT_NE(std::find_if(
                  shown.begin(), shown.end(),
                  [](const std::string& t) { return t.find("Ошибка открытия COM99") != std::string::npos; }),
              shown.end());
    EXPECT_FALSE(s->hartOnly()) << "the board was never told to leave RS-485";
    ASSERT_NE(dev_link, nullptr);
    EXPECT_EQ(dev_link->nd0, kBoard);
    EXPECT_EQ(dev_link->t_connect, 2);
    EXPECT_EQ(s->reg(reg("kr_nsled")), 10) << "the board found again gets its RS-485 settings";
}

TEST_F(MandistOnSim, ScannerMissingIsSaidOnceAndABadLabelIsRefused) {
    start(kDsp, kModemCom, 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return memoHasPart("3-й строке rmconf.txt"); }));
    // Three more ticks of the scanner's timer, run here rather than waited for.
    for (int tick = 0; tick < 3; ++tick) w->timqrTimer();
    EXPECT_EQ(memoCount("Пропишите № COM порта QR сканера в 3-й строке rmconf.txt"), 1);
}

TEST_F(MandistOnSim, ShortAndBadLabels) {
    start();
    ASSERT_TRUE(qr.scan("0096"));
    ASSERT_TRUE(testutil::waitUntil([&] { return memoHas("QR Error: len < 18"); }));
    ASSERT_TRUE(qr.scan("009610E0000000101"));
    ASSERT_TRUE(qr.scan("0"));
    ASSERT_TRUE(testutil::waitUntil([&] { return memoHasPart("Ошибка чтения QR"); }));
    EXPECT_TRUE(memoHas("Ошибка чтения QR : \"009610E00000001010\" : 8"));
    EXPECT_EQ(w->model, 0) << "a refused label names no model";
    EXPECT_EQ(w->kitqr[0].PN, -1);
}

TEST_F(MandistOnSim, ScannerUnpluggedAndPluggedInAgain) {
    start();
    // The port opened (it says it runs with two stop bits), and a label read through it.
    ASSERT_TRUE(qr.scan(label(kMwv, 1, 1)));
    ASSERT_TRUE(testutil::waitUntil([&] { return w->kitqr[1].PN == kMwv; }));
    qr.vanish();
    ASSERT_TRUE(testutil::waitUntil([&] { return memoHas("Error: QR сканер не подключен"); }));
    ASSERT_TRUE(qr.comeBack());
    // Tried again once a second until the scanner answers: the timer set so, and its next tick run
    // here rather than waited for.
    EXPECT_TRUE(w->timqr->isActive());
    EXPECT_EQ(w->timqr->interval(), 1000);
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            if (w->timqr->interval() != 100) w->timqrTimer();
            return w->timqr->interval() == 100;
        },
        std::chrono::seconds(5)));
    ASSERT_TRUE(qr.scan(label(kDsp, 0, 1)));
    EXPECT_TRUE(testutil::waitUntil([&] { return w->kitqr[0].PN == kDsp; }));
}

TEST_F(MandistOnSim, SwitchChecksWithTheirLeversAndAWrongPosition) {
    // The board falls silent on the RS-485 line.
    const linktest::NoReplyDelay silentLine;
    start();
    // All three single switches named: their pictures have three levers.
    EXPECT_FALSE(w->pnsw->isVisible()) << "the log shows from the first showing";
    scanKit(1u << 24 | 1u << 25 | 1u << 27);
    EXPECT_FALSE(w->pnsw->isVisible());
    std::vector<int> levers;
    int pictures = 0;
    bool panelShown = true;
    w->switchPictureShown = [&](int n, int wanted) {
        panelShown = panelShown && w->pnsw->isVisible();
        levers.push_back(n);
        sensorsim::KitBoardSettings k = s->config().kitBoard;
        // The operator leaves the HART switch where it is at the second picture.
        if (++pictures == 1) k.hartSwitch = wanted != 0 ? 1 : 2;
        s->setKitBoard(k);
        w->btnextClick();
    };
    factory::BoardKitBench b = w->bench();
    EXPECT_EQ(factory::fullTestList()[24].exe(b), -1);
    EXPECT_TRUE(memoHasPart("> HART SW : Error = 1"));
    ASSERT_FALSE(levers.empty());
    EXPECT_EQ(levers.front(), 3);
    EXPECT_TRUE(panelShown) << "the panel lies over the log while the check runs";
    EXPECT_FALSE(w->pnsw->isVisible()) << "the panel goes with the check";
    EXPECT_FALSE(w->tswh->isActive());
    // A board that stops answering ends the fieldbus check as stopped.
    w->switchPictureShown = [&](int, int) { s->setFaults({.silent = true}); };
    EXPECT_EQ(factory::fullTestList()[27].exe(b), -256);
    EXPECT_TRUE(memoHasPart("> FieldBus SW : Error = 256"));
    s->setFaults({});
}

// The program's end (kav.cmd's close) while the indicator check or a switch check waits for the
// operator stops the check as STOP does, and the program, whose message loop runs for real here,
// ends.
TEST_F(MandistOnSim, TheProgramsEndStopsTheChecksThatWaitForTheOperator) {
    start();
    scanKit(1u << 23 | 1u << 24);
    endsTheMessageLoop();
    struct Case {
        int test;
        const char* stopped;
    } const cases[] = {{23, " Индикатор : Error = 1"}, {24, "> HART SW : Error = 256"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        loopEnds.clear();
        bool asked = false;
        auto end = [&] {
            if (asked) return;
            asked = true;
            ASSERT_TRUE(platform::writeTextLines(exeDir / "kav.cmd", {"close"}));
        };
        w->indicatorAsked = end;
        w->switchPictureShown = [&](int, int) { end(); };
        factory::BoardKitBench b = w->bench();
        int result = 0;
        testutil::runMessageLoopWith(
            [&] {
                result = factory::fullTestList()[c.test].exe(b);
                if (!asked) platform::quitMessageLoop(1);
            },
            std::chrono::seconds(30), c.stopped);
        EXPECT_TRUE(asked);
        EXPECT_EQ(loopEnds, std::vector<int>{0});
        EXPECT_LT(result, 0);
        EXPECT_TRUE(memoHasPart(c.stopped));
        EXPECT_FALSE(w->pnsw->isVisible());
        EXPECT_FALSE(w->tind->isActive());
        EXPECT_FALSE(w->tswh->isActive());
        w->fl_break = false;
    }
}

// "Все" ticks every row as a button, not as the operator's hand: the selection stays, and the
// tests ticked by hand are not replaced by the whole list.
TEST_F(MandistOnSim, AllTicksEveryTestAndKeepsItsSelection) {
    start();
    scanKit(1u << 4 | 1u << 5);
    ASSERT_EQ(w->cbtestlist->count(), 3);  // the current test of every board, RTC, MRAM
    w->cbtestlist->item(0)->setCheckState(Qt::Unchecked);
    w->cbtestlist->item(2)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(w->rbcustom->isChecked()) << "a tick by hand selects Произвольно";
    ASSERT_EQ(w->customtests, (std::set<int>{4}));
    select(w->rball);
    EXPECT_TRUE(w->rball->isChecked());
    EXPECT_FALSE(w->rbcustom->isChecked());
    EXPECT_EQ(ticked(), (std::vector<std::string>{"Ток потребления", "RTC", "MRAM"}));
    EXPECT_EQ(w->customtests, (std::set<int>{4})) << "the hand's choice is kept for Произвольно";
    s->setReg(reg("fl_rez"), 0);
    w->btdoall->click();
    EXPECT_TRUE(memoHasPart("> MRAM : OK"));
    EXPECT_TRUE(w->rball->isChecked()) << "the run keeps the selection";
    select(w->rbleft);
    EXPECT_TRUE(ticked().empty()) << "all passed: nothing remains";
    select(w->rbcustom);
    EXPECT_EQ(ticked(), (std::vector<std::string>{"RTC"}));
}

// Labels the scanner sent while the window was not reading (a message box of the kit open) come
// together; each is filed or refused in the log, and a scanner's line end neither splits a log
// line nor spoils a label.
TEST_F(MandistOnSim, EveryLabelReadIsFiledOrRefused) {
    start();
    // A processor board of a revision pcb_list.txt does not know: the box stays open while the
    // operator goes on scanning.
    int boxes = 0;
    const platform::DialogHandler responder =
        platform::setDialogHandler([&](const platform::DialogRequest& r) {
            if (r.text.find("Неизвестная плата") != std::string::npos && ++boxes == 1) {
                qr.scan(label(kMwv, 1, 1));
                qr.scan(label(kInt, 2, 1) + "\r\n");
                testutil::waitUntil([] { return false; }, std::chrono::milliseconds(400));
            }
            return platform::DialogAnswer::Ok;
        });
    ASSERT_TRUE(qr.scan(label(kDsp, 0, 1, 14, 9)));
    EXPECT_TRUE(testutil::waitUntil([&] { return w->kitqr[1].PN == kMwv && w->kitqr[2].PN == kInt; }))
        << "both labels scanned while the box was open";
    EXPECT_TRUE(memoHas("с/н:170; модель: 26K2_UN; Интерфейс;")) << "the line end is not part of the line";
    platform::setDialogHandler(responder);
    EXPECT_FALSE(w->fl_ready) << "the unknown processor board";

    // Two labels within one tick, one of them refused, each ending its line.
    ASSERT_TRUE(qr.scan(label(kDsp, 0, 1) + "\r\n" + "0123100E0000000101\r\n"));
    ASSERT_TRUE(testutil::waitUntil([&] { return memoHasPart("Ошибка чтения QR"); }));
    EXPECT_TRUE(memoHas("Ошибка чтения QR : \"0123100E0000000101\" : 8"));
    EXPECT_TRUE(testutil::waitUntil([&] { return w->kitqr[0].br == 1; }))
        << "the known processor board filed";

    // A label of another model for a slot above 10 empties the kit before it is refused, and the
    // window shows the empty kit.
    ASSERT_TRUE(qr.scan(label(kDsp, 12, 1, 12)));
    ASSERT_TRUE(testutil::waitUntil([&] { return memoHas("Данные всех QR удалены"); }));
    EXPECT_EQ(w->kitqr[0].PN, -1);
    EXPECT_TRUE(testutil::waitUntil([&] { return w->mpcb->toPlainText().isEmpty(); }));
}

// A board pcb_list.txt does not know, beside a kit whose own boards are all named: the kit is not
// whole, and neither Start nor a double-click runs a test or writes a report.
TEST_F(MandistOnSim, KitWithAnUnknownBoardRunsAndRewritesNothing) {
    start();
    scanKit(1u << 0 | 1u << 4);
    ASSERT_TRUE(qr.scan(label(180, 3, 1)));
    ASSERT_TRUE(testutil::waitUntil([&] { return w->kitqr[3].PN == 180 && !w->fl_ready; }));
    EXPECT_NE(dialogs.texts().back().find("Неизвестная плата №180"), std::string::npos);
    w->tbtnTimer();
    EXPECT_FALSE(w->btconnect->isEnabled());
    EXPECT_FALSE(w->btdoall->isEnabled());
    std::size_t before = s->commands().size();
    w->btdoallClick();
    EXPECT_EQ(s->commands().size(), before) << "no test ran";
    for (const auto& [kind, pn] : {std::pair{"dsp", kDsp}, std::pair{"mwv", kMwv}, std::pair{"int", kInt}})
        EXPECT_FALSE(fs::exists(folder(kind, pn) / "report.txt")) << kind;

    // Every slot of the kit scanned, the interface board of a revision the list does not know:
    // the list shows the kit's tests, and a double-click on one runs nothing.
    w->hide();
    w->show();
    ASSERT_TRUE(qr.scan(label(kDsp, 0, 1)));
    ASSERT_TRUE(testutil::waitUntil([&] { return w->kitqr[0].PN == kDsp; }));
    ASSERT_TRUE(qr.scan(label(kMwv, 1, 1)));
    ASSERT_TRUE(testutil::waitUntil([&] { return w->kitqr[1].PN == kMwv; }));
    ASSERT_TRUE(qr.scan(label(kInt, 2, 1, 14, 9)));
    ASSERT_TRUE(testutil::waitUntil([&] { return w->cbtestlist->count() > 0; }));
    EXPECT_FALSE(w->fl_ready);
    before = s->commands().size();
    w->cbtestlist->setCurrentRow(0);
    w->cbtestlistDblClick();
    EXPECT_FALSE(memoHasPart("> Ток потребления"));
    EXPECT_EQ(s->commands().size(), before) << "no test ran";
    EXPECT_FALSE(fs::exists(folder("dsp", kDsp) / "report.txt"));
}

// A folder whose name Windows-1251 cannot hold is kept in rmconf.txt as it is, and the next start
// reads it back unchanged.
TEST_F(MandistOnSim, RootFolderOutsideTheCodePageIsSavedAsItIs) {
    start();
    const fs::path root = work.path() / "Prüfung";
    fs::create_directories(root);
    w->DERoot->setText(QString::fromStdString(root.string()));
    w->DERootChange();
    std::vector<std::string> conf;
    ASSERT_TRUE(platform::readTextLines(w->confPath(), conf));
    ASSERT_EQ(conf.size(), 3u);
    EXPECT_EQ(conf[0], root.string());
    w->GetConf();
    EXPECT_EQ(w->DERoot->text().toStdString(), root.string());
    EXPECT_EQ(w->comqr, kQrCom);
}

TEST_F(MandistOnSim, MenuItemShowsTheStandModally) {
    start();
    w->hide();
    bool modal = false;
    const testutil::CloseEachShowing closer(
        "the stand window shown", [&] { return w->isVisible(); },
        [&] {
            modal = w->isModal();
            w->close();
        },
        1, std::chrono::seconds(10));
    ASSERT_NE(form->manufac, nullptr);
    EXPECT_EQ(form->manufac->text(), "Тестирование плат");
    form->manufac->trigger();
    EXPECT_TRUE(modal);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(MandistOnSim, ScreenshotWithAScannedKitAndTheSwitchPanel) {
    start();
    scanKit();
    w->pnsw->show();
    w->lbsw->setText(QStringLiteral("Установите DIP-переключатели по картинке и нажмите \"Далее\""));
    w->showSwitches(2, 1, 2);
    const QImage shot = w->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // Kept where KAV_SHOT_DIR names a folder.
    if (const char* dir = std::getenv("KAV_SHOT_DIR")) {
        EXPECT_TRUE(shot.save(QString::fromStdString((fs::path(dir) / "mandist.png").string())));
    }
    w->pnsw->hide();
}

}  // namespace
