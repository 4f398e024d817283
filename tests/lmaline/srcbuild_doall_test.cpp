// DO ALL end to end: three sensors' factory results, a firmware source tree and the tool chain's
// stand-in; the waits shortened through the window's build clock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/message_loop.h"
#include "common/startup_fixture.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "factory/ampl.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tlog.h"
#include "lmaline/source_build_tools.h"
#include "lmaline/source_gen.h"
#include "lmaline/srcgen_fixture.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"

namespace fs = std::filesystem;
using testutil::readBytes;
using testutil::writeBytes;

namespace {

using srcgen_test::k57HF;
using srcgen_test::put;

// A golden file's bytes with its placeholders ("@VN@", "@COPY@" ...) filled in.
std::string golden(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fill) {
    std::string bytes = readBytes(fs::path(KAV_INITGEN_GOLDEN) / name);
    for (const auto& [key, value] : fill)
        for (std::size_t at; (at = bytes.find(key)) != std::string::npos;)
            bytes.replace(at, key.size(), value);
    return bytes;
}

// A key pressed and released on a widget, as the user would type it.
void pressKey(QWidget* w, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A left click in the middle of a widget.
void clickOn(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The processes, not yet ended, whose command line mentions the text (a build copy's path).
std::vector<std::string> processesMentioning(const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and its reads: its files then fail to read
        // (the library throws on the vanished file), and it is not running.
        std::string cmd, stat;
        try {
            cmd = readBytes(it->path() / "cmdline");
            std::replace(cmd.begin(), cmd.end(), '\0', ' ');
            if (cmd.find(text) == std::string::npos) continue;
            std::getline(std::ifstream(it->path() / "stat"), stat);
        } catch (const std::exception&) {
            continue;
        }
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
        found.push_back(pid + ": " + cmd);
    }
    return found;
}

// The batch: the generator's settings and folders under t (its configuration files in
// exe/configs), the firmware source tree, the tool chain's stand-in and three sensors' factory
// results.
void prepareBatch(const fs::path& t, const fs::path& exe) {
    fs::create_directories(exe / "configs");
    // The generator's folders and the init.cpp template, as the generator's own tests keep them.
    fs::create_directories(t / "vdsp");
    fs::create_directories(t / "rab");
    put(exe / "configs/srcdir.txt",
        {(t / "src").string(), (t / "work").string(), "3", "3", "100", "400", "500", "5000", "0", "4600", "1",
         "-1", "0", (t / "vdsp").string(), "0", "-1", "-1", (t / "rab").string(), "0"});
    const fs::path golden = KAV_INITGEN_GOLDEN;
    const fs::path tree = t / "src/330";
    fs::create_directories(tree / "HARD2RLS");
    fs::copy_file(golden / "modbus330.h", t / "src/modbus330.h");
    std::string tpl = readBytes(golden / "init.cpp");
    for (std::size_t at; (at = tpl.find("T57K2_UN")) != std::string::npos;) tpl.replace(at, 8, "T57_HF");
    writeBytes(tree / "init.cpp", tpl);
    fs::copy_file(golden / "fzag.txt", t / "src/HW_A.fzg");
    // The firmware's build files.
    writeBytes(tree / "mydef.h",
               "#pragma once\r\n//IND_ON\r\n#define INDICATOR\r\n//>put define here!\r\n"
               "\t#define CONF_CH\r\n#endif\r\n");
    writeBytes(tree / "KAV_21489.mak", "# KAV_21489\r\nADI_DSP=C:\\old\r\nall: KAV_21489_HARD2RLS\r\n\r\n");
    writeBytes(exe / "configs/gmake.txt", "\"" + std::string(KAV_DSP_STANDIN) + "\"\r\n");
    // The batch's scripts hold no environment lines: the builds take the plan from ours.
    ::setenv("DSP_STANDIN_PLAN", (t / "plan.txt").c_str(), 1);
    for (int vn : {7, 8, 9}) srcgen_test::fullSensor(t / "work", vn, 5000 + vn);
}

// The generator's window on the batch, its waits shortened through its build clock.
std::unique_ptr<TSourceGen> openGenerator() {
    auto w = std::make_unique<TSourceGen>();
    w->buildClockScale = 0.01;  // 60 s -> 0.6 s, 5 s a sensor -> 50 ms, the poll 1 ms
    w->show();
    w->cbDT->setCurrentIndex(w->cbDT->findText("57_HF"));
    emit w->cbDT->activated(w->cbDT->currentIndex());
    w->cbsrc->setCurrentIndex(w->cbsrc->findText("330"));
    emit w->cbsrc->activated(w->cbsrc->currentIndex());
    w->cbout->setChecked(true);
    w->cbrv->setChecked(true);
    return w;
}

void runDoAll(TSourceGen& w) {
    w.cbMydef->setCurrentIndex(w.cbMydef->findText("CONF_CH"));
    w.btdoall->click();
}

// The generator's window on a prepared batch, with every question answered yes, and its log.
class BatchWindow {
protected:
    // The batch prepared first: the window reads its lists as it opens.
    void openWindow() {
        regmap::resetToProgramStart();
        setCurrentDevice(0, 0, 0);
        previous = platform::setDialogHandler([](const platform::DialogRequest& r) {
            return r.kind == platform::DialogKind::Question ? platform::DialogAnswer::Yes
                                                            : platform::DialogAnswer::Ok;
        });
        w = openGenerator();
    }
    // Once every build it started has ended.
    void closeWindow() {
        if (w && w->builds) {
            EXPECT_TRUE(
                testutil::waitUntil([&] { return w->builds->running() == 0; }, std::chrono::seconds(60)));
        }
        w.reset();
        ::unsetenv("DSP_STANDIN_PLAN");
        platform::setDialogHandler(previous);
        regmap::resetToProgramStart();
    }
    std::string logText() const { return w->mlog->toPlainText().toStdString(); }
    bool logged(const std::string& s) const { return logText().find(s) != std::string::npos; }

    testutil::TempDir t{"doall"};
    platform::DialogHandler previous;
    std::unique_ptr<TSourceGen> w;
};

class DoAll : public ::testing::Test, protected BatchWindow {
protected:
    void SetUp() override {
        platform::setExecutableDirForTesting(t / "exe");
        prepareBatch(t.path(), t / "exe");
        openWindow();
    }
    void TearDown() override {
        closeWindow();
        platform::setExecutableDirForTesting({});
    }
    void fullSensor(int vn) { srcgen_test::fullSensor(t / "work", vn, 5000 + vn); }
    void run() { runDoAll(*w); }
    // The first sensor's copy prepared and its sources made, as a plain build of it needs them.
    void prepareFirstSensorsCopy() {
        w->cbVn->setCurrentIndex(0);
        emit w->cbVn->activated(0);
        w->cbMydef->setCurrentIndex(w->cbMydef->findText("CONF_CH"));
        w->btPrepOneClick();
        ASSERT_EQ(w->Res_All, 0) << logText();
        w->btDoSrcClick();
        ASSERT_EQ(w->Res_All, 0) << logText();
    }
};

TEST_F(DoAll, BuildsCollectsAndReleasesTheBatch) {
    w->buildClockScale = 0.2;  // room for three builds side by side on a loaded machine: 3 s
    std::vector<std::string> titles;
    QObject::connect(w.get(), &QWidget::windowTitleChanged,
                     [&](const QString& title) { titles.push_back(title.toStdString()); });
    run();
    // The waits show the builds that run, how many images are in and the time left; then the
    // caption is the window's own again.
    auto shown = [&](const std::string& part) {
        return std::any_of(titles.begin(), titles.end(),
                           [&](const std::string& title) { return title.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(shown("Создание исходников — сборка: VNum 7 — 0 / 1, ")) << testing::PrintToString(titles);
    EXPECT_TRUE(shown(" — 0 / 3, ")) << testing::PrintToString(titles);
    EXPECT_EQ(w->windowTitle().toStdString(), "Создание исходников");
    const std::vector<std::string> headers{
        "1: \"SRC > VDSP\"",  "2 \"Создать Init\" (первый)", "3 \"Компилировать\" (первый)",
        "4 \"Copy VDSP\"",    "5 \"Создать Init (Все)\"",    "6 \"Компилировать\" (Все)",
        "7: \"VDSP -> CMP\"", "8 \"CMP->RVS+LDR\"",          "===============  ALL DONE ==============="};
    std::size_t at = 0;
    for (const std::string& h : headers) {
        const std::size_t found = logText().find(h, at);
        ASSERT_NE(found, std::string::npos) << h << "\n" << logText();
        at = found;
    }
    EXPECT_FALSE(w->fl_doallprocess);
    EXPECT_FALSE(w->cballi->isChecked());
    EXPECT_FALSE(w->cballc->isChecked());
    EXPECT_TRUE(w->btdoall->isEnabled());
    for (int vn : {7, 8, 9}) {
        SCOPED_TRACE(vn);
        const std::string n = std::to_string(vn);
        const fs::path b = t / "vdsp" / n;
        const fs::path cmp = t / "work/57_HF" / n / "cmp";
        const std::string name = std::to_string(5000 + vn) + "_v" + n;
        // Each sensor built with its own init.cpp, and everything collected is what its build left.
        EXPECT_EQ(readBytes(b / "init.cpp"), readBytes(cmp / "init.cpp"));
        EXPECT_NE(readBytes(b / "HARD2RLS/KAV_21489.bin").find(readBytes(b / "init.cpp")), std::string::npos);
        EXPECT_EQ(readBytes(cmp / (name + ".ldr")), readBytes(b / "HARD2RLS/KAV_21489.ldr"));
        EXPECT_EQ(readBytes(cmp / (name + "_.bin")),
                  srcbuild::convertLdr(readBytes(b / "HARD2RLS/KAV_21489.ldr")));
        EXPECT_EQ(readBytes(t / "vdsp/LDR" / (name + "_.bin")), readBytes(cmp / (name + "_.bin")));
        EXPECT_EQ(readBytes(t / "rab/57_HF" / name / (name + "_.bin")), readBytes(cmp / (name + "_.bin")));
        // The generated init.cpp, the build files as the preparation patched them and copied to
        // every sensor, and the batch script, each as its golden file.
        EXPECT_EQ(
            readBytes(b / "init.cpp"),
            golden("srcbuild_doall_init.txt", {{"@FZAG@", (t / "src/HW_A.fzg").string()}, {"@VN@", n}}));
        EXPECT_EQ(readBytes(b / "mydef.h"), golden("srcbuild_doall_mydef.txt", {}));
        EXPECT_EQ(readBytes(b / "KAV_21489.mak"),
                  golden("srcbuild_doall_mak.txt",
                         {{"@ADI_DSP@", fs::path(KAV_DSP_STANDIN).parent_path().string()}}));
        EXPECT_EQ(readBytes(b / "cmp.bat"), golden("srcbuild_doall_cmp_bat.txt",
                                                   {{"@COPY@", b.string()}, {"@GMAKE@", KAV_DSP_STANDIN}}));
    }
    // The batch list, its date masked.
    std::vector<std::string> vnzn, expected;
    ASSERT_TRUE(platform::readTextLines(t / "vdsp/LDR/VN_ZN.txt", vnzn));
    ASSERT_FALSE(vnzn.empty());
    EXPECT_TRUE(vnzn[0].starts_with("57_HF ")) << vnzn[0];
    vnzn[0] = "57_HF @DATE@";
    ASSERT_TRUE(platform::readTextLines(fs::path(KAV_INITGEN_GOLDEN) / "srcbuild_doall_vn_zn.txt", expected));
    EXPECT_EQ(vnzn, expected);
    // The window as a user sees it after the run; saved where KAV_SHOT_DIR points.
    const QPixmap picture = w->grab();
    ASSERT_FALSE(picture.isNull());
    if (const char* dir = std::getenv("KAV_SHOT_DIR")) {
        fs::create_directories(dir);
        EXPECT_TRUE(
            picture.save(QString::fromStdString((fs::path(dir) / "srcbuild_after_doall.png").string())));
    }
}

// Nothing the user does during the run's waits changes what it builds: every control but the log is
// held from the first step to the last. Choosing VNum 9, another model or source, pressing the
// steps' buttons or Esc during the first build's wait does nothing; each sensor is built and
// collected with its own init.cpp, and the controls are given back afterwards.
TEST_F(DoAll, AChoiceDuringAWaitCannotChangeTheRun) {
    w->buildClockScale = 0.2;
    // Outside a run the same key does choose the sensor.
    pressKey(w->cbVn, Qt::Key_End);
    ASSERT_EQ(w->cbVn->currentText().toStdString(), "9");
    std::vector<std::string> free;  // controls a user could still reach during the wait
    bool tried = false;
    QObject::connect(w.get(), &QWidget::windowTitleChanged, [&](const QString& title) {
        if (tried || !title.contains(QString::fromUtf8(" — 0 / 1, "))) return;
        tried = true;
        for (QWidget* c : w->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) ||
                                 qobject_cast<QLineEdit*>(c);
            if (control && c->isEnabled() && !w->mlog->isAncestorOf(c))
                free.push_back(c->objectName().toStdString());
        }
        pressKey(w->cbVn, Qt::Key_End);
        pressKey(w->cbDT, Qt::Key_Down);
        pressKey(w->cbsrc, Qt::Key_End);
        pressKey(w->cballi, Qt::Key_Space);
        for (QWidget* b : {static_cast<QWidget*>(w->btDoSrc), static_cast<QWidget*>(w->btCpySrc),
                           static_cast<QWidget*>(w->btdoall), static_cast<QWidget*>(w->cbrv)})
            clickOn(b);
        pressKey(w.get(), Qt::Key_Escape);
        w->close();
    });
    run();
    EXPECT_TRUE(tried) << "the first build's wait was not seen";
    EXPECT_TRUE(free.empty()) << testing::PrintToString(free);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(logged("===============  ALL DONE ===============")) << logText();
    EXPECT_EQ(logText().find("1: \"SRC > VDSP\""), logText().rfind("1: \"SRC > VDSP\"")) << "one run only";
    for (int vn : {7, 8, 9}) {
        SCOPED_TRACE(vn);
        const std::string n = std::to_string(vn);
        const fs::path b = t / "vdsp" / n;
        const std::string name = std::to_string(5000 + vn) + "_v" + n;
        EXPECT_EQ(
            readBytes(b / "init.cpp"),
            golden("srcbuild_doall_init.txt", {{"@FZAG@", (t / "src/HW_A.fzg").string()}, {"@VN@", n}}));
        EXPECT_EQ(readBytes(t / "work/57_HF" / n / "cmp/init.cpp"), readBytes(b / "init.cpp"));
        EXPECT_EQ(readBytes(t / "rab/57_HF" / name / (name + ".ldr")),
                  readBytes(b / "HARD2RLS/KAV_21489.ldr"));
    }
    // Given back: the lists, the boxes and the buttons answer again.
    for (QWidget* c : {static_cast<QWidget*>(w->cbVn), static_cast<QWidget*>(w->cbDT),
                       static_cast<QWidget*>(w->cbsrc), static_cast<QWidget*>(w->dirsource2),
                       static_cast<QWidget*>(w->edzn0), static_cast<QWidget*>(w->cbrv),
                       static_cast<QWidget*>(w->btcompile), static_cast<QWidget*>(w->btdoall)})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
}

// A build that hangs is ended at its step's bound together with everything it started, and the log
// says so: nothing of it goes on writing into the build copy the next run works in.
TEST_F(DoAll, AHangingBuildIsEndedAtTheBound) {
    struct Case {
        const char* plan;
        const char* vn;
        const char* failure;
        double clockScale;
    } const cases[] = {
        // Nothing has to end in the first build's bound: 0.6 s.
        {"7 delay=600000\n", "7", "ERROR: break on step 3 \"Компилировать\" (первый)", 0.01},
        // Bounds of 6 s for the first build and 1.5 s for the batch: room for the builds that do
        // end on a loaded machine, so that the run fails at the step whose build hangs.
        {"9 delay=600000\n", "9", "ERROR: break on 6 \"Компилировать\" (Все)", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        w->buildClockScale = c.clockScale;
        writeBytes(t / "plan.txt", c.plan);
        w->mlog->clear();
        run();
        EXPECT_TRUE(logged("Сборка не закончилась за ")) << logText();
        EXPECT_TRUE(logged(std::string("VNum = ") + c.vn + "; сборка остановлена")) << logText();
        EXPECT_TRUE(logged(c.failure));
        const std::string copy = (t / "vdsp" / c.vn).string() + "/";
        EXPECT_TRUE(
            testutil::waitUntil([&] { return processesMentioning(copy).empty(); }, std::chrono::seconds(20)))
            << testing::PrintToString(processesMentioning(copy));
        EXPECT_TRUE(testutil::waitUntil([&] { return w->builds->running() == 0; }, std::chrono::seconds(20)));
        EXPECT_FALSE(srcbuild::imagesPresent(copy));
        // Its end is logged as any build's, with its VNum.
        EXPECT_TRUE(testutil::waitUntil([&] {
            return logged(std::string("VNum = ") + c.vn + "; Ошибка исполнения: 137");
        })) << logText();
    }
}

// The program ends right after DO ALL has stopped a build at its bound, before that build's end
// has come in: the log says it was stopped and does not name it as left running.
TEST_F(DoAll, ABuildItHasStoppedIsNotNamedAsLeftRunningAtTheEnd) {
    const fs::path logFile = t / "exe/configs/log.txt";
    oplog = new tlog(logFile.string(), nullptr, nullptr);
    oplog->setlines2(w->mlog);  // the window shown
    writeBytes(t / "plan.txt", "7 delay=600000\n");
    run();
    ASSERT_TRUE(logged("VNum = 7; сборка остановлена")) << logText();
    w.reset();  // the window goes with the program
    oplog->freelines2();
    std::vector<std::string> lines;
    ASSERT_TRUE(platform::readTextLines(logFile, lines));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VNum = 7; сборка остановлена"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VNum = 7; сборка не закончена к закрытию программы"),
              0);
    const std::string copy = (t / "vdsp/7").string() + "/";
    EXPECT_TRUE(
        testutil::waitUntil([&] { return processesMentioning(copy).empty(); }, std::chrono::seconds(20)))
        << testing::PrintToString(processesMentioning(copy));
    delete oplog;
    oplog = nullptr;
}

// DO ALL over a plain build of the first sensor that still runs: step 1 would copy the source tree
// over the folder that build writes into. It is refused, the running build named, and the copy
// left as the build has it.
TEST_F(DoAll, DoesNotPrepareTheCopyOfAPlainBuildThatRuns) {
    ASSERT_NO_FATAL_FAILURE(prepareFirstSensorsCopy());
    writeBytes(t / "plan.txt", "7 end_after=600000\n");
    w->cballc->setChecked(false);
    w->btcompileClick();
    const fs::path copy = t / "vdsp/7";
    ASSERT_TRUE(testutil::waitUntil([&] { return srcbuild::imagesPresent(copy.string()); },
                                    std::chrono::seconds(30), "the plain build's images"));
    const long pid = w->builds->last("7")->pid;
    const std::string init = readBytes(copy / "init.cpp");
    w->mlog->clear();
    run();
    EXPECT_TRUE(logged("ERROR: break on step 1 \"SRC > VDSP\"")) << logText();
    EXPECT_TRUE(logged("VNum = 7; копия не перезаписана: копию уже собирает VNum = 7 (процесс " +
                       std::to_string(pid) + ","))
        << logText();
    EXPECT_EQ(readBytes(copy / "init.cpp"), init);
    EXPECT_EQ(w->builds->count(), 1u);
    EXPECT_EQ(w->builds->running(), 1);
    EXPECT_EQ(w->builds->endSince(0), std::vector<std::string>{"7"});
}

// init.cpp written while a build runs and made again by "Создать INIT.CPP" before the build ends,
// as it was when the build started: the make read the one in between, so the build's images are
// not taken, though the copy's init.cpp is the one the build started on.
TEST_F(DoAll, ImagesOfAnInitCppChangedAndPutBackDuringTheBuildAreNotCollected) {
    ASSERT_NO_FATAL_FAILURE(prepareFirstSensorsCopy());
    const fs::path copy = t / "vdsp/7";
    const std::string made = readBytes(copy / "init.cpp");
    writeBytes(t / "plan.txt", "7 hold=60000 gate=60000\n");
    w->cballc->setChecked(false);
    w->btcompileClick();
    auto says = [&](const std::string& text) {
        return [&, text] { return readBytes(copy / "cmp.log").find(text) != std::string::npos; };
    };
    ASSERT_TRUE(testutil::waitUntil(says("waiting for standin.read"), std::chrono::seconds(30),
                                    "the build to have started"));
    writeBytes(copy / "init.cpp", made + "// in between\r\n");
    writeBytes(copy / "standin.read", "");
    ASSERT_TRUE(testutil::waitUntil(says("waiting for standin.go"), std::chrono::seconds(30),
                                    "the make to have read init.cpp"));
    w->btDoSrcClick();
    ASSERT_EQ(w->Res_All, 0) << logText();
    ASSERT_EQ(readBytes(copy / "init.cpp"), made) << "made again as it was";
    writeBytes(copy / "standin.go", "");
    ASSERT_TRUE(
        testutil::waitUntil([&] { return logged("VNum = 7; сборка закончена"); }, std::chrono::seconds(30)))
        << logText();
    EXPECT_TRUE(
        logged("VNum = 7; сборка закончена, но init.cpp менялся во время сборки: собери копию заново"))
        << logText();
    ASSERT_NE(readBytes(copy / "HARD2RLS/KAV_21489.bin").find("// in between"), std::string::npos)
        << "the images are of the init.cpp in between";

    w->mlog->clear();
    w->cballvnum->setChecked(false);
    w->btgetbinClick();
    EXPECT_EQ(w->Res_All, 1);
    EXPECT_TRUE(logged("  VNum = 7; образы не взяты: init.cpp менялся во время сборки; собери копию заново"))
        << logText();
    EXPECT_FALSE(logged("ВСЁ СКОПИРОВАНО!")) << logText();
    std::error_code ec;
    for (const fs::path& folder : {t / "work/57_HF/7/cmp", t / "vdsp/LDR"})
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            EXPECT_TRUE(it->path().extension() != ".bin" && it->path().extension() != ".ldr") << it->path();
}

TEST_F(DoAll, AFailingFirstBuildEndsStepThreeAtOnce) {
    writeBytes(t / "plan.txt", "7 status=5\n");
    w->buildClockScale = 1.0;  // the wait would be a minute: only the build's end can end it early
    const auto start = platform::Clock::now();
    run();
    EXPECT_LT(platform::Clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(logged("VNum = 7; Ошибка исполнения: 5")) << logText();
    EXPECT_TRUE(logged("ERROR: break on step 3 \"Компилировать\" (первый)"));
    EXPECT_FALSE(logged("4 \"Copy VDSP\""));
}

TEST_F(DoAll, AnImageWrittenBeforeItsBuildEndedIsNotTaken) {
    // The first build writes its .bin (in two parts) at once and its .ldr only after the step's
    // bound (0.6 s); or it writes both at once and goes on past the bound: either way the build has
    // not ended within the bound, and what it has written so far is not taken.
    for (const char* plan : {"7 split=50 ldr_after=2000\n", "7 end_after=2000\n"}) {
        SCOPED_TRACE(plan);
        writeBytes(t / "plan.txt", plan);
        w->mlog->clear();
        run();
        EXPECT_TRUE(logged("ERROR: break on step 3 \"Компилировать\" (первый)")) << logText();
        EXPECT_FALSE(logged("4 \"Copy VDSP\""));
        EXPECT_TRUE(testutil::waitUntil([&] { return w->builds->running() == 0; }, std::chrono::seconds(60)));
        // The next run prepares the copy once the last of the stopped build's processes has gone.
        EXPECT_TRUE(
            testutil::waitUntil([&] { return !srcbuild::buildHeld((t / "vdsp/7").string(), nullptr); },
                                std::chrono::seconds(60)));
    }
}

TEST_F(DoAll, SlowBuildsWithinTheBoundPassAndOneWellPastItFailsStepSix) {
    // Step 3's build takes 1.5 s of its bound (6 s): three times a bound of 5 s at this scale, and
    // still 4.5 s inside its own however late a loaded machine starts it. In the batch the third
    // sensor takes twice the batch's bound (3 x 0.5 s), which the log names.
    w->buildClockScale = 0.1;
    writeBytes(t / "plan.txt", "7 delay=1500\n9 delay=3000\n");
    run();
    EXPECT_TRUE(logged("4 \"Copy VDSP\"")) << logText();
    EXPECT_TRUE(logged("ERROR: break on 6 \"Компилировать\" (Все)")) << logText();
    EXPECT_TRUE(logged("Сборка не закончилась за 1.5 с")) << logText();
    EXPECT_FALSE(logged("7: \"VDSP -> CMP\""));
}

// The batch's bound is the whole batch's (5 s a sensor), not each sensor's: images that come after
// 1, 2 and 8 s pass within 15 s (the last 6 s after the one before it); with a fourth sensor whose
// image comes after 21 s (of 20) the run fails at step 6, and only once the whole batch's bound
// has gone by: the log names it, and the wait lasted that long (a loaded machine only
// makes it longer). The times run as they are where the batch passes, so that its last image is
// well inside the bound however late a loaded machine starts the builds; at a quarter where it
// fails, as a loaded machine only makes the late image later.
TEST_F(DoAll, TheBatchWaitBoundsTheWholeBatch) {
    struct Case {
        std::vector<int> seconds;  // when each sensor's image comes, in list order
        bool passes;
        double clockScale;
    } const cases[] = {{{1, 2, 8}, true, 1.0}, {{2, 6, 14, 21}, false, 0.25}};
    // When step 6 began and when it failed, as the log shows them.
    std::optional<platform::Clock::time_point> stepSix, brokeOff;
    QObject::connect(w->mlog, &QPlainTextEdit::textChanged, [&] {
        if (!stepSix && logged("6 \"Компилировать\" (Все)")) stepSix = platform::Clock::now();
        if (!brokeOff && logged("ERROR: break on 6 ")) brokeOff = platform::Clock::now();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds.size());
        std::string plan;
        for (std::size_t i = 0; i < c.seconds.size(); ++i) {
            const int vn = 7 + static_cast<int>(i);
            if (vn > 9) fullSensor(vn);
            plan += std::to_string(vn) +
                    " delay=" + std::to_string(std::lround(c.seconds[i] * 1000 * c.clockScale)) + "\n";
        }
        writeBytes(t / "plan.txt", plan);
        w->Fill_cbVn();
        ASSERT_EQ(w->cbVn->count(), static_cast<int>(c.seconds.size()));
        w->buildClockScale = c.clockScale;
        w->mlog->clear();
        stepSix.reset();
        brokeOff.reset();
        run();
        EXPECT_TRUE(logged("4 \"Copy VDSP\"")) << logText();
        EXPECT_EQ(logged("7: \"VDSP -> CMP\""), c.passes) << logText();
        EXPECT_EQ(logged("ERROR: break on 6 \"Компилировать\" (Все)"), !c.passes);
        if (!c.passes) {
            const auto bound = std::chrono::milliseconds(
                std::lround(static_cast<double>(c.seconds.size()) * 5000 * c.clockScale));
            char line[64];
            std::snprintf(line, sizeof line, "Сборка не закончилась за %.1f с", bound.count() / 1000.0);
            EXPECT_TRUE(logged(line)) << logText();
            // The window's bound timer is a coarse one, which may fire up to a twentieth early.
            ASSERT_TRUE(stepSix && brokeOff) << logText();
            EXPECT_GE(*brokeOff - *stepSix, bound * 19 / 20)
                << "step 6 failed before the batch's bound had gone by";
        }
        EXPECT_TRUE(testutil::waitUntil([&] { return w->builds->running() == 0; }, std::chrono::seconds(60)));
    }
}

TEST_F(DoAll, StopsAtTheStepThatLacksItsInput) {
    // No output folder in the source tree: step 1.
    fs::remove_all(t / "src/330/HARD2RLS");
    run();
    EXPECT_TRUE(logged("ERROR: break on step 1 \"SRC > VDSP\"")) << logText();
    EXPECT_FALSE(logged("2 \"Создать Init\" (первый)"));
    // No ZNum for the first sensor: step 2.
    fs::create_directories(t / "src/330/HARD2RLS");
    fs::remove(t / "work/57_HF/7/cmp/znum.txt");
    w->mlog->clear();
    run();
    EXPECT_TRUE(logged("ERROR: break on step 2 \"Создать Init (первый)\"")) << logText();
    // An empty list: only the error line.
    w->cbVn->clear();
    w->mlog->clear();
    run();
    EXPECT_EQ(w->mlog->toPlainText().trimmed().toStdString(), "Error: No Sensor in \"VNum\" list");
    EXPECT_FALSE(w->cballi->isChecked());
    EXPECT_FALSE(w->cballc->isChecked());
}

}  // namespace

namespace {

// How the program is told to end while DO ALL waits.
enum class End { KavCmd, CloseBox };

// DO ALL in the whole program, whose message loop runs for real.
class DoAllInProgram : public startuptest::ProgramTest,
                       public ::testing::WithParamInterface<End>,
                       protected BatchWindow {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        prepareBatch(t.path(), exeDir);
        startProgram();
        openWindow();
    }
    void TearDown() override {
        closeWindow();
        ProgramTest::TearDown();
    }
};

// The program's end during a build wait (kav.cmd's close, the main window's close box) does not
// wait for the builds: the run stops at once, its builds are ended with everything they started,
// the log says why, and the program ends. The first build hangs and its wait's bound is a minute,
// longer than the test lets the message loop run: only the end can have ended the wait.
TEST_P(DoAllInProgram, TheProgramsEndStopsARunWaitingForItsBuilds) {
    writeBytes(t / "plan.txt", "7 delay=600000\n");
    w->buildClockScale = 1.0;
    endsTheMessageLoop();
    bool asked = false;
    // The window outlives this body (its builds end in the tear-down and show in its title): the
    // connection goes with `scope`, before what it captures.
    QObject scope;
    QObject::connect(w.get(), &QWidget::windowTitleChanged, &scope, [&](const QString& title) {
        if (asked || !title.contains(QString::fromUtf8(" — 0 / 1, "))) return;
        asked = true;
        if (GetParam() == End::KavCmd) {
            ASSERT_TRUE(platform::writeTextLines(exeDir / "kav.cmd", {"close"}));
        } else
            QMetaObject::invokeMethod(
                form, [this] { form->close(); }, Qt::QueuedConnection);
    });
    const int code = testutil::runMessageLoopWith(
        [&] {
            runDoAll(*w);
            // A run that never came to the wait ends the loop all the same.
            if (!asked) platform::quitMessageLoop(1);
        },
        std::chrono::seconds(45), "the end during DO ALL");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(asked) << logText();
    EXPECT_EQ(loopEnds, std::vector<int>{0});
    EXPECT_FALSE(platform::quitRequested());
    EXPECT_TRUE(logged("Программа закрывается: DO ALL прерван")) << logText();
    EXPECT_TRUE(logged("VNum = 7; сборка остановлена")) << logText();
    EXPECT_TRUE(logged("ERROR: break on step 3 \"Компилировать\" (первый)"));
    EXPECT_FALSE(logged("Сборка не закончилась за"));
    EXPECT_FALSE(logged("4 \"Copy VDSP\""));
    EXPECT_FALSE(w->fl_doallprocess);
    EXPECT_TRUE(w->btdoall->isEnabled());
    const std::string copy = (t / "vdsp/7").string() + "/";
    EXPECT_TRUE(
        testutil::waitUntil([&] { return processesMentioning(copy).empty(); }, std::chrono::seconds(20)))
        << testing::PrintToString(processesMentioning(copy));
    EXPECT_FALSE(srcbuild::imagesPresent(copy));
    if (GetParam() == End::KavCmd) {
        EXPECT_FALSE(fs::exists(exeDir / "kav.cmd"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, DoAllInProgram, ::testing::Values(End::KavCmd, End::CloseBox),
                         [](const auto& info) { return info.param == End::KavCmd ? "KavCmd" : "CloseBox"; });

}  // namespace
