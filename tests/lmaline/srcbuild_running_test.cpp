// A build from the plain "Компилировать" button in its course: logged as it starts and as it ends,
// its images not collected while it runs or when it was not seen to end well, and a build left
// running when the program ends named in the log. The tool chain is its stand-in.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/regmap.h"
#include "link/tlog.h"
#include "lmaline/source_build.h"
#include "lmaline/source_build_tools.h"
#include "lmaline/source_gen.h"
#include "lmaline/srcbuild_standin.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"

namespace fs = std::filesystem;
using testutil::writeBytes;

namespace {

// The longest a build of the stand-in takes on a loaded machine.
constexpr auto kBuildLimit = std::chrono::seconds(30);
// A build that goes on after its images are written until the test ends it.
constexpr const char* kRunsOn = "end_after=600000";

class SrcBuildRunning : public ::testing::Test {
protected:
    void SetUp() override {
        regmap::resetToProgramStart();
        fs::create_directories(t / "exe/configs");
        platform::setExecutableDirForTesting(t / "exe");
        previous = platform::setDialogHandler(
            [](const platform::DialogRequest&) { return platform::DialogAnswer::Ok; });
        srcbuild_test::writeStandinGmake(t.path());
        for (const char* n : {"11", "12"}) {
            fs::create_directories(t / "work/83_F" / n);
            makeCopy(n);
        }
        fs::create_directories(t / "rab");
        openWindow();
    }
    void TearDown() override {
        if (w && w->builds) {
            w->builds->endSince(0);
            EXPECT_TRUE(testutil::waitUntil([&] { return w->builds->running() == 0; }, kBuildLimit));
        }
        w.reset();
        delete oplog;
        oplog = nullptr;
        platform::setDialogHandler(previous);
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
    }
    // The window as a session of the program has it: the batch's folders, model and sensors.
    void openWindow() {
        w = std::make_unique<TSourceGen>();
        w->FillDTList();
        w->dirwork->setText(QString::fromStdString((t / "work").string()));
        w->dirsource2->setText(QString::fromStdString((t / "vdsp").string()));
        w->dirrab->setText(QString::fromStdString((t / "rab").string()));
        w->cbDT->setCurrentIndex(w->cbDT->findText("83_F"));
        w->cbDTPath->setChecked(false);
        w->cbdirtmp->setChecked(false);
        w->cbznt->setChecked(false);
        w->cbfot->setChecked(false);
        w->cbrv->setChecked(false);
        w->InitDir();
        for (const char* n : {"11", "12"}) w->cbVn->addItem(n);
    }
    fs::path copy(const std::string& n) const { return t / "vdsp" / n; }
    // A prepared build copy, its make file pointing at the stand-in.
    void makeCopy(const std::string& n) {
        fs::create_directories(copy(n) / "HARD2RLS");
        writeBytes(copy(n) / "mydef.h", "//>put define here!\r\n\t#define CONF_OUR_WORK\r\n#endif\r\n");
        writeBytes(copy(n) / "init.cpp", "// init of " + n + "\r\n");
        writeBytes(copy(n) / "KAV_21489.mak", "# mak\r\nADI_DSP=x\r\nall:\r\nend\r\n");
        ASSERT_EQ(srcbuild::WriteMAK((t / "exe/configs/gmake.txt").string(),
                                     (copy(n) / "KAV_21489.mak").string(), [](const std::string&) {}),
                  0);
    }
    void choose(const char* vn) { w->cbVn->setCurrentIndex(w->cbVn->findText(vn)); }
    // "Компилировать" for the one sensor.
    void compile(const char* vn) {
        choose(vn);
        w->cballc->setChecked(false);
        w->btcompile->click();
    }
    // "VDSP -> CMP" for the chosen sensor.
    int collect(const char* vn) {
        choose(vn);
        w->cballvnum->setChecked(false);
        w->btgetbin->click();
        return w->Res_All;
    }
    fs::path collected(const std::string& n) const { return t / "work/83_F" / n / "cmp" / "KAV_21489.bin"; }
    std::string logText() const { return w->mlog->toPlainText().toStdString(); }
    bool logged(const std::string& s) const { return logText().find(s) != std::string::npos; }

    testutil::TempDir t{"srcbuild"};
    platform::DialogHandler previous;
    std::unique_ptr<TSourceGen> w;
};

// The start is logged as it happens ("OK": started), the end as the build ends.
TEST_F(SrcBuildRunning, APlainBuildIsLoggedAsItStartsAndAsItEnds) {
    compile("12");
    EXPECT_TRUE(logged("VNum = 12; OK")) << logText();
    EXPECT_FALSE(logged("сборка закончена")) << "logged as the build starts, before it has ended";
    ASSERT_TRUE(testutil::waitUntil([&] { return logged("VNum = 12; сборка закончена"); }, kBuildLimit))
        << logText();
    EXPECT_FALSE(srcbuild::buildUnfinished(copy("12").string())) << "seen to end well";
}

// Images a build has written while it still runs are no finished build's: the collection takes
// none, nor after the build was stopped; a build that then ends well gives its images.
TEST_F(SrcBuildRunning, TheCollectionTakesNoImageOfABuildThatRunsOrWasStopped) {
    writeBytes(t / "plan.txt", std::string("12 ") + kRunsOn + "\n");
    compile("12");
    ASSERT_TRUE(testutil::waitUntil([&] { return srcbuild::imagesPresent(copy("12").string()); }, kBuildLimit,
                                    "the running build's images"));
    ASSERT_EQ(w->builds->running(), 1);
    EXPECT_EQ(collect("12"), 1);
    EXPECT_TRUE(logged("  VNum = 12; сборка ещё идёт, образы не взяты")) << logText();
    EXPECT_FALSE(fs::exists(collected("12")));

    EXPECT_EQ(w->builds->endSince(0), std::vector<std::string>{"12"});
    ASSERT_TRUE(testutil::waitUntil([&] { return w->builds->running() == 0; }, kBuildLimit));
    ASSERT_TRUE(srcbuild::imagesPresent(copy("12").string())) << "what it wrote stays";
    w->mlog->clear();
    EXPECT_EQ(collect("12"), 1);
    EXPECT_TRUE(logged("  VNum = 12; сборка не закончена, образы не взяты")) << logText();
    EXPECT_FALSE(fs::exists(collected("12")));

    writeBytes(t / "plan.txt", "");
    compile("12");
    ASSERT_TRUE(testutil::waitUntil([&] { return logged("VNum = 12; сборка закончена"); }, kBuildLimit))
        << logText();
    w->mlog->clear();
    EXPECT_EQ(collect("12"), 0) << logText();
    EXPECT_TRUE(fs::exists(collected("12")));
}

// The program ends while a build runs: the log names it, and a later session's collection does not
// take what it left for a finished build's images, whenever it ends.
TEST_F(SrcBuildRunning, ABuildLeftRunningAtTheProgramsEndIsNamedAndNotTakenLater) {
    const fs::path logFile = t / "exe/configs/log.txt";
    oplog = new tlog(logFile.string(), nullptr, nullptr);
    writeBytes(t / "plan.txt", std::string("11 ") + kRunsOn + "\n");
    compile("11");
    compile("12");
    ASSERT_TRUE(testutil::waitUntil([&] { return srcbuild::imagesPresent(copy("11").string()); }, kBuildLimit,
                                    "the running build's images"));
    ASSERT_TRUE(
        testutil::waitUntil([&] { return w->builds->running() == 1; }, kBuildLimit, "12's build to end"));
    const long pid = w->builds->last("11")->pid;

    w.reset();  // the window goes with the program
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(logFile, lines));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VNum = 11; сборка не закончена к закрытию программы"),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VNum = 12; сборка не закончена к закрытию программы"),
              0)
        << "12's build had ended";

    // It goes on without the program, until it ends (here: is ended) with none to see it.
    ASSERT_EQ(::kill(static_cast<pid_t>(-pid), SIGKILL), 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return platform::runningProcesses() == 0; }, kBuildLimit));
    openWindow();
    EXPECT_EQ(collect("11"), 1);
    EXPECT_TRUE(logged("  VNum = 11; сборка не закончена, образы не взяты")) << logText();
    EXPECT_FALSE(fs::exists(collected("11")));
    w->mlog->clear();
    EXPECT_EQ(collect("12"), 0) << logText();
    EXPECT_TRUE(fs::exists(collected("12")));
}

}  // namespace
