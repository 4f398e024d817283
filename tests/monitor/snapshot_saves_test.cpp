// A live frame left on show by the stopped monitor against the simulated sensor: a save that
// could not be written keeps it unsaved for the next Z, and corrections of it touch no file.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/config_fixture.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/regmap.h"
#include "monitor/fm_set_param.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"

namespace monitortest {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UnsavedFrame : public configtest::ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    UnsavedFrame() { scaleTimes(0.1); }

    // The monitor ran the extended spectrum of the sensor and was stopped: its last frame shows,
    // not saved.
    void stopOnALiveFrame() {
        connectTo(sensorConfig(350));
        fot_file->SetPath(snapshots.string());
        Form7->show();
        Form7->EdNd->setText(QString::number(kAddress));
        Form7->CBType->setCurrentIndex(graphtype::kExtended);
        Form7->BTStart->click();
        ASSERT_TRUE(Form7->fl_MonitorOn);
        // A spectrum frame taken and on show (the counter counts the other reads' results too).
        ASSERT_TRUE(testutil::waitUntil(
            [] {
                return Form7->sum > 3 && Form7->frameLive && fot_file->reg == 9 && Form7->BTSave->isEnabled();
            },
            std::chrono::seconds(10)));
        Form7->BTStart->click();
        ASSERT_FALSE(Form7->fl_MonitorOn);
        ASSERT_TRUE(Form7->BTSave->isEnabled()) << "the frame on show is not saved";
        ASSERT_EQ(fot_file->reg, 9);
    }
    void TearDown() override {
        if (Form7.built() && Form7->fl_MonitorOn) Form7->StopMonitor();
        configtest::ConfigOnSim::TearDown();
    }
    int files() const {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(snapshots, ec)) n += e.is_regular_file();
        return n;
    }

    testutil::TempDir folder{"kavunsaved"};
    fs::path snapshots = folder.path() / "stick";
};

TEST_F(UnsavedFrame, ASaveThatFailedKeepsTheFrameUnsavedForTheNextZ) {
    fs::create_directories(snapshots);
    stopOnALiveFrame();
    fs::remove_all(snapshots);  // the stick is pulled
    Form7->mmDoFotClick();
    EXPECT_FALSE(fs::exists(snapshots));
    EXPECT_TRUE(Form7->BTSave->isEnabled()) << "still unsaved";
    EXPECT_EQ(Form7->SB1->text().toStdString().rfind("Error writing zap1.fot", 0), 0u)
        << Form7->SB1->text().toStdString();

    fs::create_directories(snapshots);  // and back
    Form7->mmDoFotClick();
    EXPECT_EQ(files(), 1);
    EXPECT_FALSE(Form7->BTSave->isEnabled());
    EXPECT_EQ(fot_file->FIndex, 1);
    TFotFile back;
    back.SetPath(snapshots.string());
    ASSERT_EQ(back.LoadFromFile(1), 0);
    EXPECT_EQ(back.reg, 9);
}

TEST_F(UnsavedFrame, CorrectionsOfAFrameWithoutAFileTouchNoSnapshot) {
    fs::create_directories(snapshots);
    // Two snapshots of other echoes, the last one at the index the frame took over.
    for (int i = 1; i <= 2; ++i) {
        TFotFile other;
        other.SetPath(snapshots.string());
        other.NVer = 3.02;
        other.reg = 3;
        other.nk = 33;
        other.comment = "other " + std::to_string(i);
        other.SetSig_Len(509);
        ASSERT_EQ(other.WriteToFile(i), 0);
    }
    stopOnALiveFrame();
    const std::string first = bytesOf(snapshots / "ZAP1.FOT");
    const std::string second = bytesOf(snapshots / "ZAP2.FOT");
    for (const int index : {1, 2, Form7->index}) {
        SCOPED_TRACE(index);
        Form7->index = index;
        EXPECT_EQ(SetParamValue(10, 42), setparam::kDone);                              // VNum
        EXPECT_EQ(SetParamValue(14, fot_file->parWord(regmap::NSP)), setparam::kDone);  // NMax1
    }
    EXPECT_EQ(fot_file->vnum, 42) << "corrected in memory";
    EXPECT_EQ(bytesOf(snapshots / "ZAP1.FOT"), first);
    EXPECT_EQ(bytesOf(snapshots / "ZAP2.FOT"), second);
    EXPECT_EQ(files(), 2);
    EXPECT_TRUE(Form7->BTSave->isEnabled()) << "the corrected frame is still to be saved";
}

}  // namespace
}  // namespace monitortest
