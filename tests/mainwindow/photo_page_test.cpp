// The photo page's recording entries, viewer and comment against the simulated sensor: the
// refusals, the tracking repetitions with their log lines, and the viewer opening a chosen file.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <fstream>

#include "common/act_when.h"
#include "common/config_fixture.h"
#include "common/temp_dir.h"
#include "mainwindow/main_form.h"
#include "monitor/feature_flags.h"
#include "monitor/fm_comment.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"

namespace configtest {
namespace {

namespace fs = std::filesystem;

// Runs against the simulated sensor through ConfigOnSim. scaleTimes(0.1) makes every program pause
// and time-out a tenth as long, so the recorded series finish quickly.
class PhotoPageTest : public ConfigOnSim {
protected:
    // No test here checks a pause or a time-out for its own length.
    PhotoPageTest() { scaleTimes(0.1); }

    // Clears the flags the tests set and puts back the production bits read when the fixture was
    // built. Form7's flags are touched only if it was built, so TearDown does not build it.
    void TearDown() override {
        fl_fotpar = fl_fotstop = false;
        fl_viewmode = false;
        fl_xxx = savedXxx;
        if (Form7.built()) Form7->fl_MonitorOn = Form7->fl_RegMonitor = false;
        ConfigOnSim::TearDown();
    }
    // Connects to the simulated sensor, then points DirEd at the temporary folder so the
    // recordings land where fileCount looks. CBShowSp is unticked before any entry runs.
    void start() {
        connectTo(sensorConfig(350));
        form->DirEd->setText(QString::fromStdString(folder.path().string()));
        form->CBShowSp->setChecked(false);
    }
    int fileCount() const {
        int n = 0;
        // Counts only files whose extension is exactly ".FOT". The comparison is case-sensitive,
        // so a ".fot" file is not counted.
        for (const auto& e : fs::directory_iterator(folder.path())) n += e.path().extension() == ".FOT";
        return n;
    }

    // Taken when the fixture is built, before a test clears or sets xxxflag::manufacture.
    int savedXxx = fl_xxx;
    testutil::TempDir folder{"kavfot"};
};

TEST_F(PhotoPageTest, EntriesRefuseWithTheirMessages) {
    start();
    struct Case {
        const char* what;
        std::function<void()> set;
        QPushButton* button;
        int message;
    };
    // Each case sets one blocking state, then clicks one entry. It expects exactly one new dialog
    // with that message number and no file in the folder. The state is cleared after each case so
    // the cases do not add up.
    const Case cases[] = {
        {"monitor running", [] { Form7->fl_MonitorOn = true; }, form->RxSpeedButton4, 38},
        {"register monitor", [] { Form7->fl_RegMonitor = true; }, form->RxSpeedButton3, 38},
        {"view mode", [] { fl_viewmode = true; }, form->RxSpeedButton4, 42},
        {"view mode, spectrum", [] { fl_viewmode = true; }, form->RxSpeedButton3, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        const std::size_t before = dialogs.texts().size();
        c.button->click();
        ASSERT_EQ(dialogs.texts().size(), before + 1);
        EXPECT_EQ(dialogs.texts().back(), msg(c.message));
        EXPECT_EQ(fileCount(), 0);
        Form7->fl_MonitorOn = Form7->fl_RegMonitor = false;
        fl_viewmode = false;
    }
    // The 7-bit spectrum entry does not look at view mode: it records.
    fl_viewmode = true;
    // One photo is enough to show that RxSP8 records while view mode is still set.
    form->RxKolFot->setValue(1);
    form->RxSP8->click();
    EXPECT_EQ(fileCount(), 1);
}

TEST_F(PhotoPageTest, WithoutASensorTheEntryAsksForOne) {
    // Without a connection the program starts, and TStart is stopped so the start-up sequence goes
    // no further. The entry then shows message 43 and writes nothing.
    startProgram();
    form->TStart->stop();
    form->DirEd->setText(QString::fromStdString(folder.path().string()));
    form->CBShowSp->setChecked(false);
    form->RxSpeedButton4->click();
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_EQ(dialogs.texts().back(), msg(43));
    EXPECT_EQ(fileCount(), 0);
}

TEST_F(PhotoPageTest, TrackingEntryRepeatsTheCountInProductionModeOnly) {
    // Outside production mode BTSledClick records nothing. With the manufacture bit set, it
    // records RxKolFot files, here 3, and logs one line per repetition, from "1 из 3" to "3 из 3".
    start();
    form->RxKolFot->setValue(3);
    fl_xxx &= ~xxxflag::manufacture;
    form->BTSledClick();
    EXPECT_EQ(fileCount(), 0) << "nothing at all outside production mode";

    fl_xxx |= xxxflag::manufacture;
    const std::size_t logBefore = logSize();
    form->BTSledClick();
    EXPECT_EQ(fileCount(), 3);
    std::vector<std::string> counted;
    // Only log lines written after logBefore are scanned, so lines from the start-up cannot count.
    for (const std::string& line : logFrom(logBefore))
        if (line.find(" из ") != std::string::npos) counted.push_back(line);
    EXPECT_EQ(counted, (std::vector<std::string>{"1 из 3", "2 из 3", "3 из 3"}));
}

TEST_F(PhotoPageTest, SignalEntryRecordsTheSeriesIntoThePhotoFolder) {
    start();
    form->RxKolFot->setValue(2);
    form->RxSpeedButton4->click();
    EXPECT_EQ(fileCount(), 2);
    // find returning 0 means the file's path begins with the temporary folder, not only contains
    // it.
    EXPECT_EQ(fot_file->path.find(folder.path().string()), 0u);
}

TEST_F(PhotoPageTest, ViewerOpensTheChosenSnapshot) {
    start();
    form->RxKolFot->setValue(2);
    form->RxSpeedButton3->click();
    ASSERT_EQ(fileCount(), 2);
    const std::string chosen = (folder / "ZAP2.FOT").string();
    // The next file dialog returns this path; ZAP2 is the second file of the two-photo series.
    dialogs.answerFile(chosen);
    form->rxsbShowfot->click();
    // Opening the file sets dir_fot to its folder, sets Form7's index to 2 for ZAP2, sets
    // fl_FotView and shows the monitor.
    EXPECT_EQ(dir_fot, folder.path().string());
    EXPECT_EQ(Form7->index, 2);
    EXPECT_TRUE(Form7->fl_FotView);
    EXPECT_TRUE(Form7->isVisible());
    Form7->Close();

    // A cancelled dialog changes nothing.
    dir_fot = "/nowhere";
    Form7->index = 0;
    // No answer is queued this time, so the dialog comes back cancelled: Form7's index stays 0,
    // and dir_fot keeps the value set above.
    form->N13->trigger();
    EXPECT_EQ(Form7->index, 0);
}

TEST_F(PhotoPageTest, CommentLabelShowsTheShortForm) {
    start();
    auto commentShown = [] {
        // The window counts as shown only once it is built and is the active modal widget.
        // Checking built() first means the check never builds the window.
        return fmComment.built() != nullptr && QApplication::activeModalWidget() == fmComment.built();
    };
    {
        // The action runs once the window shows modal, at most once within 10 seconds, while
        // click() waits in the window's modal loop.
        const testutil::CloseEachShowing typed(
            "the comment window shown modal", commentShown,
            [] {
                fmComment->edComment->setText(QStringLiteral("Резервуар номер семнадцать"));
                fmComment->CBComment->setChecked(true);
                fmComment->done(0);
            },
            1, std::chrono::seconds(10));
        form->BTComment->click();
    }
    // The 26-character comment shows as its first 14 characters followed by "...".
    EXPECT_EQ(form->lbcom->text(), QStringLiteral("Резервуар номе..."));
    {
        const testutil::CloseEachShowing unticked(
            "the comment window shown modal", commentShown,
            [] {
                fmComment->CBComment->setChecked(false);
                fmComment->done(0);
            },
            1, std::chrono::seconds(10));
        form->BTComment->click();
    }
    // Unticking CBComment clears the label, even though the text field keeps the comment.
    EXPECT_TRUE(form->lbcom->text().isEmpty());
}

TEST_F(PhotoPageTest, SourceCopyListsTheSnapshotsAndGivesTheButtonBack) {
    start();
    form->RxKolFot->setValue(1);
    form->RxSpeedButton3->click();
    ASSERT_EQ(fileCount(), 1);
    int shownDuring = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { shownDuring += !form->pbsrccpy->isHidden(); });
    // A zero-interval timer runs whenever the copy hands control back to the event loop. Each run
    // counts a moment when pbsrccpy was visible.
    watch.start(0);
    form->btmakesourcedir->click();
    std::ifstream list(folder / "fotlist.txt");
    std::string line;
    ASSERT_TRUE(std::getline(list, line));
    // The first line of fotlist.txt names the single recorded file.
    EXPECT_NE(line.find("ZAP1.FOT"), std::string::npos);
    EXPECT_GT(shownDuring, 0) << "the bar shows while the copy runs";
    EXPECT_TRUE(form->pbsrccpy->isHidden());
    EXPECT_TRUE(form->btmakesourcedir->isEnabled());
    EXPECT_EQ(fot_file->path.find(folder.path().string()), 0u);
}

TEST_F(PhotoPageTest, SettingsExitRules) {
    start();
    form->RxSEMasSig->setValue(9);
    // Leaving the field clamps the value: 9 becomes 7 here, and on SEMassp 10 becomes 9.
    form->RxSEMasSigExit();
    EXPECT_EQ(form->RxSEMasSig->value(), 7);
    form->SEMassp->setValue(10);
    form->SEMasspExit();
    EXPECT_EQ(form->SEMassp->value(), 9);
    EXPECT_TRUE(form->DirEd->isReadOnly());
}

}  // namespace
}  // namespace configtest
