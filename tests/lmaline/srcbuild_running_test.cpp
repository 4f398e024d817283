// A build from the plain "Компилировать" button in its course: logged as it starts and as it ends,
// its images not collected while it runs or when it was not seen to end well, and a build left
// running when the program ends named in the log. The tool chain is its stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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
    // The copy is held until the last of the build's processes has gone.
    ASSERT_TRUE(testutil::waitUntil([&] { return !srcbuild::buildHeld(copy("12").string(), nullptr); },
                                    kBuildLimit, "the stopped build's processes to end"));
    ASSERT_TRUE(srcbuild::imagesPresent(copy("12").string())) << "what it wrote stays";
    w->mlog->clear();
    EXPECT_EQ(collect("12"), 1);
    EXPECT_TRUE(logged("  VNum = 12; сборка не закончена, образы не взяты; собери копию заново"))
        << logText();
    EXPECT_FALSE(fs::exists(collected("12")));

    writeBytes(t / "plan.txt", "");
    compile("12");
    ASSERT_TRUE(testutil::waitUntil([&] { return logged("VNum = 12; сборка закончена"); }, kBuildLimit))
        << logText();
    w->mlog->clear();
    EXPECT_EQ(collect("12"), 0) << logText();
    EXPECT_TRUE(fs::exists(collected("12")));
}

// The program ends while a build runs: the build is stopped with all it started, the log says so
// and names nothing as left running, and a later session's collection does not take what it left
// for a finished build's images.
TEST_F(SrcBuildRunning, ABuildRunningAtTheProgramsEndIsStoppedAndNotTakenLater) {
    const fs::path logFile = t / "exe/configs/log.txt";
    oplog = new tlog(logFile.string(), nullptr, nullptr);
    writeBytes(t / "plan.txt", std::string("11 ") + kRunsOn + "\n");
    compile("11");
    compile("12");
    ASSERT_TRUE(testutil::waitUntil([&] { return srcbuild::imagesPresent(copy("11").string()); }, kBuildLimit,
                                    "the running build's images"));
    ASSERT_TRUE(
        testutil::waitUntil([&] { return w->builds->running() == 1; }, kBuildLimit, "12's build to end"));

    w.reset();  // the window goes with the program
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(logFile, lines));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VNum = 11; сборка остановлена"), 1);
    for (const char* vn : {"11", "12"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             std::string("VNum = ") + vn + "; сборка не закончена к закрытию программы"),
                  0)
            << vn;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VNum = 12; сборка остановлена"), 0) << "12's had ended";
    // Nothing of it is left: no process writes into the copy any more, and the copy is free.
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            return platform::runningProcesses() == 0 && !srcbuild::buildHeld(copy("11").string(), nullptr);
        },
        kBuildLimit, "the stopped build's processes to end"));
    EXPECT_TRUE(srcbuild::buildUnfinished(copy("11").string()));

    openWindow();
    EXPECT_EQ(collect("11"), 1);
    EXPECT_TRUE(logged("  VNum = 11; сборка не закончена, образы не взяты; собери копию заново"))
        << logText();
    EXPECT_FALSE(fs::exists(collected("11")));
    w->mlog->clear();
    EXPECT_EQ(collect("12"), 0) << logText();
    EXPECT_TRUE(fs::exists(collected("12")));
}

// One build of a copy at a time: while one runs, a second "Компилировать" of the copy, from this
// window or another (as from another copy of the program), is refused with the running build
// named, and its cmp.bat is left as the running build has it. The build itself holds the copy,
// so that it stays held should the program that started it be killed.
TEST_F(SrcBuildRunning, ASecondBuildOfACopyIsRefusedNamingTheRunningOne) {
    writeBytes(t / "plan.txt", std::string("12 ") + kRunsOn + "\n");
    compile("12");
    ASSERT_TRUE(testutil::waitUntil([&] { return srcbuild::imagesPresent(copy("12").string()); }, kBuildLimit,
                                    "the running build's images"));
    const long pid = w->builds->last("12")->pid;
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/3", ec), copy("12") / srcbuild::kCmpLock)
        << ec.message();
    const std::string named = "VNum = 12; сборка не начата: копию уже собирает VNum = 12 (процесс " +
                              std::to_string(pid) + ", программа " + std::to_string(::getpid()) + ", ";

    writeBytes(copy("12") / "init.cpp", "// a newer init of 12\r\n");
    const std::string script = testutil::readBytes(copy("12") / srcbuild::kCmpScript);
    compile("12");
    EXPECT_TRUE(logged(named)) << logText();
    EXPECT_EQ(w->builds->count(), 1u);
    EXPECT_EQ(w->builds->running(), 1);

    TSourceGen other;
    other.dirsource2->setText(QString::fromStdString((t / "vdsp").string()));
    other.cbVn->addItem("12");
    other.cbVn->setCurrentIndex(0);
    other.cballc->setChecked(true);  // the batch form names it the same way
    other.btcompile->click();
    EXPECT_NE(other.mlog->toPlainText().toStdString().find(named), std::string::npos)
        << other.mlog->toPlainText().toStdString();
    EXPECT_TRUE(!other.builds || other.builds->count() == 0);
    EXPECT_EQ(testutil::readBytes(copy("12") / srcbuild::kCmpScript), script);

    // Once it has ended the copy builds again, and the images then taken are the newer init's.
    EXPECT_EQ(w->builds->endSince(0), std::vector<std::string>{"12"});
    ASSERT_TRUE(testutil::waitUntil([&] { return !srcbuild::buildHeld(copy("12").string(), nullptr); },
                                    kBuildLimit, "the stopped build's processes to end"));
    ASSERT_TRUE(testutil::waitUntil([&] { return w->builds->running() == 0; }, kBuildLimit));
    writeBytes(t / "plan.txt", "");
    w->mlog->clear();
    compile("12");
    ASSERT_TRUE(testutil::waitUntil([&] { return logged("VNum = 12; сборка закончена"); }, kBuildLimit))
        << logText();
    EXPECT_EQ(collect("12"), 0) << logText();
    EXPECT_NE(testutil::readBytes(collected("12")).find("// a newer init of 12"), std::string::npos);
}

// A build that outlived its program (killed before it could stop it) holds the copy through its
// own processes alone: the next run's build is refused with it named, and the collection takes
// nothing while it runs; once it has ended the copy builds.
TEST_F(SrcBuildRunning, ABuildThatOutlivedItsProgramStillHoldsTheCopy) {
    platform::FileLock earlier;
    std::string holder, error;
    ASSERT_TRUE(earlier.tryLock((copy("12") / srcbuild::kCmpLock).string(), &holder, &error)) << error;
    ASSERT_TRUE(earlier.setText("VNum = 12 (an earlier run's build)"));
    // It ends once told to, or after a minute at most.
    const long pid = platform::startProcess(
        {"/bin/sh", "-c", "i=0; while [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done"},
        copy("12").string(), (t / "earlier.log").string(), 0, 0, 0, &error, earlier.fd());
    ASSERT_NE(pid, platform::kProcessNotStarted) << error;
    earlier.release();  // its program is gone

    compile("12");
    EXPECT_TRUE(logged("VNum = 12; сборка не начата: копию уже собирает VNum = 12 (an earlier run's build)"))
        << logText();
    EXPECT_TRUE(!w->builds || w->builds->count() == 0);
    EXPECT_EQ(collect("12"), 1);
    EXPECT_TRUE(
        logged("  VNum = 12; сборка ещё идёт, образы не взяты: копию собирает VNum = 12 (an earlier "
               "run's build)"))
        << logText();

    writeBytes(copy("12") / "go", "");
    ASSERT_TRUE(testutil::waitUntil([&] { return !srcbuild::buildHeld(copy("12").string(), nullptr); },
                                    kBuildLimit, "the earlier build to end"));
    w->mlog->clear();
    compile("12");
    ASSERT_TRUE(testutil::waitUntil([&] { return logged("VNum = 12; сборка закончена"); }, kBuildLimit))
        << logText();
}

// A build of an older init.cpp that is still running when a newer build of the copy has ended
// (one started by hand from its cmp.bat, as a program killed before it could stop its builds, or
// an older one, left them) writes its images over the newer build's: the collection takes them no
// more, and what it took before stays.
TEST_F(SrcBuildRunning, ImagesOfAnOlderInitLandingAfterANewerBuildAreNotCollected) {
    const fs::path go = copy("12") / "standin.go";
    writeBytes(t / "plan.txt", "12 gate=60000\n");
    std::vector<std::string> gmake;
    ASSERT_TRUE(platform::readTextLines(t / "exe/configs/gmake.txt", gmake));
    ASSERT_TRUE(srcbuild::writeCmpBat(gmake, copy("12").string(), true));
    const fs::path staleLog = t / "stale.log";
    const long stale = platform::startProcess({"/bin/sh", (copy("12") / srcbuild::kCmpScript).string()},
                                              copy("12").string(), staleLog.string(), 0, 0, 0);
    ASSERT_NE(stale, platform::kProcessNotStarted);
    ASSERT_TRUE(testutil::waitUntil(
        [&] { return testutil::readBytes(staleLog).find("waiting for standin.go") != std::string::npos; },
        kBuildLimit, "the older build to have read its init.cpp"));

    writeBytes(copy("12") / "init.cpp", "// the newer init of 12\r\n");
    writeBytes(t / "plan.txt", "");
    compile("12");
    ASSERT_TRUE(testutil::waitUntil([&] { return logged("VNum = 12; сборка закончена"); }, kBuildLimit))
        << logText();
    EXPECT_EQ(collect("12"), 0) << logText();
    const std::string taken = testutil::readBytes(collected("12"));
    ASSERT_NE(taken.find("// the newer init of 12"), std::string::npos);

    writeBytes(go, "");
    ASSERT_TRUE(testutil::waitUntil([&] { return !platform::childRunning(stale); }, kBuildLimit,
                                    "the older build to end"));
    ASSERT_NE(testutil::readBytes(copy("12") / "HARD2RLS/KAV_21489.bin").find("// init of 12"),
              std::string::npos)
        << "the older build's images lie in the copy";
    w->mlog->clear();
    EXPECT_EQ(collect("12"), 1);
    EXPECT_TRUE(
        logged("  VNum = 12; образы не взяты: KAV_21489.bin записан не этой сборкой; собери копию заново"))
        << logText();
    EXPECT_EQ(testutil::readBytes(collected("12")), taken);
}

// The build's end is its whole process group's: its shell killed from outside while the make
// runs, the make goes with it, and the end is logged once nothing of the build runs any more.
TEST_F(SrcBuildRunning, AKilledBuildShellEndsTheWholeBuild) {
    writeBytes(t / "plan.txt", "12 gate=60000\n");
    compile("12");
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            return testutil::readBytes(copy("12") / srcbuild::kCmpLog).find("waiting for standin.go") !=
                   std::string::npos;
        },
        kBuildLimit, "the make to have read its init.cpp"));
    const long shell = w->builds->last("12")->pid;
    ASSERT_GT(srcbuild_test::groupRunning(shell).size(), 1u) << "the shell and its make";
    ASSERT_EQ(::kill(static_cast<pid_t>(shell), SIGTERM), 0);
    ASSERT_TRUE(testutil::waitUntil([&] { return logged("VNum = 12; Ошибка исполнения: 143"); }, kBuildLimit))
        << logText();
    EXPECT_EQ(srcbuild_test::groupRunning(shell), std::vector<long>{}) << "the build ran on after its end";
    EXPECT_FALSE(srcbuild::buildHeld(copy("12").string(), nullptr));
    EXPECT_TRUE(srcbuild::buildUnfinished(copy("12").string()));
}

// What the tool chain leaves behind after a build: in the build's process group it ends with the
// build, and the copy is free as the end is logged; apart from it (a daemon) it keeps the copy,
// and a build then refused names that process, not the build's shell, which has ended.
TEST_F(SrcBuildRunning, WhatABuildLeavesBehindEndsWithItOrIsNamedAsHoldingTheCopy) {
    for (const char* apart : {"0", "1"}) {
        SCOPED_TRACE(std::string("apart ") + apart);
        w->mlog->clear();
        writeBytes(t / "plan.txt",
                   std::string("12 ") + (apart[0] == '1' ? "linger_apart" : "linger") + "=60000\n");
        compile("12");
        ASSERT_TRUE(testutil::waitUntil([&] { return logged("VNum = 12; сборка закончена"); }, kBuildLimit))
            << logText();
        const std::string out = testutil::readBytes(copy("12") / srcbuild::kCmpLog);
        const std::string mark = "left in the background: process ";
        ASSERT_NE(out.find(mark), std::string::npos) << out;
        const long left = std::stol(out.substr(out.find(mark) + mark.size()));
        if (apart[0] == '0') {
            EXPECT_FALSE(srcbuild::buildHeld(copy("12").string(), nullptr))
                << "process " << left << " holds it";
            continue;
        }
        const long shell = w->builds->last("12")->pid;
        compile("12");
        EXPECT_TRUE(logged("VNum = 12; сборка не начата: копию уже собирает процесс " + std::to_string(left) +
                           " (gmake), оставшийся от сборки VNum = 12 (процесс " + std::to_string(shell) +
                           ","))
            << logText();
        writeBytes(copy("12") / "standin.stop", "");
        ASSERT_TRUE(testutil::waitUntil([&] { return !srcbuild::buildHeld(copy("12").string(), nullptr); },
                                        kBuildLimit, "the process left behind to end"));
        fs::remove(copy("12") / "standin.stop");
    }
}

// A build's end reaches the log's file whether or not the window is shown: closed, the window is
// no longer the log's second list, and another window that is gets none of its lines.
TEST_F(SrcBuildRunning, ABuildsEndIsLoggedWithTheWindowClosed) {
    const fs::path logFile = t / "exe/configs/log.txt";
    oplog = new tlog(logFile.string(), nullptr, nullptr);
    oplog->setlines2(w->mlog);  // shown, as FormShow binds it
    writeBytes(t / "plan.txt", "11 delay=300 status=3\n12 delay=300\n");
    compile("11");
    compile("12");
    w->FormClose();
    TMemo otherWindow;
    oplog->setlines2(&otherWindow);
    ASSERT_TRUE(testutil::waitUntil([&] { return w->builds->running() == 0; }, kBuildLimit));
    EXPECT_EQ(oplog->str2, &otherWindow);
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(logFile, lines));
    auto has = [&](const std::string& l) { return std::count(lines.begin(), lines.end(), l) == 1; };
    EXPECT_TRUE(has("VNum = 12; сборка закончена")) << logText();
    EXPECT_TRUE(has("VNum = 11; Ошибка исполнения: 3")) << logText();
    EXPECT_TRUE(has("  gmake (stand-in): *** planned failure. Stop.")) << logText();
    EXPECT_TRUE(logged("VNum = 12; сборка закончена")) << "the window's own memo has it too";
    EXPECT_EQ(otherWindow.toPlainText().toStdString().find("VNum = 1"), std::string::npos);
    oplog->freelines2();
}

}  // namespace
