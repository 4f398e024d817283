// The signal, tracking and 7-bit spectrum recorders against the simulated sensor: the header
// of each firmware generation, the frame taken into the snapshot, the series with its titles,
// Cancel, and a folder that cannot be written.
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

#include "common/act_when.h"
#include "common/config_fixture.h"
#include "common/temp_dir.h"
#include "mainwindow/main_form.h"
#include "monitor/fm_sp8rec.h"
#include "monitor/form6.h"
#include "monitor/form8.h"
#include "monitor/fot_file.h"

namespace configtest {
namespace {

namespace fs = std::filesystem;

// Written to the znum register by start; the signal test expects it back in the file's ndv field.
constexpr int kFactoryNumber = 4321;
// Set as the simulated sensor's distance; each record is expected to hold a tenth of it as
// dalnost, so 123456 / 10 = 12345.6.
constexpr std::uint32_t kDistance = 123456;

// Both the register number and the value are cast to 16 bits, so callers must keep them within
// 0..65535; every value that start passes does.
void setReg(sensorsim::Sensor& s, int reg, int value) {
    s.setReg(static_cast<std::uint16_t>(reg), static_cast<std::uint16_t>(value));
}

// Fixture shared by the recorder tests: the simulated sensor with time scaled down, records
// written into a temporary folder of their own, and the titles a recorder window showed.
class EchoRecorderTest : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    EchoRecorderTest() { scaleTimes(0.1); }

    void TearDown() override {
        // The tests and open set these globals; clearing them before the base teardown stops a
        // record request or stop flag from reaching the next test.
        fl_fotpar = fl_fotstop = false;
        ConfigOnSim::TearDown();
    }

    // A sensor whose header values are known: F0 1:0x8000 (18.75 in sensor units) and the given DEV.
    sensorsim::Sensor& start(int version, int dev = 64) {
        sensorsim::Sensor& s = connectTo(sensorConfig(version));
        // The shared snapshot writes its files into the fixture's folder, which is the folder
        // fileCount and load read.
        fot_file->SetPath(folder.path().string());
        s.setDistance(kDistance);
        setReg(s, regmap::znum, kFactoryNumber);
        setReg(s, regmap::sled, 45);
        setReg(s, regmap::amp_sig, 6789);
        // Firmware 30 and later take the header from named registers, older firmware from the
        // words after title_blk. Both branches give the same F0, DEV, SIN and nmax 900, so the
        // expected header differs only in N0.
        if (version >= 30) {
            setReg(s, regmap::N0, 0x1234);
            setReg(s, regmap::sin, 256);
            setReg(s, regmap::nmax, 900);
            setReg(s, regmap::f0, 1);
            setReg(s, regmap::f0_lo, 0x8000);
            setReg(s, regmap::dev, dev);
        } else {
            setReg(s, regmap::title_blk + 1, 1);
            setReg(s, regmap::title_blk + 2, 0x8000);
            setReg(s, regmap::title_blk + 3, dev);
            setReg(s, regmap::title_blk + 4, 256);
            setReg(s, regmap::title_blk + 16, 0x155);
            setReg(s, regmap::nmax, 900);
        }
        return s;
    }

    // Counts only files whose extension is exactly ".FOT". A missing folder gives 0 instead of
    // letting directory_iterator throw.
    int fileCount() const {
        int n = 0;
        if (!fs::exists(folder.path())) return 0;
        for (const auto& e : fs::directory_iterator(folder.path())) n += e.path().extension() == ".FOT";
        return n;
    }
    // Reads record number n into a fresh object. The tests pass before + 1 and before + 2, which
    // relies on new records being numbered on from the files already there. A failed load is
    // reported without stopping the test, and the object is still returned.
    std::unique_ptr<TFotFile> load(int n) const {
        auto f = std::make_unique<TFotFile>();
        f->SetPath(folder.path().string());
        EXPECT_EQ(f->LoadFromFile(n), 0);
        return f;
    }

    // Opens the window modally as the photo page does; `during` runs every millisecond.
    void open(EchoRecorderWindow* w, int count, const std::function<void()>& during = {}) {
        // The spin box sets how many records the series asks for. fl_fotpar on and fl_fotstop off
        // are the state in which a series is expected to run.
        form->RxKolFot->setValue(count);
        fl_fotpar = true;
        fl_fotstop = false;
        // This 1 ms timer fires inside ShowModal's event loop. It stores Label1 only when the text
        // changes, so labels ends up as the sequence of distinct titles, with the final one last.
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const std::string text = w->Label1->text().toStdString();
            if (labels.empty() || labels.back() != text) labels.push_back(text);
            if (during) during();
        });
        watch.start();
        // A record that fails keeps some of these windows open for the operator.
        const testutil::GiveUpAfter deadline("the recorder window to close by itself",
                                             std::chrono::seconds(60), [w] {
                                                 fl_fotstop = true;
                                                 w->done(0);
                                             });
        // ShowModal returns only when the window closes, either by itself or through the
        // deadline's stop flag and done(0) after 60 s.
        w->ShowModal();
    }

    // The folder holds this test's records only. labels is filled by open, and the tests that
    // check titles clear it first.
    testutil::TempDir folder{"kavfot"};
    std::vector<std::string> labels;
};

// n0 is the N0 expected in the file: the low byte of what start writes. From firmware 30 on,
// 0x1234 gives 0x34; on firmware 29, the 0x155 at title_blk + 16 gives 0x55.
struct HeaderCase {
    int version;
    int n0;
};

class SignalRecord : public EchoRecorderTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(SignalRecord, TakesHeaderAndFrame) {
    {
        const HeaderCase c = GetParam();
        start(c.version);
        // The signal's scale is read from this spin box and is expected back as massig 3.
        // RecordSignal is expected to clear fl_fotpar once it has written the record.
        form->RxSEMasSig->setValue(3);
        fl_fotpar = true;
        const int before = fileCount();
        ASSERT_TRUE(Form6->RecordSignal());
        EXPECT_EQ(sig_rec_ok, 1);
        EXPECT_FALSE(fl_fotpar);
        EXPECT_EQ(fileCount(), before + 1);
        const auto f = load(before + 1);
        EXPECT_DOUBLE_EQ(f->NVer, 3.02);
        EXPECT_EQ(f->reg, 3);
        EXPECT_EQ(f->nk, 33);
        EXPECT_EQ(f->nd, kAddress);
        EXPECT_EQ(f->massig, 3);
        EXPECT_DOUBLE_EQ(f->f0, 19.0) << "a whole number";
        EXPECT_DOUBLE_EQ(f->dev, 50.0);
        // The SIN register's 256 comes back as 100, and start's default DEV 64 as 50.0.
        EXPECT_EQ(f->sin, 100);
        EXPECT_EQ(f->N0, c.n0);
        EXPECT_EQ(f->NMax, 900);
        EXPECT_EQ(f->ndv, kFactoryNumber);
        EXPECT_EQ(f->sled, 45);
        EXPECT_EQ(f->AmpSig, 6789u);
        // 123456 / 10.0 = 12345.6.
        EXPECT_DOUBLE_EQ(f->dalnost, kDistance / 10.0);
        EXPECT_EQ(f->Sig_Len(), 509);
    }
}

// Firmware 29 takes the title-block branch of start; 30 and 350 take the named registers.
INSTANTIATE_TEST_SUITE_P(Firmware, SignalRecord,
                         testing::Values(HeaderCase{29, 0x55}, HeaderCase{30, 0x34}, HeaderCase{350, 0x34}));

// dev is written to the sensor; f0 and devOut are what the recorded snapshot must then hold.
struct TrackingCase {
    int version, dev;
    double f0, devOut;
};
class TrackingRecord : public EchoRecorderTest, public testing::WithParamInterface<TrackingCase> {};

TEST_P(TrackingRecord, DeviationDecidesTheFrequencyDecoding) {
    {
        const TrackingCase c = GetParam();
        SCOPED_TRACE(testing::Message() << "firmware " << c.version << " dev " << c.dev);
        start(c.version, c.dev);
        labels.clear();
        const int before = fileCount();
        // Five records are asked for, yet the tracking window is expected to write one file and
        // close.
        open(Form8, 5);
        EXPECT_FALSE(Form8->isVisible());
        EXPECT_EQ(sled_rec_ok, 1);
        EXPECT_EQ(Form8->recorded, 1) << "one record per opening";
        ASSERT_EQ(fileCount(), before + 1);
        const auto f = load(before + 1);
        EXPECT_EQ(f->reg, 4);
        EXPECT_EQ(f->nk, 20);
        // The file's header keeps F0 as a whole number; the recorded snapshot holds it exactly.
        EXPECT_DOUBLE_EQ(fot_file->f0, c.f0);
        EXPECT_DOUBLE_EQ(fot_file->dev, c.devOut);
        // start did set sled 45 and amp_sig 6789, yet a tracking record is expected to hold 0 for
        // both.
        EXPECT_EQ(f->sled, 0);
        EXPECT_EQ(f->AmpSig, 0u);
        EXPECT_EQ(f->Sig_Len(), 587);
        // Each of the 587 samples must fit in a byte.
        for (int i = 0; i < 587; ++i) ASSERT_LT(f->Sig[static_cast<std::size_t>(i)], 256) << i;
    }
}

// Each firmware layout is run with a deviation: dev 150 leaves F0 at 1.5 and the deviation at 150,
// while dev 90 gives F0 19.0 and deviation 70.3125.
INSTANTIATE_TEST_SUITE_P(Firmware, TrackingRecord,
                         testing::Values(TrackingCase{350, 150, 1.5, 150.0},
                                         TrackingCase{350, 90, 19.0, 70.3125},
                                         TrackingCase{29, 150, 1.5, 150.0},
                                         TrackingCase{30, 90, 19.0, 70.3125}));

class Spectrum8Record : public EchoRecorderTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(Spectrum8Record, KeepsTheScaleInEveryRecord) {
    {
        const HeaderCase c = GetParam();
        start(c.version);
        // The two records use scales 5 and 6, so the scale must be read for each record, while the
        // second record keeps the first one's N0.
        form->SEMassp->setValue(5);
        fl_fotpar = true;
        const int before = fileCount();
        ASSERT_TRUE(fmSP8Rec->RecordSpectrum8());
        form->SEMassp->setValue(6);
        ASSERT_TRUE(fmSP8Rec->RecordSpectrum8());
        EXPECT_EQ(sp8_rec_ok, 1);
        const auto first = load(before + 1);
        const auto second = load(before + 2);
        EXPECT_EQ(first->reg, 2);
        EXPECT_EQ(first->nk, 2);
        EXPECT_EQ(first->massp, 5);
        EXPECT_EQ(second->massp, 6);
        // Only firmware 30 and later are expected to copy the spectrum scale into massig as well.
        EXPECT_EQ(first->massig, c.version >= 30 ? 5 : 0);
        EXPECT_EQ(second->N0, c.n0) << "later records keep the first one's header";
        EXPECT_EQ(second->Sig_Len(), 223);
        EXPECT_DOUBLE_EQ(second->dalnost, kDistance / 10.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Firmware, Spectrum8Record,
                         testing::Values(HeaderCase{29, 0x55}, HeaderCase{30, 0x34}, HeaderCase{350, 0x34}));

TEST_F(EchoRecorderTest, SeriesWriteTheCountWithTheirTitles) {
    struct Case {
        EchoRecorderWindow* w;
        int count;
        std::string last;
    };
    // The four openings run one after another into the same folder, so total counts every file
    // written so far. A single record ends on its plain title; a series of three ends on its
    // position, 3 of 3.
    start(350);
    const Case cases[] = {
        {Form6, 1, "Запись сигнала"},
        {Form6, 3, "Сигнал 3 из 3"},
        {fmSP8Rec, 1, "Запись спектра"},
        {fmSP8Rec, 3, "Спектр 8бит 3 из 3"},
    };
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w->objectName().toStdString() << " count " << c.count);
        labels.clear();
        open(c.w, c.count);
        total += c.count;
        EXPECT_FALSE(c.w->isVisible());
        EXPECT_EQ(c.w->recorded, c.count);
        EXPECT_EQ(fileCount(), total);
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.back(), c.last);
    }
}

TEST_F(EchoRecorderTest, CancelStopsTheSeriesAfterTheRecordInProgress) {
    start(350);
    // Pressed while the second record runs: that record is finished and written.
    open(Form6, 10, [this] {
        // The guard places the click during the second record: the first file exists and tpb is
        // running. The fl_fotstop check keeps the click from repeating once a stop is under way.
        if (!fl_fotstop && fileCount() == 1 && Form6->tpb->isActive()) Form6->Button1->click();
    });
    EXPECT_EQ(Form6->recorded, 2);
    EXPECT_EQ(fileCount(), 2);
    EXPECT_FALSE(Form6->isVisible());
}

class UnwritableFolder : public EchoRecorderTest, public testing::WithParamInterface<bool> {};

TEST_P(UnwritableFolder, StopsTheSeriesWithOneBox) {
    {
        start(350);
        // true runs the 8-bit spectrum window; false runs the signal window.
        EchoRecorderWindow* w = GetParam() ? static_cast<EchoRecorderWindow*>(fmSP8Rec) : Form6;
        // The path names a subfolder that is never created, so every write fails. The test also
        // expects the recorder not to create it.
        fot_file->SetPath((folder / "gone").string());
        const std::size_t boxes = dialogs.texts().size();
        open(w, 3);
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->recorded, 0);
        // One message box for the whole series of three, not one for each record.
        EXPECT_EQ(dialogs.texts().size(), boxes + 1);
        EXPECT_EQ(dialogs.texts().back(), msg(94));
        EXPECT_EQ(w->Label1->text().toStdString(), msg(93));
        EXPECT_FALSE(fs::exists(folder / "gone"));
        EXPECT_EQ(GetParam() ? sp8_rec_ok : sig_rec_ok, 0);
    }
    // Outside the window, with the path still missing, a direct RecordSignal must still report
    // failure.
    fl_fotpar = true;
    EXPECT_FALSE(Form6->RecordSignal()) << "a record whose file is not written is not done";
}

INSTANTIATE_TEST_SUITE_P(Recorders, UnwritableFolder, testing::Bool());

TEST_F(EchoRecorderTest, TrackingWithoutASensorStaysOpenWithItsFailure) {
    // Only the program is started and no sensor is connected, so the tracking window has nothing
    // to read.
    startProgram();
    form->TStart->stop();
    fot_file->SetPath(folder.path().string());
    fl_fotpar = true;
    {
        // Not shown with its failure: the window closed itself.
        const testutil::CloseEachShowing closer(
            "the tracking window to show its failure with its close timer over",
            [] {
                // Form8 is closed with done(0) only while it is still visible, Timer1 has stopped
                // and Label1 shows msg(13).
                return Form8->isVisible() && !Form8->Timer1->isActive() &&
                       Form8->Label1->text().toStdString() == msg(13);
            },
            [] { Form8->done(0); }, 1, std::chrono::seconds(30), [] { Form8->done(0); });
        Form8->ShowModal();
    }
    // No tracking record counts as done, and no file is written.
    EXPECT_EQ(sled_rec_ok, 0);
    EXPECT_EQ(fileCount(), 0);
}

}  // namespace
}  // namespace configtest
