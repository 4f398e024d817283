// The source generator window, headless: settings on show, defaults by model, presets, the
// readiness check over a fixture sensor folder, and the register map after closing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/temp_dir.h"
#include "factory/ampl.h"
#include "factory/man_dev.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "lmaline/source_gen.h"
#include "lmaline/srcgen_fixture.h"
#include "monitor/form7.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"

namespace fs = std::filesystem;

namespace {

using srcgen_test::k57HF;
using srcgen_test::put;

// Takes a snapshot of where every register name points right now, keyed by the views that
// regmap::names() returns. It dereferences find() without a check, so every listed name must
// resolve. Comparing two snapshots shows whether the window left the map re-pointed.
std::map<std::string_view, int> mapNow() {
    std::map<std::string_view, int> m;
    for (auto name : regmap::names()) m[name] = *regmap::find(name);
    return m;
}

// Each test gets a fresh temp folder with the executable folder moved to t/exe. Every dialog is
// answered Ok and its text is kept in messages. A new window is built after both are in place, so
// anything it reads or asks while being built goes through them.
class SrcGenWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the map before anything else, so re-pointing left by an earlier test cannot reach
        // this one.
        regmap::resetToProgramStart();
        setCurrentDevice(0, 0, 0);
        // configs must exist, because showing the window writes srcdir.txt there and the tests
        // read it back.
        fs::create_directories(t / "exe/configs");
        platform::setExecutableDirForTesting(t / "exe");
        // The handler in force before is kept so TearDown can put it back. Answering every dialog
        // at once keeps the headless run from blocking.
        previous = platform::setDialogHandler([this](const platform::DialogRequest& r) {
            messages.push_back(r.text);
            return platform::DialogAnswer::Ok;
        });
        w = std::make_unique<TSourceGen>();
    }
    void TearDown() override {
        // The window goes first, so anything it says while being destroyed still reaches the test
        // handler and not the restored one.
        w.reset();
        platform::setDialogHandler(previous);
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
    }
    // A fatal assertion inside a helper only returns from the helper, so the calling test runs on
    // after a failed show.
    void show() {
        w->show();
        ASSERT_TRUE(w->isVisible());
    }
    // Selects the model by its shown text, then emits activated by hand, because Qt sends
    // activated only for a user's choice and not for setCurrentIndex. findText gives -1 for an
    // unknown name, which the assertion reports with the name.
    void chooseModel(const char* name) {
        w->cbDT->setCurrentIndex(w->cbDT->findText(QString::fromUtf8(name)));
        ASSERT_GE(w->cbDT->currentIndex(), 0) << name;
        emit w->cbDT->activated(w->cbDT->currentIndex());
    }
    // The return of readTextLines is ignored, so a missing settings file reads as an empty list.
    std::vector<std::string> settingsFile() {
        std::vector<std::string> lines;
        platform::readTextLines(t / "exe/configs/srcdir.txt", lines);
        return lines;
    }
    std::string logText() const { return w->mlog->toPlainText().toStdString(); }
    bool logged(const std::string& s) const { return logText().find(s) != std::string::npos; }

    // The fixture sensor folder is built under t/work with ZNum 4863, which is 0x12FF. Its low
    // byte 0xFF is what the NoFF tests turn on.
    void fullSensor(int vn) { srcgen_test::fullSensor(t / "work", vn, 4863); }
    // src/v350 gives cbsrc its one item and HW_A.fzg gives cbfz its one file. The settings file
    // has the same 19 lines that a first show writes: source root, work root, then the stored
    // values. Its eighth value, 5000, is what edh0 shows after show, and the vdsp folder it names
    // is the build copy that later tests fill.
    void workTree() {
        fs::create_directories(t / "src/v350");
        put(t / "src/HW_A.fzg", {"x"});
        put(t / "exe/configs/srcdir.txt",
            {(t / "src").string(), (t / "work").string(), "3", "3", "100", "400", "500", "5000", "0", "4600",
             "1", "-1", "0", (t / "vdsp").string(), "0", "-1", "-1", (t / "rab").string(), "0"});
    }
    // Activating a sensor runs the readiness check, which the tests then read from the log and
    // from btDoSrc.
    void chooseSensor(const char* vn) {
        w->cbVn->setCurrentIndex(w->cbVn->findText(vn));
        ASSERT_GE(w->cbVn->currentIndex(), 0) << vn;
        emit w->cbVn->activated(w->cbVn->currentIndex());
    }

    // The temp folder is declared before the window, so it is built first and outlives it.
    testutil::TempDir t{"srcgen"};
    platform::DialogHandler previous;
    std::vector<std::string> messages;
    // A unique_ptr, so that a test can drop the window and build a new one that reads the saved
    // settings as a new session would.
    std::unique_ptr<TSourceGen> w;
};

// With no settings file, both folder fields fall back to the program folder. The first show then
// writes the full 19-line file once.
TEST_F(SrcGenWindow, FirstShowStartsAtTheProgramFolderAndSavesOnce) {
    show();
    const std::string exe = (t / "exe").string();
    EXPECT_EQ(w->dirsource->text().toStdString(), exe);
    EXPECT_EQ(w->dirwork->text().toStdString(), exe);
    const auto lines = settingsFile();
    // Nineteen lines, the same count that workTree writes by hand.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[0], exe);
    EXPECT_EQ(lines[2], "");  // an empty REG stays empty
    EXPECT_EQ(lines[12], "0");
    EXPECT_EQ(w->cbDT->itemText(2).toStdString(), "7-2_new");  // the third model of the list
    // The second model list holds exactly as many entries as the first.
    EXPECT_EQ(w->cbdt2->count(), w->cbDT->count());
    // No sensor has been chosen yet, so the readiness check has not enabled generation.
    EXPECT_FALSE(w->btDoSrc->isEnabled());
}

// The shown window leaves the event loop asleep: no timer of its fires on each pass (one did, and
// the window kept a core busy for as long as it showed).
TEST_F(SrcGenWindow, AShownWindowLetsTheEventLoopSleep) {
    // Only timers that are active get a counter. Twenty passes of processEvents would count a
    // timer that fires on every pass, such as one with a zero interval.
    show();
    int ticks = 0;
    for (QTimer* timer : {&w->toutcmp, &w->tBringToFront})
        if (timer->isActive()) QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);
}

// Choosing 57K2_3D fills the count, limit and REG fields. Its REG of 5 then picks the application,
// and the second model list follows the first.
TEST_F(SrcGenWindow, ModelDefaultsThroughTheModelList) {
    show();
    chooseModel("57K2_3D");
    EXPECT_EQ(w->ednm->text(), "248");
    EXPECT_EQ(w->edn0->text(), "2");
    EXPECT_EQ(w->edlm->text(), "400");
    EXPECT_EQ(w->ednsp->text(), "999");
    EXPECT_EQ(w->edreg->text(), "5");
    EXPECT_EQ(w->cbuse->currentText(), QString::fromUtf8("Сыпучий"));  // REG 5 picks the application
    EXPECT_EQ(w->cbdt2->currentIndex(), w->cbDT->currentIndex());
    // Switching to 7-2_new changes ednsp to 500, while ednm still reads 248.
    chooseModel("7-2_new");
    EXPECT_EQ(w->ednsp->text(), "500");
    EXPECT_EQ(w->ednm->text(), "248");
}

TEST_F(SrcGenWindow, SevenK20SetsItsBoxesWithoutTheirHandlers) {
    show();
    // The field is filled before the model is chosen, so a cbvnzn handler running during the model
    // change would show by emptying it.
    w->edzn0->setText("100");  // cbvnzn's handler would empty it
    chooseModel("7k20");
    EXPECT_TRUE(w->cbvnzn->isChecked());
    EXPECT_FALSE(w->cbznt->isChecked());
    EXPECT_TRUE(w->cbIgnore->isChecked());
    EXPECT_FALSE(w->cbwfz->isChecked());
    EXPECT_EQ(w->edzn0->text(), "100");
}

// Index i of cbpatern matches kPresets[i], and each entry is activated as a user would. Whatever
// the preset, cbin ends clear and cbout and cbvnm end checked.
TEST_F(SrcGenWindow, EachPresetSetsItsControls) {
    show();
    for (int i = 0; i < static_cast<int>(srcgen::kPresets.size()); ++i) {
        const srcgen::Preset& p = srcgen::kPresets[static_cast<std::size_t>(i)];
        w->cbpatern->setCurrentIndex(i);
        emit w->cbpatern->activated(i);
        EXPECT_EQ(w->cbDT->currentText().toStdString(), p.model) << p.name;
        EXPECT_EQ(w->cbdt2->currentText().toStdString(), p.model2) << p.name;
        EXPECT_EQ(w->cbMydef->currentText().toStdString(), p.define) << p.name;
        EXPECT_EQ(w->edsse->text().toStdString(), p.dsse) << p.name;
        EXPECT_EQ(w->cbvnzn->isChecked(), p.cbvnzn) << p.name;
        EXPECT_EQ(w->cbIgnore->isChecked(), p.cbIgnore) << p.name;
        EXPECT_EQ(w->cbpyxch->isChecked(), p.cbpyxch) << p.name;
        EXPECT_EQ(w->cbwfz->isChecked(), p.cbwfz) << p.name;
        EXPECT_FALSE(w->cbin->isChecked()) << p.name;
        EXPECT_TRUE(w->cbout->isChecked()) << p.name;
        EXPECT_TRUE(w->cbvnm->isChecked()) << p.name;
    }
}

// The settings written by workTree come back on show. cbfz holds an empty item ahead of the one
// .fzg file, so its count is 2.
TEST_F(SrcGenWindow, SettingsFileRestoresFoldersAndBoxes) {
    workTree();
    show();
    EXPECT_EQ(w->dirsource->text().toStdString(), (t / "src").string());
    EXPECT_EQ(w->cbsrc->count(), 1);
    EXPECT_EQ(w->cbfz->count(), 2);  // the empty item and HW_A.fzg
    EXPECT_TRUE(w->cbout->isChecked());
    EXPECT_TRUE(w->cbrtc->isChecked());
    EXPECT_EQ(w->edh0->text(), "5000");
}

// A settings file edited by hand holds lines in both code pages: every folder comes back as it
// was stored and is saved so again. A stored root that is gone is replaced in the operator's
// sight, the log naming it.
TEST_F(SrcGenWindow, StoredFoldersKeepTheirNamesInEitherCodePageAndAGoneOneIsNamed) {
    // The source folder has a Latin name with an umlaut and the work folder a Cyrillic one, so the
    // two rows of the file can be stored differently.
    const fs::path source = t / "Prüfung/src";
    const fs::path work = t / "Проверка";
    fs::create_directories(source);
    fs::create_directories(work);
    // These raw bytes are not valid UTF-8. The test expects them to read back as the work folder.
    const std::string cp1251Work = (t / "\xCF\xF0\xEE\xE2\xE5\xF0\xEA\xE0").string();
    // writeBytes stores exactly these bytes, so the second line keeps its non-UTF-8 form on disk.
    testutil::writeBytes(t / "exe/configs/srcdir.txt",
                         source.string() + "\n" + cp1251Work +
                             "\n3\n3\n100\n400\n500\n5000\n0\n4600\n1\n-1\n0\n" + (t / "vdsp").string() +
                             "\n0\n-1\n-1\n" + (t / "rab").string() + "\n0\n");
    show();
    EXPECT_EQ(w->dirsource->text().toStdString(), source.string());
    EXPECT_EQ(w->dirwork->text().toStdString(), work.string());
    // Saving writes both folders back in the form the UTF-8 paths have, whatever form they were
    // read in.
    w->SavePar();
    ASSERT_GE(settingsFile().size(), 2u);
    EXPECT_EQ(settingsFile()[0], source.string());
    EXPECT_EQ(settingsFile()[1], work.string());
    EXPECT_FALSE(logged("Folder not found")) << logText();

    // A new window reads the file just saved, and the source root is removed before it shows. The
    // field then falls back to the program folder and the log names the missing path.
    w = std::make_unique<TSourceGen>();
    fs::remove_all(source);
    show();
    EXPECT_EQ(w->dirsource->text().toStdString(), (t / "exe").string());
    EXPECT_TRUE(logged("Folder not found: " + source.string())) << logText();
}

// Folder names whose Windows-1251 bytes are UTF-8 as well ("Ві" is C2 B3 there, which reads as
// "³"; "Т°C" as "ҰC") come back from the settings file as saved, show after show. A stored
// sensors' root that is gone is put right as the window shows, the log naming it, as the source
// root is: not kept in the field and saved again.
TEST_F(SrcGenWindow, FolderNamesReadBackAsSavedAndAGoneSensorsRootIsNamed) {
    // These names are the ones the comment above calls ambiguous: their bytes can be read more
    // than one way.
    const fs::path source = t / "Ві";
    const fs::path work = t / "Т°C";
    fs::create_directories(source);
    fs::create_directories(work);
    put(t / "exe/configs/srcdir.txt",
        {source.string(), work.string(), "3", "3", "100", "400", "500", "5000", "0", "4600", "1", "-1", "0",
         (t / "vdsp").string(), "0", "-1", "-1", (t / "rab").string(), "0"});
    // Two rounds of build, show and save, so a misreading that only shows after one save and read
    // would still be caught.
    for (int shown = 0; shown < 2; ++shown) {
        SCOPED_TRACE(shown);
        w = std::make_unique<TSourceGen>();
        show();
        EXPECT_EQ(w->dirsource->text().toStdString(), source.string());
        EXPECT_EQ(w->dirwork->text().toStdString(), work.string());
        EXPECT_FALSE(logged("Folder not found")) << logText();
        w->SavePar();
        ASSERT_GE(settingsFile().size(), 2u);
        EXPECT_EQ(settingsFile()[0], source.string());
        EXPECT_EQ(settingsFile()[1], work.string());
    }

    fs::remove_all(work);
    w = std::make_unique<TSourceGen>();
    show();
    EXPECT_EQ(w->dirwork->text().toStdString(), (t / "exe").string());
    EXPECT_TRUE(logged("Folder not found: " + work.string())) << logText();
    ASSERT_GE(settingsFile().size(), 2u);
    EXPECT_EQ(settingsFile()[1], (t / "exe").string());
}

// The fixture folder for sensor 7 holds every input, so the check passes and enables generation
// without raising a single dialog.
TEST_F(SrcGenWindow, AFullSensorFolderHasEverything) {
    workTree();
    fullSensor(7);
    show();
    chooseModel("57_HF");
    // The fixture holds sensor 7 alone under 57_HF, so the sensor list has one entry.
    ASSERT_EQ(w->cbVn->count(), 1);
    chooseSensor("7");
    EXPECT_TRUE(logged("ВСЁ ЕСТЬ")) << logText();
    EXPECT_TRUE(w->btDoSrc->isEnabled());
    EXPECT_EQ(w->edc18->text(), "18012");
    EXPECT_EQ(w->edzl0->text(), "350");
    EXPECT_EQ(w->edzn->text(), "4864");  // 0x12FF: NoFF skips the low byte 0xFF
    EXPECT_EQ(w->cbfz->currentText(), "HW_A.fzg");
    EXPECT_EQ(w->data.psm[5], 5);
    EXPECT_TRUE(messages.empty());
}

// The folder for sensor 3 exists but is empty. The log names each missing input, and the check's
// result code is 257.
TEST_F(SrcGenWindow, AnEmptySensorFolderNamesWhatIsMissing) {
    workTree();
    fs::create_directories(t / "work/57_HF/3");
    show();
    chooseModel("57_HF");
    chooseSensor("3");
    EXPECT_TRUE(logged("НЕ ХВАТАЕТ ИСХОДНЫХ ДАННЫХ"));
    EXPECT_TRUE(logged("Нет или неправильный cur.txt"));
    EXPECT_TRUE(logged("No ZNUM for VN3"));
    EXPECT_EQ(w->Res_All, 257);
    EXPECT_FALSE(w->btDoSrc->isEnabled());
    // With cbIgnore checked, choosing the same sensor again runs the check a second time, and this
    // time it passes.
    w->cbIgnore->setChecked(true);
    chooseSensor("3");
    EXPECT_TRUE(logged("ВСЁ ЕСТЬ"));
    EXPECT_TRUE(w->btDoSrc->isEnabled());
}

// fzag.txt is overwritten with lines made for other arguments. The window shows its first line in
// a dialog, does not mark that input ready, and logs it as absent.
TEST_F(SrcGenWindow, FzagOfAnotherSensorIsShownAndNotTaken) {
    workTree();
    fullSensor(1);
    const auto other = fzagTxtLines("01.02.2026 9:05:00", 12, "HW_A");
    put(t / "work/57_HF/1/fzag.txt", other);
    show();
    chooseModel("57_HF");
    chooseSensor("1");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Fzag.txt от другого датчика: " + other[0]);
    EXPECT_FALSE(w->data.dataready[9]);
    EXPECT_TRUE(logged("Нет fzag.txt"));
}

// A key outside the range is zeroed, which drops it. On Enter the field's 22 is clamped to 2, both
// in dsse and in the field.
TEST_F(SrcGenWindow, DsseTakesZeroToTwoOnly) {
    show();
    platform::KeyChar k = u'a';
    w->edsseKeyPress(k);
    EXPECT_EQ(k, 0);
    w->edsse->setText("22");
    k = platform::kEnter;
    w->edsseKeyPress(k);
    EXPECT_EQ(w->dsse, 2);
    EXPECT_EQ(w->edsse->text(), "2");
}

// No gmake.txt was put into configs, so compiling stops and logs the full path it looked for.
TEST_F(SrcGenWindow, CompileWithoutAToolChainSaysWhichFileIsMissing) {
    show();
    w->btcompile->click();
    EXPECT_TRUE(logged("Файл не найден: " + (t / "exe/configs/gmake.txt").string())) << logText();
}

// afile is a regular file, so no folder can be created beneath it. SetControls tries and reports
// the path in a dialog.
TEST_F(SrcGenWindow, AFolderThatCannotBeCreatedIsReported) {
    workTree();
    put(t / "afile", {"x"});
    show();
    const std::string bad = (t / "afile/vdsp").string();
    w->dirsource2->setText(QString::fromStdString(bad));
    w->SetControls(w->dirsource2);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Could not create " + bad);
}

// regmap_init moves the map away from its program-start state first. The test then proves that
// closing restores the map as it was before show, not as it was at program start.
TEST_F(SrcGenWindow, ClosingPutsTheRegisterMapBack) {
    workTree();
    fullSensor(7);
    regmap_init(150, 2, 0);
    const auto before = mapNow();
    show();
    chooseModel("57_HF");
    chooseSensor("7");
    ASSERT_NE(mapNow(), before);  // the snapshots re-pointed it while the window showed
    w->close();
    EXPECT_EQ(mapNow(), before);
}

}  // namespace

namespace {

// Questions are answered Yes so generation passes its confirmations. The return of
// setDialogHandler is not kept, so previous still holds the handler from before the base SetUp and
// TearDown restores that one.
class SrcGenWriteInit : public SrcGenWindow {
protected:
    void SetUp() override {
        SrcGenWindow::SetUp();
        platform::setDialogHandler([this](const platform::DialogRequest& r) {
            messages.push_back(r.text);
            return r.kind == platform::DialogKind::Question ? platform::DialogAnswer::Yes
                                                            : platform::DialogAnswer::Ok;
        });
        workTree();
        // The golden folder comes from a build-time macro. Its modbus330.h goes into the source
        // root and its init.cpp becomes the template for source 330.
        const fs::path golden = KAV_INITGEN_GOLDEN;
        fs::create_directories(t / "src/330");
        fs::copy_file(golden / "modbus330.h", t / "src/modbus330.h");
        // The test template, written for the 57_HF sensors of these tests.
        std::string tpl = testutil::readBytes(golden / "init.cpp");
        // Replaces every T57K2_UN with T57_HF; the 8 is the length of T57K2_UN. Each search starts
        // again from the front, and the replacement cannot match the pattern, so the loop ends.
        for (std::size_t at; (at = tpl.find("T57K2_UN")) != std::string::npos;) tpl.replace(at, 8, "T57_HF");
        testutil::writeBytes(t / "src/330/init.cpp", tpl);
        // The golden fzag.txt overwrites the placeholder HW_A.fzg that workTree wrote.
        fs::copy_file(golden / "fzag.txt", t / "src/HW_A.fzg", fs::copy_options::overwrite_existing);
    }
    // Steps run in order: show, model, sensor (which runs the check), source 330. The button is
    // then enabled by force, because Qt ignores a click on a disabled button, so generation runs
    // even if the check refused.
    void generateFor(const char* vn) {
        show();
        chooseModel("57_HF");
        chooseSensor(vn);
        w->cbsrc->setCurrentIndex(w->cbsrc->findText("330"));
        ASSERT_GE(w->cbsrc->currentIndex(), 0);
        emit w->cbsrc->activated(w->cbsrc->currentIndex());
        w->btDoSrc->setEnabled(true);
        w->btDoSrc->click();
    }
};

// The report has 24 lines. The date line is masked, and the two VerBP lines are cut to their
// labels ("VerBP = " is 8 characters, "VerBP1 = " is 9), so the version values do not matter.
TEST_F(SrcGenWriteInit, OneSensorGivesInitCppReportAndZnum) {
    fullSensor(7);
    generateFor("7");
    EXPECT_TRUE(logged("ВСЁ СДЕЛАНО!")) << logText();
    const fs::path cmp = t / "work/57_HF/7/cmp";
    EXPECT_TRUE(fs::is_regular_file(cmp / "init.cpp"));
    std::vector<std::string> report;
    ASSERT_TRUE(platform::readTextLines(cmp / "report.txt", report));
    ASSERT_EQ(report.size(), 24u);
    report[0] = "<date>";
    report[3] = report[3].substr(0, 8);
    report[4] = report[4].substr(0, 9);
    const std::vector<std::string> expect = {"<date>",
                                             "ZNum = 4864;",
                                             "VNum = 7;",
                                             "VerBP = ",
                                             "VerBP1 = ",
                                             "Модель = 57_HF;",
                                             "FZAG = " + (t / "src/HW_A.fzg").string() + ";",
                                             "Исх = 330;",
                                             "Применение = Жидкость;",
                                             "Reg = 2;",
                                             "Onemode = false;",
                                             "Высота установки = 5000;",
                                             "4 мА = 0;",
                                             "20 мА = 4600;",
                                             "N0 = 3;",
                                             "NMax = 100;",
                                             "LMin = 400;",
                                             "NSP = 820;",
                                             "leveldac = 1;",
                                             "x0 = 32000;",
                                             "y0 = 31000;",
                                             "cur4 = 3995;",
                                             "cur18 = 18012;",
                                             "zl0 = 350;"};
    EXPECT_EQ(report, expect);
    // ZNum 4863 (0x12FF) was raised to 4864 (0x1300) by NoFF, which is checked by default.
    EXPECT_EQ(srcgen::readZnumTxt((t / "work/57_HF/7").string()), 4864);
    EXPECT_FALSE(logged("Znum xFF"));  // NoFF raised 0x12FF
}

// The DEV sets come from configs/man_dev.txt, which the generator reads itself (found without
// regard to case): a file that is missing or lacks a set is told, as the production window tells
// it; a whole one is not.
TEST_F(SrcGenWriteInit, MissingOrIncompleteManDevIsTold) {
    // Counts only exact copies of the warning text, so other dialogs do not disturb the count.
    const auto told = [this] {
        return std::count(messages.begin(), messages.end(), std::string(factory::kManDevWarning));
    };
    fullSensor(7);
    generateFor("7");
    EXPECT_TRUE(logged("ВСЁ СДЕЛАНО!")) << logText();
    EXPECT_EQ(told(), 1);
    messages.clear();
    // The upper-case name is still found. Its third set holds a 0, so the warning still comes
    // once.
    put(t / "exe/configs/MAN_DEV.TXT", {"1200 2000 3100 3900", "1250 2000 3150 3950", "960 960 0 960"});
    generateFor("7");
    EXPECT_EQ(told(), 1) << "a default of 0";
    messages.clear();
    // All three sets are complete, so no warning is given.
    put(t / "exe/configs/MAN_DEV.TXT", {"1200 2000 3100 3900", "1250 2000 3150 3950", "960 960 960 960"});
    generateFor("7");
    EXPECT_EQ(told(), 0);
}

// NoFF is cleared before generateFor, whose own show() does not reset it. The 0xFF ZNum is then
// kept as 4863 and flagged in the log.
TEST_F(SrcGenWriteInit, ZnumWithLowByteFFIsFlaggedWithoutNoFF) {
    fullSensor(7);
    show();
    w->cbNoFF->setChecked(false);
    generateFor("7");
    EXPECT_TRUE(logged("VNum = 7 Znum xFF !!")) << logText();
    EXPECT_EQ(srcgen::readZnumTxt((t / "work/57_HF/7").string()), 4863);
}

// With cballi checked, every sensor folder of the model is processed. The empty folder for sensor
// 9 fails and is listed, while sensor 7 still gets its init.cpp.
TEST_F(SrcGenWriteInit, AllSensorsListsTheOnesThatFailed) {
    fullSensor(7);
    fs::create_directories(t / "work/57_HF/9");
    show();
    w->cballi->setChecked(true);
    generateFor("7");
    EXPECT_TRUE(logged("Не удалось сделать init.cpp для датчиков:")) << logText();
    EXPECT_TRUE(logged("VNum = 9"));
    EXPECT_EQ(w->Res_All, 1);
    EXPECT_TRUE(fs::is_regular_file(t / "work/57_HF/7/cmp/init.cpp"));
}

// The build copy for sensor 7 holds the template. With cbin the template is taken from it, and
// with cbout the result is written back over it, so the two files match byte for byte.
TEST_F(SrcGenWriteInit, TemplateInTheBuildCopyIsReplacedNotLost) {
    fullSensor(7);
    fs::create_directories(t / "vdsp/7");
    fs::copy_file(t / "src/330/init.cpp", t / "vdsp/7/init.cpp");
    show();
    w->cbin->setChecked(true);
    w->cbout->setChecked(true);
    generateFor("7");
    EXPECT_TRUE(logged("ВСЁ СДЕЛАНО!")) << logText();
    const std::string made = testutil::readBytes(t / "work/57_HF/7/cmp/init.cpp");
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(testutil::readBytes(t / "vdsp/7/init.cpp"), made);
}

}  // namespace

namespace {

// The window as a user sees it after "Создать INIT.CPP"; saved where KAV_SHOT_DIR points.
TEST_F(SrcGenWriteInit, PictureAfterGeneration) {
    fullSensor(7);
    generateFor("7");
    const QPixmap picture = w->grab();
    ASSERT_FALSE(picture.isNull());
    if (const char* dir = std::getenv("KAV_SHOT_DIR")) {
        fs::create_directories(dir);
        EXPECT_TRUE(picture.save(QString::fromStdString((fs::path(dir) / "srcgen_after_init.png").string())));
    }
}

}  // namespace

namespace {

// A snapshot in slot 9 records SSE 1, and dSSE is set to 2. The refusal arrives as a dialog and
// generation still completes.
TEST_F(SrcGenWriteInit, DsseAboveSseIsRefusedAndGenerationGoesOn) {
    fullSensor(7);
    const fs::path cmp = t / "work/57_HF/7/cmp";
    srcgen_test::writeZap(cmp, 9, k57HF, 2, 3, "ko6", [](TFotFile& s) { s.setParWord(regmap::sse, 1); });
    // The map goes back to program start after the fixtures are written, so the window opens on
    // the same map as in the other tests.
    regmap::resetToProgramStart();
    show();
    w->edsse->setText("2");
    generateFor("7");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "ERROR SSE < dSSE; Невозможно уменьшить SSE"),
              messages.end());
    EXPECT_TRUE(logged("ВСЁ СДЕЛАНО!")) << logText();
}

// Five snapshots in cmp/fot, each with its REG set to its slot number. Checking cbfot sets who to
// 2 and clears cbznt. Output goes into the fot folder, and no znum.txt is written there.
TEST_F(SrcGenWriteInit, FotModeTakesTheSnapshotBlockWithoutZnumTxt) {
    fullSensor(7);
    const fs::path fot = t / "work/57_HF/7/cmp/fot";
    for (int r = 1; r <= 5; ++r)
        srcgen_test::writeZap(fot, r, k57HF, 0, 0, "", [r](TFotFile& s) { s.setParWord(regmap::reg, r); });
    regmap::resetToProgramStart();
    show();
    chooseModel("57_HF");
    chooseSensor("7");
    w->cbfot->setChecked(true);
    EXPECT_EQ(w->who, 2);
    EXPECT_FALSE(w->cbznt->isChecked());
    generateFor("7");
    EXPECT_TRUE(logged("ВСЁ СДЕЛАНО!")) << logText();
    EXPECT_TRUE(fs::is_regular_file(fot / "init.cpp"));
    EXPECT_FALSE(fs::exists(fot / "znum.txt"));
    EXPECT_EQ(w->data.pfl[1], 1);
    EXPECT_EQ(w->data.pfl[200], 1);
}

}  // namespace

namespace {

// The model number passed to writeZap for 57K2_LC, used the way k57HF is.
constexpr int k57K2LC = 11;

// Reads a golden file and puts the chosen .fzg path in place of the first @FZAG@ on each line; the
// 6 is the length of the marker. A read failure is reported but still returns the lines read so
// far.
std::vector<std::string> goldenLines(const std::string& name, const std::string& fzag) {
    std::vector<std::string> lines;
    EXPECT_TRUE(platform::readTextLines(fs::path(KAV_INITGEN_GOLDEN) / name, lines));
    for (std::string& l : lines)
        if (const auto at = l.find("@FZAG@"); at != std::string::npos) l.replace(at, 6, fzag);
    return lines;
}

// A 57K2_LC sensor in the snapshot-based mode, the build copy's template in and the result out:
// cbother clear, KR3, KR3_1 and Prolaz checked, one mode, +GHz with man_dev.txt, dSSE 2 over SSE 3
// (kr3 20000 capped), nmax1 700 and 90 against nmax1.txt's 20 and 60, ZNum 0x12FF without NoFF,
// and the model's row shift. The expected files are written by hand.
TEST_F(SrcGenWriteInit, SnapshotModeSensorAsTheGoldenFiles) {
    const fs::path golden = KAV_INITGEN_GOLDEN;
    const fs::path dir = t / "work/57K2_LC/5";
    // ZNum 4863 is 0x12FF. With NoFF cleared below it is flagged and written unchanged.
    put(dir / "cmp/znum.txt", {nowText() + " > ZNUM = 4863;"});
    struct Row {
        int kr3, nmax1;
    };
    // Row 2's kr3 of 20000 is the value that gets capped. Rows 1 and 3 carry nmax1 values of 700
    // and 90, outside the file's 20 to 60.
    const Row rows[] = {{100, 700}, {20000, 50}, {300, 90}, {400, 45}, {500, 55}};
    for (int r = 1; r <= 5; ++r)
        srcgen_test::writeZap(dir / "cmp/fot", r, k57K2LC, 1, 0, "", [r, &rows](TFotFile& s) {
            s.setParWord(regmap::reg, r);
            s.setParWord(regmap::sse, 3);
            s.setParWord(regmap::n_kr3, 10 * r);
            s.setParWord(regmap::xn01, 50 + r);
            s.setParWord(regmap::kr3, rows[r - 1].kr3);
            s.setParWord(regmap::kr3_1, 5 * r);
            s.setParWord(regmap::nmax1, rows[r - 1].nmax1);
            for (int j = 0; j < 16; ++j)
                s.setParWord(regmap::kk01 + j, r == 1 ? (j == 0 ? 6000 : 0) : 100 * r + j);
        });
    regmap::resetToProgramStart();
    fs::create_directories(t / "vdsp/5");
    // The hand-written template goes into the build copy, which cbin reads from and cbout writes
    // back to.
    fs::copy_file(golden / "srcgen_lc_template.txt", t / "vdsp/5/init.cpp");
    put(t / "exe/configs/nmax1.txt",
        {"T57K2_LC", "R1 20 60", "R2 20 60", "R3 20 60", "R4 20 60", "R5 20 60"});
    put(t / "exe/configs/man_dev.txt", {"1111 2222 3333 4444", "5555 6666 7777 8888", "9 9 9 9"});

    show();
    chooseModel("57K2_LC");
    chooseSensor("5");
    w->cbf3d->setChecked(true);  // the snapshot-based mode without the 3D set
    w->cbznt->setChecked(true);
    w->cbNoFF->setChecked(false);
    for (QCheckBox* b :
         {w->cbkr3, w->cbkr31, w->cbprlz, w->cbonemode, w->cb3g, w->cbin, w->cbout, w->cbzn, w->cbvnm})
        b->setChecked(true);
    for (QCheckBox* b : {w->cbother, w->cbUuse, w->cbnsp, w->cbzpl}) b->setChecked(false);
    w->cbfz->setCurrentIndex(w->cbfz->findText("HW_A.fzg"));
    emit w->cbfz->activated(w->cbfz->currentIndex());
    // Index 0 of the application list, chosen directly without emitting activated.
    w->cbuse->setCurrentIndex(0);
    const std::pair<QLineEdit*, const char*> edits[] = {
        {w->edreg, "3"},   {w->edn0, "4"},     {w->ednm, "120"},     {w->edlm, "450"},  {w->ednsp, "600"},
        {w->edh0, "7000"}, {w->ed4ma, "4010"}, {w->ed20ma, "19990"}, {w->edld, "0"},    {w->edx0, "100"},
        {w->edy0, "200"},  {w->edc4, "3990"},  {w->edc18, "18020"},  {w->edzl0, "360"}, {w->edsse, "2"}};
    for (const auto& [e, v] : edits) e->setText(v);
    // Forced on, as generateFor does, so the click is not ignored.
    w->btDoSrc->setEnabled(true);
    w->btDoSrc->click();

    EXPECT_TRUE(logged("VNum = 5 Znum xFF !!")) << logText();
    EXPECT_TRUE(logged("R1: NMax1_min взят из файла"));
    EXPECT_TRUE(logged("R4: NMax1_def взят из файла"));
    // Only R1's minimum and R4's default come from the file; the other rows and R1's default are
    // left alone.
    for (const char* quiet : {"R2: NMax1", "R3: NMax1", "R5: NMax1", "R1: NMax1_def"})
        EXPECT_FALSE(logged(quiet));
    const std::string fzg = (t / "src/HW_A.fzg").string();
    std::vector<std::string> made, copy, report;
    ASSERT_TRUE(platform::readTextLines(dir / "cmp/fot/init.cpp", made));
    EXPECT_EQ(made, goldenLines("srcgen_lc_init.txt", fzg));
    ASSERT_TRUE(platform::readTextLines(t / "vdsp/5/init.cpp", copy));
    EXPECT_EQ(copy, made);
    ASSERT_TRUE(platform::readTextLines(dir / "cmp/fot/report.txt", report));
    ASSERT_FALSE(report.empty());
    // The date line is masked so the report can be compared with the golden file.
    report[0] = "@DATE@";
    EXPECT_EQ(report, goldenLines("srcgen_lc_report.txt", fzg));
    std::vector<std::string> znum;
    ASSERT_TRUE(platform::readTextLines(dir / "cmp/fot/znum.txt", znum));
    ASSERT_EQ(znum.size(), 1u);
    // Only the tail is compared, because the line starts with a timestamp.
    EXPECT_TRUE(znum[0].ends_with(" > ZNUM = 4863;")) << znum[0];
}

}  // namespace

namespace {

// "ВСЕ" over three sensors, each with its build copy's template: the first has no ZNum, the
// second's template carries a sensor-type line the firmware cannot take (result 255), and the run
// stops there; the third is not touched. The monitor's map and snapshot survive the window.
TEST_F(SrcGenWriteInit, AllSensorsStopAfterABadDefine) {
    for (int vn : {1, 2, 3}) fullSensor(vn);
    // Sensor 1 loses its znum.txt and so fails with "No ZNUM".
    fs::remove(t / "work/57_HF/1/cmp/znum.txt");
    const std::string good = testutil::readBytes(t / "src/330/init.cpp");
    std::string bad = good;
    // Removes the define line; the 27 is the length of "#define sensor_tip_define\r\n".
    bad.erase(bad.find("#define sensor_tip_define\r\n"), 27);
    // Puts the commented marker and a foreign define right after the switch line; the 17 is the
    // length of "switch(fz.tip){\r\n".
    bad.insert(bad.find("switch(fz.tip){\r\n") + 17, "// sensor_tip_define\r\n#define X\r\n");
    for (int vn : {1, 2, 3}) {
        fs::create_directories(t / "vdsp" / std::to_string(vn));
        testutil::writeBytes(t / "vdsp" / std::to_string(vn) / "init.cpp", vn == 2 ? bad : good);
    }
    // A monitor snapshot with marked fields becomes the global fot_file. After close, both the
    // pointer and its fields must be unchanged.
    TFotFile monitorSnapshot;
    monitorSnapshot.SetPath((t / "monitor").string());
    monitorSnapshot.comment = "на экране";
    monitorSnapshot.perNum = 77;
    const std::string monitorPath = monitorSnapshot.path;
    // The global is put back at the end. No fatal assertion stands in between, so the restore is
    // always reached.
    TFotFile* const savedFot = fot_file;
    fot_file = &monitorSnapshot;
    regmap_init(150, 2, 0);
    const auto before = mapNow();

    show();
    w->cballi->setChecked(true);
    w->cbin->setChecked(true);
    w->cbout->setChecked(true);
    generateFor("1");

    EXPECT_TRUE(logged("No ZNUM for VN1")) << logText();
    EXPECT_TRUE(logged("ОШИБКА: ERROR > ")) << logText();
    EXPECT_TRUE(logged("Не удалось сделать init.cpp для датчиков:\nVNum = 1\nVNum = 2\n")) << logText();
    // Sensor 3 never starts: nothing is logged for it, no init.cpp appears for it, and its build
    // copy stays as written.
    EXPECT_FALSE(logged("VNum=3;")) << "the run stops after the bad define";
    EXPECT_FALSE(fs::exists(t / "work/57_HF/3/cmp/init.cpp"));
    EXPECT_EQ(testutil::readBytes(t / "vdsp/3/init.cpp"), good);
    // Sensor 2 fails on the define, but its report is still written.
    EXPECT_TRUE(fs::exists(t / "work/57_HF/2/cmp/report.txt"));
    EXPECT_EQ(w->Res_All, 1);
    EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                           [](const std::string& m) { return m.starts_with("ERROR: #define X  "); }),
              messages.end());
    w->close();
    EXPECT_EQ(mapNow(), before);
    EXPECT_EQ(fot_file, &monitorSnapshot);
    EXPECT_EQ(monitorSnapshot.path, monitorPath);
    EXPECT_EQ(monitorSnapshot.comment, "на экране");
    EXPECT_EQ(monitorSnapshot.perNum, 77);
    fot_file = savedFot;
}

}  // namespace

namespace {

// A 57_HF sensor in the results-file mode: patr_1 snapshots for its five pairs, Прочее, KR3,
// KR3_1 and Prolaz checked, dSSE 1 over SSE 3, +GHz checked (57_HF takes none), nmax1 untouched
// against nmax1.txt; slots 2 and 3 exchange their rows. The expected files are written by hand.
TEST_F(SrcGenWriteInit, ResultsModeSensorAsTheGoldenFiles) {
    const fs::path golden = KAV_INITGEN_GOLDEN;
    fullSensor(8);
    const fs::path cmp = t / "work/57_HF/8/cmp";
    // The fixture's own .FOT snapshots are removed, so only the five written below are found.
    for (const auto& e : fs::directory_iterator(cmp))
        if (e.path().extension() == ".FOT") fs::remove(e.path());
    const int pairs[][2] = {{0, 1}, {0, 2}, {0, 3}, {2, 3}, {2, 4}};
    for (int s = 1; s <= 5; ++s) {
        const int u = pairs[s - 1][0], r = pairs[s - 1][1];
        const std::string key = "ko6 patr_1_U" + std::to_string(u) + "_R" + std::to_string(r) + "; DodURO";
        srcgen_test::writeZap(cmp, s, k57HF, u, r - 1, key, [s](TFotFile& f) {
            const std::pair<int, int> words[] = {
                {regmap::nnt, s},        {regmap::rfsdiv, 10 + s}, {regmap::dev, 20 + s},
                {regmap::f0_lo, 30 + s}, {regmap::f0, 40 + s},     {regmap::sin, 50 + s},
                {regmap::xn01, 60 + s},  {regmap::sclk, 70 + s},   {regmap::gloop, 80 + s},
                {regmap::n_kr3, 90 + s}, {regmap::kr3, 100 * s},   {regmap::kr3_1, 10 * s},
                {regmap::glp1, 300 + s}, {regmap::glp2, 400 + s},  {regmap::sse, 3}};
            for (const auto& [reg, v] : words) f.setParWord(reg, v);
            // Slot 1 gets 6000 in its first multiplier; every other word is 100*s+j.
            for (int j = 0; j < 16; ++j)
                f.setParWord(regmap::kk01 + j, s == 1 && j == 0 ? 6000 : 100 * s + j);
        });
    }
    regmap::resetToProgramStart();
    fs::copy_file(golden / "srcgen_hf_template.txt", t / "src/330/init.cpp",
                  fs::copy_options::overwrite_existing);
    put(t / "exe/configs/nmax1.txt", {"T57_HF", "R1 20 60", "R2 20 60", "R3 20 60", "R4 20 60", "R5 20 60"});
    put(t / "exe/configs/man_dev.txt", {"1111 2222 3333 4444", "5555 6666 7777 8888", "9 9 9 9"});

    show();
    for (QCheckBox* b : {w->cbother, w->cbkr3, w->cbkr31, w->cbprlz, w->cb3g}) b->setChecked(true);
    for (QCheckBox* b : {w->cbonemode, w->cbin, w->cbout}) b->setChecked(false);
    w->edsse->setText("1");
    generateFor("8");

    EXPECT_TRUE(logged("ВСЁ СДЕЛАНО!")) << logText();
    EXPECT_FALSE(logged("отсутствует в фотографии"));
    // Each of the five rows logs that its minimum was taken from nmax1.txt, and none logs a
    // default.
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(logged("R" + std::to_string(i) + ": NMax1_min взят из файла"));
    EXPECT_FALSE(logged("NMax1_def"));
    const std::string fzg = (t / "src/HW_A.fzg").string();
    std::vector<std::string> made, report;
    ASSERT_TRUE(platform::readTextLines(cmp / "init.cpp", made));
    EXPECT_EQ(made, goldenLines("srcgen_hf_init.txt", fzg));
    ASSERT_TRUE(platform::readTextLines(cmp / "report.txt", report));
    ASSERT_FALSE(report.empty());
    report[0] = "@DATE@";
    EXPECT_EQ(report, goldenLines("srcgen_hf_report.txt", fzg));
}

}  // namespace

namespace {

// "Создать INIT.CPP" is enabled by the readiness check: developer mode waives the snapshot list,
// RTC, ZNum and fzag.txt but not the readings, cbIgnore waives everything.
TEST_F(SrcGenWindow, GenerationEnabledByDeveloperModeAndIgnore) {
    // Each case holds the developer flag, the cbIgnore state, whether cur.txt is removed, and
    // whether the button must end up enabled.
    struct Case {
        const char* what;
        bool developer, ignore, noCur, enabled;
    };
    const Case cases[] = {
        {"RTC missing", false, false, false, false},
        {"RTC missing, developer mode", true, false, false, true},
        {"RTC missing, cbIgnore", false, true, false, true},
        {"RTC and cur.txt missing, developer mode", true, false, true, false},
        {"RTC and cur.txt missing, cbIgnore", false, true, true, true},
    };
    workTree();
    fullSensor(4);
    fs::remove(t / "work/57_HF/4/rtc.txt");
    // The global monitor form is replaced by a fresh one so that its developer flag can be set,
    // and the original is put back after the loop.
    TForm7* const savedForm = Form7;
    auto monitor = std::make_unique<TForm7>();
    Form7 = monitor.get();
    for (const Case& c : cases) {
        // Removal carries over between cases: once cur.txt is gone it stays gone, and a second
        // remove of a missing file is harmless.
        if (c.noCur) fs::remove(t / "work/57_HF/4/cur.txt");
        Form7->fl_godmode = c.developer;
        show();
        chooseModel("57_HF");
        // cbIgnore is set before the sensor is chosen, because choosing the sensor is what runs
        // the check.
        w->cbIgnore->setChecked(c.ignore);
        chooseSensor("4");
        EXPECT_EQ(w->btDoSrc->isEnabled(), c.enabled) << c.what << "\n" << logText();
        // The same window is closed and shown again for the next case, not rebuilt.
        w->close();
    }
    Form7 = savedForm;
}

}  // namespace

namespace {

// FOT mode: the last snapshot's whole block goes into init.cpp, the rows stay by REG (57_HF's
// exchange is not applied), KR3, Prolaz and Прочее clear change nothing, no ramp fills the zero
// multiplier, but the nmax1 limits hold; the block's soft_conf picks the application section. The
// header's kr3 line has a blank after its "//", so the template's kr3 line stays.
TEST_F(SrcGenWriteInit, FotModeSensorAsTheGoldenFiles) {
    const fs::path golden = KAV_INITGEN_GOLDEN;
    const fs::path dir = t / "work/57_HF/6";
    // nmax1 per row. Rows 1 and 2 are outside the file's 20 to 60 and rows 3 to 5 are inside it.
    // The log expects R1's minimum and R2's default to be taken from the file.
    const int nmax1[] = {700, 90, 30, 30, 30};
    for (int r = 1; r <= 5; ++r)
        srcgen_test::writeZap(dir / "cmp/fot", r, k57HF, 1, 0, "", [r, &nmax1](TFotFile& f) {
            const std::pair<int, int> words[] = {{regmap::reg, r},         {regmap::nnt, r},
                                                 {regmap::rfsdiv, 10 + r}, {regmap::dev, 20 + r},
                                                 {regmap::f0_lo, 30 + r},  {regmap::f0, 40 + r},
                                                 {regmap::sin, 50 + r},    {regmap::xn01, 60 + r},
                                                 {regmap::sclk, 70 + r},   {regmap::gloop, 80 + r},
                                                 {regmap::n_kr3, 90 + r},  {regmap::kr3, 100 * r},
                                                 {regmap::kr3_1, 10 * r},  {regmap::glp1, 300 + r},
                                                 {regmap::glp2, 400 + r},  {regmap::nmax1, nmax1[r - 1]},
                                                 {regmap::nmax, 1000},     {regmap::soft_conf, 1}};
            for (const auto& [reg, v] : words) f.setParWord(reg, v);
            // Row 3's sixth multiplier is 0, and no ramp fills it. Every other word is 100*r+j.
            for (int j = 0; j < 16; ++j) f.setParWord(regmap::kk01 + j, r == 3 && j == 5 ? 0 : 100 * r + j);
            f.vnum = 4321;  // the writer puts the field into the block
        });
    regmap::resetToProgramStart();
    fs::copy_file(golden / "srcgen_fot_template.txt", t / "src/330/init.cpp",
                  fs::copy_options::overwrite_existing);
    put(t / "exe/configs/nmax1.txt", {"T57_HF", "R1 20 60", "R2 20 60", "R3 20 60", "R4 20 60", "R5 20 60"});

    show();
    chooseModel("57_HF");
    chooseSensor("6");
    w->cbfot->setChecked(true);
    w->cbonemode->setChecked(true);
    for (QCheckBox* b : {w->cbkr3, w->cbkr31, w->cbprlz, w->cbother, w->cbin, w->cbout, w->cb3g})
        b->setChecked(false);
    w->cbfz->setCurrentIndex(w->cbfz->findText("HW_A.fzg"));
    emit w->cbfz->activated(w->cbfz->currentIndex());
    w->cbsrc->setCurrentIndex(w->cbsrc->findText("330"));
    emit w->cbsrc->activated(w->cbsrc->currentIndex());
    w->cbuse->setCurrentIndex(0);
    const std::pair<QLineEdit*, const char*> edits[] = {
        {w->edreg, "3"},   {w->edn0, "4"},     {w->ednm, "120"},     {w->edlm, "450"},  {w->ednsp, "600"},
        {w->edh0, "7000"}, {w->ed4ma, "4010"}, {w->ed20ma, "19990"}, {w->edld, "0"},    {w->edx0, "100"},
        {w->edy0, "200"},  {w->edc4, "3990"},  {w->edc18, "18020"},  {w->edzl0, "360"}, {w->edzn, "1234"}};
    // edzn is set to 1234 by hand, and no znum.txt is expected to be written in FOT mode.
    for (const auto& [e, v] : edits) e->setText(v);
    w->btDoSrc->setEnabled(true);
    w->btDoSrc->click();

    EXPECT_TRUE(logged("ВСЁ СДЕЛАНО!")) << logText();
    EXPECT_TRUE(logged("R1: NMax1_min взят из файла"));
    EXPECT_TRUE(logged("R2: NMax1_def взят из файла"));
    const std::string fzg = (t / "src/HW_A.fzg").string();
    std::vector<std::string> made, report;
    ASSERT_TRUE(platform::readTextLines(dir / "cmp/fot/init.cpp", made));
    EXPECT_EQ(made, goldenLines("srcgen_fot_init.txt", fzg));
    ASSERT_TRUE(platform::readTextLines(dir / "cmp/fot/report.txt", report));
    ASSERT_FALSE(report.empty());
    report[0] = "@DATE@";
    EXPECT_EQ(report, goldenLines("srcgen_fot_report.txt", fzg));
    EXPECT_FALSE(fs::exists(dir / "cmp/fot/znum.txt"));
}

}  // namespace
