// The one-value editor against the simulated sensor: the codes of F0, DEV, SIN and ZL0 in the
// sensor's registers and its five per-mode records, the snapshot corrections written back to
// their file, the present value on Enter, the key filter under both decimal marks, the refusals
// that keep the editor open; and the comment dialog.
#include "monitor/fm_set_param.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "common/config_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "link/globals.h"
#include "monitor/fm_comment.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/dialogs.h"
#include "sensorsim/firmware_registers.h"

namespace configtest {
namespace {

// Words in each of the five per-mode records that start at regtab; word w of record i is at regtab
// + 31 x i + w.
constexpr int kRecordLen = 31;

// Fixture for the one-value editor and for SetParamValue: a sensor of the chosen firmware and the
// snapshot pointed at a temporary folder. dec_sep is saved and restored because some tests change
// it.
class Editor : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    Editor() { scaleTimes(0.1); }

    void SetUp() override {
        ConfigOnSim::SetUp();
        savedDecSep_ = dec_sep;
    }
    void TearDown() override {
        dec_sep = savedDecSep_;
        ConfigOnSim::TearDown();
    }

    sensorsim::Sensor& connect(int version = 350) {
        sensor = &connectTo(sensorConfig(version));
        // FirmwareRegisters numbers this firmware's registers by name, and simReg and record use
        // it to read the sensor.
        names_ = std::make_unique<sensorsim::FirmwareRegisters>(version, 1);
        fot_file->SetPath(folder_.path().string());
        return *sensor;
    }
    int simReg(const char* name) const { return names_->number(name); }
    std::uint16_t record(int i, int word) const {
        return sensor->reg(static_cast<std::uint16_t>(simReg("regtab") + kRecordLen * i + word));
    }
    // The editor's Enter on what the operator typed.
    void typeAndEnter(int kind, const QString& text) {
        Form7->WriteParamType = kind;
        // The result is reset to 0 first, so accepted() reflects only this Enter. FormShow
        // prepares the editor for the kind before the text is typed.
        fmSetParam->setResult(0);
        fmSetParam->FormShow();
        type(fmSetParam->Edit1, text);
        enter(fmSetParam->Edit1);
    }
    bool accepted() const { return fmSetParam->result() == QDialog::Accepted; }

    testutil::TempDir folder_{"setparam"};
    std::unique_ptr<sensorsim::FirmwareRegisters> names_;
    platform::DialogResponder dialogs_;

private:
    char savedDecSep_ = '.';
};

TEST_F(Editor, F0CodeFollowsTheSnapshotsDeviation) {
    struct Case {
        double dev;
        std::uint16_t first, second;
    };
    connect();
    // 12.5 x 5242.88 + 0.5 gives 65536.5: one in the high word.
    for (const Case& c : {Case{50, 1, 0}, Case{150, 12, 32768}}) {
        SCOPED_TRACE(c.dev);
        // The snapshot's deviation decides the coding. With dev 150, 12.5 goes out as the whole
        // part 12 and the fraction 0.5 x 65536 = 32768; with dev 50 it goes out as 1 and 0.
        fot_file->dev = c.dev;
        typeAndEnter(1, "12.5");
        EXPECT_TRUE(accepted());
        EXPECT_EQ(fmSetParam->Edit1->text(), "OK");
        EXPECT_EQ(sensor->reg(static_cast<std::uint16_t>(simReg("f0_alt"))), c.first);
        EXPECT_EQ(sensor->reg(static_cast<std::uint16_t>(simReg("f0_lo_alt"))), c.second);
    }
    EXPECT_EQ(record(0, 4), 0) << "plain F0 leaves the records alone";
    EXPECT_EQ(record(0, 5), 0);
}

TEST_F(Editor, PerModeKindsWriteTheSensorAndAllFiveRecords) {
    connect();
    fot_file->dev = 150;
    fot_file->dalnost = 10.3;
    fot_file->zl0 = 1200;
    // Kind 7 with distance 10.3 and ZL0 1200 gives (10.3 - 10.0) x 10 + 1200 = 1203, written to
    // the sensor.
    typeAndEnter(7, "10.0");
    EXPECT_TRUE(accepted());
    EXPECT_EQ(sensor->reg(static_cast<std::uint16_t>(simReg("zl0"))), 1203);
    typeAndEnter(8, "12.5");
    // Kinds 8, 15 and 9 write F0, word 3 and SIN into every record, as the loop then checks.
    typeAndEnter(15, "300");
    typeAndEnter(9, "50");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(record(i, 0), i + 1) << "the rest of the record is kept";
        EXPECT_EQ(record(i, 7), 1203);
        EXPECT_EQ(record(i, 4), 32768) << "the records keep F0's words the other way round";
        EXPECT_EQ(record(i, 5), 12);
        EXPECT_EQ(record(i, 3), 300);
        EXPECT_EQ(record(i, 6), 128);  // 50 x 2.56
    }
    // The log shows the record writes as word pairs: word 7 of record 0, and the F0 pair of record
    // 1 at regtab + 4 + 31.
    EXPECT_TRUE(has(logFrom(0), "W" + std::to_string(regmap::regtab + 7) + ":1203,0 OK"));
    EXPECT_TRUE(has(logFrom(0), "W" + std::to_string(regmap::regtab + 4 + kRecordLen) + ":32768,12 OK"));
    EXPECT_TRUE(has(logFrom(0), "W" + std::to_string(regmap::f0_alt) + ",12 OK"));
}

TEST_F(Editor, RefusedValuesKeepTheEditorOpenAndWriteNothing) {
    connect();
    fot_file->dalnost = 10.3;
    fot_file->zl0 = 10;
    const auto before = sensor->written();
    typeAndEnter(7, "20");  // (10.3 - 20) x 10 + 10 = -87
    EXPECT_FALSE(accepted());
    EXPECT_NE(fmSetParam->Edit1->text(), "OK");
    // 70000 does not fit 16 bits. An unchanged written() shows that neither refusal reached the
    // sensor, and two boxes appeared: first the ZL0 refusal, then the range message.
    typeAndEnter(1, "70000");
    EXPECT_FALSE(accepted());
    EXPECT_EQ(sensor->written(), before);
    const auto texts = dialogs_.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "Parameter value must be in range 0..65535");
}

TEST_F(Editor, EnterOnAnEmptyFieldShowsThePresentValue) {
    // The read of the silent sensor waits out its reply time-outs at the scale.
    const testutil::ScaledLinkTimes scaled{0.1};
    sensorsim::Sensor& s = connect();
    // SIN 128 reads back as 128 / 2.56 = 50. F0 words 12 and 32768 with dev 150 read back as 12.5.
    // Enter on an empty field shows the value selected and does not accept.
    s.setReg(static_cast<std::uint16_t>(simReg("sin")), 128);
    s.setReg(static_cast<std::uint16_t>(simReg("f0")), 12);
    s.setReg(static_cast<std::uint16_t>(simReg("f0_lo")), 32768);
    fot_file->dev = 150;
    typeAndEnter(3, "");
    EXPECT_EQ(fmSetParam->Edit1->text(), "50");
    EXPECT_EQ(fmSetParam->Edit1->selectedText(), "50");
    EXPECT_FALSE(accepted());
    typeAndEnter(8, "");
    EXPECT_EQ(fmSetParam->Edit1->text(), "12.5");

    // A silent sensor makes the read fail: the field shows -1 and the log holds the link error.
    sensorsim::Faults f;
    f.silent = true;
    s.setFaults(f);
    typeAndEnter(3, "");
    EXPECT_EQ(fmSetParam->Edit1->text(), "-1");
    EXPECT_TRUE(has(logFrom(0), "Ошибка связи"));
}

TEST_F(Editor, KeyFilterGivesOneDecimalMarkOfTheSystem) {
    connect();
    // FormShow takes setparam_mark from dec_sep each time it runs, so both marks are checked with
    // the same kind.
    Form7->WriteParamType = 13;
    for (char mark : {'.', ','}) {
        SCOPED_TRACE(mark);
        dec_sep = mark;
        fmSetParam->FormShow();
        EXPECT_EQ(setparam_mark, mark);
        // In "1.2.x3/" the first '.' becomes the mark and the second '.', the 'x' and the '/' are
        // dropped. In "4б5ю" the 'б' gives the mark and the 'ю' adds nothing, since a mark is
        // already there.
        type(fmSetParam->Edit1, QString::fromUtf8("1.2.x3/"));
        EXPECT_EQ(fmSetParam->Edit1->text(), QString("1") + mark + "23");
        fmSetParam->Edit1->clear();
        type(fmSetParam->Edit1, QString::fromUtf8("4б5ю"));
        EXPECT_EQ(fmSetParam->Edit1->text(), QString("4") + mark + "5");
    }
}

TEST_F(Editor, SnapshotCorrectionsAreWrittenBackToTheFile) {
    connect();
    // The map for firmware 350 is set before setParWord, so regmap::NSP and nmax1 name words of
    // that layout.
    regmap_init(350, 0, 0);
    TFotFile& f = *fot_file;
    f.ZeroData();
    f.reg = 9;
    f.VerBP = 350;
    f.NVer = 3.02;
    f.perNum = 128;
    f.mash_mbuf = 1;
    f.sp_lenzag = 13;
    f.SetGr_Len(100);
    f.setParWord(regmap::NSP, 400);
    f.comment = "tank";
    // With index 5 the corrections go to ZAP5.FOT in the test folder, which the rest of the test
    // reloads.
    Form7->index = 5;
    // Kind 14 accepts only the 400 held in NSP. 401 is refused before any file is written.
    EXPECT_EQ(SetParamValue(14, 401), setparam::kRefused);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "ZAP5.FOT"));
    EXPECT_EQ(SetParamValue(14, 400), setparam::kDone);
    EXPECT_EQ(SetParamValue(12, 30000), setparam::kDone);
    EXPECT_EQ(SetParamValue(13, 1.5), setparam::kDone);
    TFotFile back;
    back.SetPath(folder_.path().string());
    ASSERT_EQ(back.LoadFromFile(5), 0);
    // The rewritten file reloads with NVer 8.981, not the 3.02 set above, and " nmax1" is appended
    // to its comment.
    EXPECT_EQ(back.NVer, 8.981);
    EXPECT_EQ(back.parWord(regmap::nmax1), 400);
    EXPECT_EQ(back.comment, "tank nmax1");
    EXPECT_EQ(back.AKor, 30000);
    EXPECT_EQ(back.KUsil, 1.5);
    std::string text;
    GetParamValue(13, text);
    EXPECT_EQ(text, "1.5");
    // Kind 10 rewrites the same file, so reloading gives vnum 42.
    EXPECT_EQ(SetParamValue(10, 42), setparam::kDone);
    ASSERT_EQ(back.LoadFromFile(5), 0);
    EXPECT_EQ(back.vnum, 42);

    // An unpacked spectrum of old firmware cannot be kept in the newer file version.
    std::filesystem::remove(folder_ / "ZAP5.FOT");
    f.VerBP = 29;
    // Only kinds 12, 13 and 14 are refused for VerBP 29; kind 10 still writes the file.
    for (int kind : {12, 13, 14}) EXPECT_EQ(SetParamValue(kind, 100), setparam::kRefused) << kind;
    EXPECT_FALSE(std::filesystem::exists(folder_ / "ZAP5.FOT"));
    EXPECT_EQ(SetParamValue(10, 42), setparam::kDone);
    ASSERT_EQ(back.LoadFromFile(5), 0);

    // With the no-snapshot screen on show there is no file to rewrite.
    Form7->index = -1;
    EXPECT_EQ(SetParamValue(10, 43), setparam::kDone);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "ZAP-1.FOT"));
}

// ---------------------------------------------------------------- the comment dialog

TEST_F(Editor, CommentSwitchFollowsTheTextOnlyWhileTheMonitorIsStopped) {
    // The program is started without a sensor for the comment dialog. Typing sets the switch from
    // the text only while fl_MonitorOn is false.
    startProgram();
    fmComment->edComment->setText("tank 3");
    EXPECT_TRUE(fmComment->CBComment->isChecked());
    fmComment->edComment->clear();
    EXPECT_FALSE(fmComment->CBComment->isChecked());
    Form7->fl_MonitorOn = true;
    fmComment->edComment->setText("tank 4");
    EXPECT_FALSE(fmComment->CBComment->isChecked());
    Form7->fl_MonitorOn = false;

    // Enter on the switch toggles it without closing; Enter in the text accepts.
    fmComment->setResult(0);
    enter(fmComment->CBComment);
    EXPECT_TRUE(fmComment->CBComment->isChecked()) << "Enter toggles the switch";
    EXPECT_EQ(fmComment->result(), 0);
    enter(fmComment->edComment);
    EXPECT_EQ(fmComment->result(), QDialog::Accepted) << "Enter in the text presses OK";
}

}  // namespace
}  // namespace configtest
