// The extended-spectrum recorder against the simulated sensor: single shots on both firmware
// generations with what they leave in the snapshot object and the file, the failures, and the
// window's series with its count, Cancel and a link lost in the middle.
#include "monitor/form5.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

#include "common/act_when.h"
#include "common/config_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "link/regaccess.h"
#include "mainwindow/main_form.h"
#include "monitor/fm_comment.h"
#include "monitor/fot_file.h"
#include "platform/textfile.h"

namespace configtest {
namespace {

namespace fs = std::filesystem;

constexpr int kSpectrumWords = 125;
constexpr int kFactoryNumber = 4321;

// Both arguments are narrowed to 16 bits, so a value above 65535 would wrap; every value the tests
// pass here fits (0x1234, 900, 4321).
void setReg(sensorsim::Sensor& s, int reg, int value) {
    s.setReg(static_cast<std::uint16_t>(reg), static_cast<std::uint16_t>(value));
}

// A packed extended spectrum as firmware 30 and later sends it: marker (window start 0, scale
// 1), header length 12 with 100 samples, the header words, then the samples.
std::vector<std::uint16_t> packedSpectrum(int sdv, int dist, int amp, int sled, int ampSig) {
    // Value-initialised, so every header word the function does not set stays 0 in the packet.
    std::vector<std::uint16_t> w(kSpectrumWords);
    w[0] = 0xE001;
    // The high byte holds the sample count and the low byte the header length: 100 << 8 = 25600,
    // plus 12 gives 25612.
    w[1] = (100 << 8) | 12;
    // The header words sit at the regmap offsets, which is where the recorder reads them back into
    // the snapshot fields.
    w[regmap::sp_sdv] = static_cast<std::uint16_t>(sdv);
    w[regmap::sp_dist] = static_cast<std::uint16_t>(dist);
    w[regmap::sp_amp] = static_cast<std::uint16_t>(amp);
    w[regmap::sp_sled] = static_cast<std::uint16_t>(sled);
    // The status word, expected back unchanged as fl_status.
    w[regmap::sp_status] = 0x21;
    w[regmap::sp_ampsig] = static_cast<std::uint16_t>(ampSig);
    w[regmap::sp_speed] = 3;
    w[regmap::sp_kod_pw] = 7;
    // Samples start at word 12, just past the header, and stay below 200: i = 12 gives 36, and i =
    // 70 gives 210 % 200 = 10.
    for (int i = 12; i < kSpectrumWords; ++i)
        w[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 3 % 200);
    return w;
}

// Connects to the simulated sensor, points the global snapshot object at a fresh temporary folder
// and offers helpers to read back what a shot left on disk.
class Form5Test : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    Form5Test() { scaleTimes(0.1); }

    // fl_fotpar and fl_fotstop are globals the recorder reads, so a value left here would carry
    // into the next test.
    void TearDown() override {
        fl_fotpar = fl_fotstop = false;
        ConfigOnSim::TearDown();
    }

    // The folder is set before any shot, so every file a test writes lands in its own temporary
    // directory; the factory number is what the tests expect as ndv and as per[0].
    sensorsim::Sensor& start(int version) {
        sensorsim::Sensor& s = connectTo(sensorConfig(version));
        fot_file->SetPath(folder.path().string());
        setReg(s, regmap::znum, kFactoryNumber);
        return s;
    }

    // The parameter block, the interference line of channel 2 and the spectrum of firmware 350.
    void fillFirmware350(sensorsim::Sensor& s) {
        // The whole word is expected back through parWord, and only its low byte (0x34) in N0.
        setReg(s, regmap::N0, 0x1234);
        setReg(s, regmap::sin, 256);
        setReg(s, regmap::nmax, 900);
        setReg(s, regmap::vnum, 77);
        // Selects channel 2, whose line the test expects in pack_pom.
        setReg(s, regmap::reg, 2);
        // With these values firmware 350 is expected to give f0 13.0 and dev 50.0.
        setFrequency(s, 1, 0, 64);
        // Channel 1's line first, so that reading the wrong channel shows.
        for (int i = 0; i < 80; ++i) setReg(s, regmap::buf_packpom + i, 500 + i);
        // In 0x01C2 the low six bits hold 2, so the distance comes out as (2 × 65536 + 1000) / 10
        // = 13207.2.
        spectrum = packedSpectrum(0x01C2, 1000, 321, 45, 6789);
        s.setRegs(static_cast<std::uint16_t>(regmap::buf_sp15), spectrum);
    }
    // Writes the high and low frequency words and the deviation, the three inputs of the frequency
    // rule.
    void setFrequency(sensorsim::Sensor& s, int hi, int lo, int dev) {
        setReg(s, regmap::f0, hi);
        setReg(s, regmap::f0_lo, lo);
        setReg(s, regmap::dev, dev);
    }

    // The name is compared in exactly this case; a file named zap8.fot does not count on a
    // case-sensitive file system.
    bool written(int n) const { return fs::exists(folder / ("ZAP" + std::to_string(n) + ".FOT")); }
    // Only files whose extension is exactly ".FOT" are counted.
    int fileCount() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(folder.path())) n += e.path().extension() == ".FOT";
        return n;
    }
    // The snapshot file as another reader finds it.
    std::unique_ptr<TFotFile> load(int n) const {
        // A fresh object reads the file, so the test checks what reached the disk and not the
        // global fot_file still in memory.
        auto f = std::make_unique<TFotFile>();
        f->SetPath(folder.path().string());
        // A failed load only marks the test failed; the object is returned all the same.
        EXPECT_EQ(f->LoadFromFile(n), 0);
        return f;
    }

    // Runs the window modally as its openers do, with `during` called every few milliseconds
    // while it runs.
    void record(int count, const std::function<void()>& during = {}) {
        // The spin box gives the number of shots, fl_fotpar asks for a header capture on the first
        // one, and the stop flag is cleared so a Cancel left from before does not end the run.
        form->RxKolFot->setValue(count);
        fl_fotpar = true;
        fl_fotstop = false;
        // Ticks on the event loop of the modal window. It stores Label1's text only when it
        // changes, so a text shown for many ticks is stored once.
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString text = Form5->Label1->text();
            if (labels.empty() || labels.back() != text) labels.push_back(text);
            if (during) during();
        });
        watch.start();
        // If the window is still open after 60 seconds, the callback sets the stop flag and ends
        // the dialog, so a run that hangs fails instead of blocking the suite.
        const testutil::GiveUpAfter deadline("the recorder window to close by itself",
                                             std::chrono::seconds(60), [] {
                                                 fl_fotstop = true;
                                                 Form5->done(0);
                                             });
        // Blocks in its own event loop; the watch timer and the deadline both fire inside it.
        Form5->ShowModal();
    }
    // The header flag stays set after the failure, so the next successful shot still captures the
    // header; message 14 marks the failed read.
    void expectFailedShot() {
        fl_fotpar = true;
        const std::size_t logBefore = logSize();
        EXPECT_FALSE(Form5->DoFot(0));
        EXPECT_TRUE(has(logFrom(logBefore), msg(14)));
        EXPECT_EQ(fileCount(), 0);
        EXPECT_TRUE(fl_fotpar);
    }
    static std::string label() { return Form5->Label1->text().toStdString(); }
    // Red means exactly RGB 255, 0, 0 in the label's text colour.
    static bool labelRed() {
        return Form5->Label1->palette().color(QPalette::WindowText) == QColor(255, 0, 0);
    }

    testutil::TempDir folder{"kavfot"};
    std::vector<std::uint16_t> spectrum;
    std::vector<QString> labels;
};

TEST_F(Form5Test, Firmware350CapturesTheHeaderAndWritesTheNextFile) {
    sensorsim::Sensor& s = start(350);
    fillFirmware350(s);
    // The comment is taken only while the box is checked; the stale text set below shows that it
    // is replaced.
    fmComment->edComment->setText(QStringLiteral("USE!"));
    fmComment->CBComment->setChecked(true);
    fot_file->comment = "left from before";
    fl_fotpar = true;
    const std::size_t logBefore = logSize();

    ASSERT_TRUE(Form5->DoFot(0));

    EXPECT_FALSE(fl_fotpar) << "the header is captured once a run";
    ASSERT_TRUE(written(1)) << "an empty folder starts at 1";
    EXPECT_EQ(fileCount(), 1);
    const TFotFile& f = *fot_file;
    EXPECT_EQ(f.FIndex, 1);
    // The folder holds ZAP1.FOT after the write, so a new scan finds 1 as the last index.
    EXPECT_EQ(f.LastIndex, 1) << "the folder is scanned again";
    EXPECT_EQ(f.nd, kAddress);
    EXPECT_EQ(f.reg, 9);
    EXPECT_EQ(f.nk, 5);
    EXPECT_EQ(f.VerBP, 350);
    EXPECT_DOUBLE_EQ(f.NVer, 8.981);
    EXPECT_EQ(f.perNum, regmap::par_kol);
    EXPECT_EQ(f.N0, 0x34) << "the low byte of N0";
    EXPECT_EQ(f.sin, 100);
    EXPECT_DOUBLE_EQ(f.f0, 13.0) << "12.5 rounds up on this firmware";
    EXPECT_DOUBLE_EQ(f.dev, 50.0);
    EXPECT_EQ(f.power, 0);
    EXPECT_EQ(f.NMax, 900);
    EXPECT_EQ(f.ndv, kFactoryNumber);
    EXPECT_EQ(f.vnum, 77);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(f.pack_pom[static_cast<std::size_t>(i)], 540 + i) << "channel 2, word " << i;
    EXPECT_DOUBLE_EQ(f.dalnost, (2 * 65536 + 1000) / 10.0)
        << "the high word's low six bits; the shift stands above them";
    EXPECT_EQ(f.amp, 321);
    EXPECT_EQ(f.sled, 45);
    EXPECT_EQ(f.AmpSig, 6789u);
    EXPECT_EQ(f.fl_status, 0x21);
    EXPECT_EQ(f.speed, 3);
    EXPECT_EQ(f.kod_pw, 7);
    EXPECT_FLOAT_EQ(f.inclin.T, 2000.0f);
    EXPECT_EQ(f.comment, "USE!");
    EXPECT_EQ(f.Sig_Len(), kSpectrumWords);
    for (int i = 0; i < kSpectrumWords; ++i)
        ASSERT_EQ(f.Sig[static_cast<std::size_t>(i)], spectrum[static_cast<std::size_t>(i)]) << i;
    const auto log = logFrom(logBefore);
    EXPECT_TRUE(has(log, msg(91) + f.path + "ZAP1.FOT"));
    EXPECT_FALSE(has(log, msg(14)));

    // The reread checks the raw parameter words and the interference line as they were stored, not
    // only the decoded fields.
    const auto back = load(1);
    EXPECT_EQ(back->VerBP, 350);
    EXPECT_EQ(back->reg, 9);
    EXPECT_EQ(back->nd, kAddress);
    EXPECT_EQ(back->comment, "USE!");
    EXPECT_EQ(back->parWord(regmap::N0), 0x1234);
    EXPECT_EQ(back->parWord(regmap::reg), 2);
    EXPECT_EQ(back->per[0], kFactoryNumber);
    EXPECT_EQ(back->pack_pom, f.pack_pom);
    for (int i = 12; i < kSpectrumWords; ++i)
        ASSERT_EQ(back->Sig[static_cast<std::size_t>(i)], spectrum[static_cast<std::size_t>(i)]) << i;

    // The next shot without a header capture takes the next number and refreshes only the
    // per-shot fields; a given number is used as it is.
    fmComment->CBComment->setChecked(false);
    // The high word is 0 here, so the distance is 2000 / 10 = 200.0.
    s.setRegs(static_cast<std::uint16_t>(regmap::buf_sp15), packedSpectrum(0, 2000, 11, 12, 13));
    // fl_fotpar is false after the first shot, so this new N0 is not captured and f.N0 keeps 0x34.
    setReg(s, regmap::N0, 0x99);
    ASSERT_TRUE(Form5->DoFot(0));
    EXPECT_TRUE(written(2));
    EXPECT_EQ(f.N0, 0x34);
    EXPECT_DOUBLE_EQ(f.dalnost, 200.0);
    EXPECT_EQ(f.comment, "");
    ASSERT_TRUE(Form5->DoFot(7));
    EXPECT_TRUE(written(7));
    EXPECT_EQ(f.FIndex, 7);
    // Files 1, 2 and 7, since number 7 was passed directly.
    EXPECT_EQ(fileCount(), 3);
    // A file there already keeps its name, and the log names it as it is.
    ASSERT_TRUE(platform::writeTextLines(folder.path() / "zap8.fot", {"old"}));
    const std::size_t before = logSize();
    ASSERT_TRUE(Form5->DoFot(8));
    EXPECT_TRUE(has(logFrom(before), msg(91) + f.path + "zap8.fot"));
    EXPECT_FALSE(written(8)) << "written into the file there, not beside it";
}

TEST_F(Form5Test, AChannelOutsideTheBeamsReadsNoInterferenceLine) {
    sensorsim::Sensor& s = start(350);
    fillFirmware350(s);
    // What lies before the first line: channel 0 would take it for its line.
    for (int i = 1; i <= 40; ++i) setReg(s, regmap::buf_packpom - i, 9000 + i);
    // 0 and 6 both lie outside the beams; channel 6 is checked as well as channel 0.
    for (int channel : {0, 6}) {
        SCOPED_TRACE(testing::Message() << "channel " << channel);
        setReg(s, regmap::reg, channel);
        // Set again on each pass, because each shot clears it.
        fl_fotpar = true;
        ASSERT_TRUE(Form5->DoFot(0));
        for (int i = 0; i < 40; ++i) ASSERT_EQ(fot_file->pack_pom[static_cast<std::size_t>(i)], 0) << i;
    }
}

// In the cases below deviation 100, f0 equals (high word + low word / 65536) × 12.5, rounded: 1
// gives 12.5, so 13, and 52429 / 65536 ≈ 0.8 gives 10.0. The deviation is multiplied by 0.78125:
// 64 gives 50 and 99 gives 77.34375.
TEST_F(Form5Test, FrequencyRuleOfFirmware350) {
    struct Case {
        int hi, lo, dev;
        double f0, devOut;
    };
    const Case cases[] = {
        {1, 0, 64, 13.0, 50.0},  // in sensor units below deviation 100: rounded, halves up
        {0, 52429, 99, 10.0, 77.34375},
        {24, 32768, 100, 24.5, 100.0},  // kHz, with a fraction from the low word
    };
    sensorsim::Sensor& s = start(350);
    fillFirmware350(s);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "F0 " << c.hi << ":" << c.lo << " DEV " << c.dev);
        setFrequency(s, c.hi, c.lo, c.dev);
        fl_fotpar = true;
        ASSERT_TRUE(Form5->DoFot(1));
        EXPECT_DOUBLE_EQ(fot_file->f0, c.f0);
        EXPECT_DOUBLE_EQ(fot_file->dev, c.devOut);
    }
}

TEST_F(Form5Test, FirmwareBelow30TakesTitleBlockAndDistanceRegisters) {
    sensorsim::Sensor& s = start(20);
    // The offsets below count from title_blk, so the assert ties them to block 5.
    ASSERT_EQ(regmap::title_blk, 5);
    setFrequency(s, 1, 0, 64);                 // title words 1..3
    setReg(s, regmap::title_blk + 4, 256);     // SIN
    // Only the low byte, 0x55, is expected in N0.
    setReg(s, regmap::title_blk + 16, 0x155);  // N0
    setReg(s, regmap::nmax, 700);
    // The low byte is 1, so the distance is (1 × 65536 + 1000) / 10 = 6653.6.
    setReg(s, regmap::l_dist, 0x0301);  // only the low byte counts
    setReg(s, regmap::l_dist + 1, 1000);
    setReg(s, regmap::l_dist + 2, 555);
    setReg(s, regmap::l_dist + 3, 66);
    setReg(s, regmap::amp_sig, 4444);
    std::vector<std::uint16_t> raw(kSpectrumWords);
    for (int i = 0; i < kSpectrumWords; ++i)
        raw[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(1000 + i);
    // A raw spectrum with no packed header; the whole buffer is expected back word for word.
    s.setRegs(static_cast<std::uint16_t>(regmap::buf_sp15), raw);
    fl_fotpar = true;

    ASSERT_TRUE(Form5->DoFot(0));

    const TFotFile& f = *fot_file;
    EXPECT_DOUBLE_EQ(f.NVer, 3.02);
    EXPECT_EQ(f.N0, 0x55);
    EXPECT_EQ(f.sin, 100);
    EXPECT_DOUBLE_EQ(f.f0, 12.0) << "12.5 goes to the even neighbour on this firmware";
    EXPECT_DOUBLE_EQ(f.dev, 50.0);
    EXPECT_EQ(f.power, 20) << "the low byte of L word 5, the version register";
    EXPECT_EQ(f.NMax, 700);
    EXPECT_EQ(f.ndv, kFactoryNumber);
    EXPECT_DOUBLE_EQ(f.dalnost, (65536 + 1000) / 10.0);
    EXPECT_EQ(f.amp, 555);
    EXPECT_EQ(f.sled, 66);
    EXPECT_EQ(f.AmpSig, 4444u);
    const auto back = load(1);
    EXPECT_DOUBLE_EQ(back->NVer, 3.02);
    EXPECT_EQ(back->ndv, kFactoryNumber);
    EXPECT_EQ(back->N0, 0x55);
    EXPECT_EQ(back->NMax, 700);
    EXPECT_EQ(back->sled, 66);
    EXPECT_EQ(back->AmpSig, 4444u);
    EXPECT_EQ(back->amp, 555);
    for (int i = 0; i < kSpectrumWords; ++i)
        ASSERT_EQ(back->Sig[static_cast<std::size_t>(i)], raw[static_cast<std::size_t>(i)]) << i;
}

TEST_F(Form5Test, WithoutASensorNothingIsWrittenAndTheHeaderIsCapturedNextTime) {
    startProgram();
    // Stops the start-up timer before the shot.
    form->TStart->stop();
    fot_file->SetPath(folder.path().string());
    expectFailedShot();
}

TEST_F(Form5Test, ASilentSensorFailsTheShotAndTheHeaderIsCapturedNextTime) {
    // The shot's reads wait out their reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = start(350);
    sensorsim::Faults silent;
    silent.silent = true;
    s.setFaults(silent);
    expectFailedShot();
}

TEST_F(Form5Test, AMissingFolderIsReportedAndTheShotFails) {
    sensorsim::Sensor& s = start(350);
    fillFirmware350(s);
    // Points at a subfolder that does not exist; the recorder shows message 94, logs message 93
    // and does not create the folder.
    fot_file->SetPath((folder / "gone").string());
    fl_fotpar = true;
    const std::size_t logBefore = logSize();
    EXPECT_FALSE(Form5->DoFot(0));
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_EQ(dialogs.texts().back(), msg(94));
    EXPECT_TRUE(logHasPrefix(msg(93)));
    EXPECT_FALSE(has(logFrom(logBefore), msg(14))) << "the sensor answered";
    EXPECT_FALSE(fs::exists(folder / "gone"));
}

// The labels are compared in order, with repeats already collapsed by record().
struct SeriesCase {
    int count;
    std::vector<std::string> labels;  // what Label1 showed, in order
};

TEST_F(Form5Test, SeriesRecordsTheCountAndClosesItself) {
    const SeriesCase cases[] = {
        {1, {"Запись спектра"}},
        {3, {"Запись спектра", "Спектр 2 из 3", "Спектр 3 из 3"}},
    };
    sensorsim::Sensor& s = start(350);
    fillFirmware350(s);
    // The folder is not emptied between cases, so numbering continues: after counts 1 and 3, the
    // last file is ZAP4.FOT.
    int total = 0;
    for (const SeriesCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        labels.clear();
        const std::size_t logBefore = logSize();
        bool closeAsked = false, closedEarly = false;
        // A close request during the recording does not end it.
        record(c.count, [&] {
            // The close request is sent only once, while the tpb timer shows a shot under way.
            if (!closeAsked && Form5->tpb->isActive()) {
                closeAsked = true;
                Form5->close();
            }
            // The window counts as closed early if it is hidden before all of this case's files
            // exist.
            if (closeAsked && !Form5->isVisible() && fileCount() < total + c.count) closedEarly = true;
        });
        EXPECT_TRUE(closeAsked);
        EXPECT_FALSE(closedEarly);
        total += c.count;
        EXPECT_FALSE(Form5->isVisible());
        EXPECT_EQ(Form5->recorded, c.count);
        EXPECT_EQ(fileCount(), total);
        EXPECT_TRUE(written(total));
        std::vector<std::string> seen;
        for (const QString& l : labels) seen.push_back(l.toStdString());
        EXPECT_EQ(seen, c.labels);
        EXPECT_FALSE(labelRed());
        EXPECT_FALSE(Form5->tpb->isActive());
        EXPECT_FALSE(fl_fotpar);
        // One date line before each shot of the series, none before the first.
        const auto log = logFrom(logBefore);
        // Log lines that parse as short-format date-times are counted as date lines.
        int dates = 0;
        for (const std::string& line : log)
            dates +=
                QLocale::system().toDateTime(QString::fromStdString(line), QLocale::ShortFormat).isValid();
        EXPECT_EQ(dates, c.count - 1);
    }
}

TEST_F(Form5Test, CancelDuringTheFirstShotStopsAfterTheNextOne) {
    sensorsim::Sensor& s = start(350);
    fillFirmware350(s);
    // Clicks Cancel once while the first shot runs; the run still records a second shot and then
    // stops, leaving the label of the second shot of five.
    record(5, [] {
        if (!fl_fotstop && Form5->tpb->isActive()) Form5->Button1->click();
    });
    EXPECT_EQ(Form5->recorded, 2);
    EXPECT_EQ(fileCount(), 2);
    EXPECT_EQ(label(), "Спектр 2 из 5");
}

TEST_F(Form5Test, ALostLinkRepeatsTheShotUntilCancel) {
    sensorsim::Sensor& s = start(350);
    fillFirmware350(s);
    bool closed = false;
    record(3, [&] {
        // Drops the link once, right after the first file is written, so every later shot fails.
        if (!closed && written(1)) {
            closed = true;
            dev_link->closecom();
        }
        // After three beeps from failed shots, the test clicks Cancel; without this click the
        // failed shot would repeat until the 60-second deadline.
        if (dialogs.beeps() >= 3 && !fl_fotstop) Form5->Button1->click();
    });
    EXPECT_EQ(Form5->recorded, 1);
    EXPECT_EQ(fileCount(), 1);
    EXPECT_EQ(label(), msg(13));
    EXPECT_TRUE(labelRed());
    EXPECT_GE(dialogs.beeps(), 3);
    EXPECT_TRUE(logHas(msg(14)));
}

}  // namespace
}  // namespace configtest
