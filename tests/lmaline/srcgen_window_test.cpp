// The source generator window, headless: settings on show, defaults by model, presets, the
// readiness check over a fixture sensor folder, and the register map after closing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/temp_dir.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "lmaline/source_gen.h"
#include "lmaline/srcgen_fixture.h"
#include "mainwindow/memo_lines.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "production/fm_manufacture.h"
#include "production/man_ampl.h"

namespace fs = std::filesystem;

namespace {

constexpr int k57HF = 13;

std::map<std::string_view, int> mapNow() {
    std::map<std::string_view, int> m;
    for (auto name : regmap::names()) m[name] = *regmap::find(name);
    return m;
}

void put(const fs::path& p, const std::vector<std::string>& lines) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(platform::writeTextLines(p, lines));
}

class SrcGenWindow : public ::testing::Test {
protected:
    void SetUp() override {
        regmap::resetToProgramStart();
        setCurrentDevice(0, 0, 0);
        fs::create_directories(t / "exe/configs");
        platform::setExecutableDirForTesting(t / "exe");
        previous = platform::setDialogHandler([this](const platform::DialogRequest& r) {
            messages.push_back(r.text);
            return platform::DialogAnswer::Ok;
        });
        w = std::make_unique<TSourceGen>();
    }
    void TearDown() override {
        w.reset();
        platform::setDialogHandler(previous);
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
    }
    void show() {
        w->show();
        ASSERT_TRUE(w->isVisible());
    }
    void chooseModel(const char* name) {
        w->cbDT->setCurrentIndex(w->cbDT->findText(QString::fromUtf8(name)));
        ASSERT_GE(w->cbDT->currentIndex(), 0) << name;
        emit w->cbDT->activated(w->cbDT->currentIndex());
    }
    std::vector<std::string> settingsFile() {
        std::vector<std::string> lines;
        platform::readTextLines(t / "exe/configs/srcdir.txt", lines);
        return lines;
    }
    std::string logText() const { return w->mlog->toPlainText().toStdString(); }
    bool logged(const std::string& s) const { return logText().find(s) != std::string::npos; }

    // A 57_HF sensor folder with every result file production leaves and the five snapshots.
    void fullSensor(int vn) {
        const fs::path dir = t / "work/57_HF" / std::to_string(vn);
        put(dir / "cur.txt", {"3995", "18 012"});
        put(dir / "incl.txt", {"32000", "31000"});
        put(dir / "rtc.txt", {"RTC OK"});
        put(dir / "fzag.txt", fzagTxtLines(nowText(), static_cast<std::uint16_t>(vn), "HW_A"));
        TAmplRecord rec;
        rec.Zl0.ZL0 = 350;
        put(dir / "ko6/ampl.txt", amplFileLines(rec, nowText(), '.'));
        put(dir / "cmp/znum.txt", {nowText() + " > ZNUM = 4863;"});
        const int pairs[][2] = {{0, 0}, {0, 1}, {0, 2}, {2, 2}, {2, 3}};
        int n = 1;
        for (const auto& p : pairs) {
            const std::string key =
                "okno_U" + std::to_string(p[0]) + "_R" + std::to_string(p[1] + 1) + "; DodURO";
            srcgen_test::writeZap(dir / "cmp", n++, k57HF, p[0], p[1], "ko6 " + key);
        }
        regmap::resetToProgramStart();
    }
    void workTree() {
        fs::create_directories(t / "src/v350");
        put(t / "src/HW_A.fzg", {"x"});
        put(t / "exe/configs/srcdir.txt",
            {(t / "src").string(), (t / "work").string(), "3", "3", "100", "400", "500", "5000", "0", "4600",
             "1", "-1", "0", (t / "vdsp").string(), "0", "-1", "-1", (t / "rab").string(), "0"});
    }
    void chooseSensor(const char* vn) {
        w->cbVn->setCurrentIndex(w->cbVn->findText(vn));
        ASSERT_GE(w->cbVn->currentIndex(), 0) << vn;
        emit w->cbVn->activated(w->cbVn->currentIndex());
    }

    testutil::TempDir t{"srcgen"};
    platform::DialogHandler previous;
    std::vector<std::string> messages;
    std::unique_ptr<TSourceGen> w;
};

TEST_F(SrcGenWindow, FirstShowStartsAtTheProgramFolderAndSavesOnce) {
    show();
    const std::string exe = (t / "exe").string();
    EXPECT_EQ(w->dirsource->text().toStdString(), exe);
    EXPECT_EQ(w->dirwork->text().toStdString(), exe);
    const auto lines = settingsFile();
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[0], exe);
    EXPECT_EQ(lines[2], "");  // an empty REG stays empty
    EXPECT_EQ(lines[12], "0");
    EXPECT_EQ(w->cbDT->itemText(2).toStdString(), "7-2_new");  // the third model of the list
    EXPECT_EQ(w->cbdt2->count(), w->cbDT->count());
    EXPECT_FALSE(w->btDoSrc->isEnabled());
}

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
    chooseModel("7-2_new");
    EXPECT_EQ(w->ednsp->text(), "500");
    EXPECT_EQ(w->ednm->text(), "248");
}

TEST_F(SrcGenWindow, SevenK20SetsItsBoxesWithoutTheirHandlers) {
    show();
    w->edzn0->setText("100");  // cbvnzn's handler would empty it
    chooseModel("7k20");
    EXPECT_TRUE(w->cbvnzn->isChecked());
    EXPECT_FALSE(w->cbznt->isChecked());
    EXPECT_TRUE(w->cbIgnore->isChecked());
    EXPECT_FALSE(w->cbwfz->isChecked());
    EXPECT_EQ(w->edzn0->text(), "100");
}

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

TEST_F(SrcGenWindow, AFullSensorFolderHasEverything) {
    workTree();
    fullSensor(7);
    show();
    chooseModel("57_HF");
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
    w->cbIgnore->setChecked(true);
    chooseSensor("3");
    EXPECT_TRUE(logged("ВСЁ ЕСТЬ"));
    EXPECT_TRUE(w->btDoSrc->isEnabled());
}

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

TEST_F(SrcGenWindow, CompileWithoutAToolChainSaysWhichFileIsMissing) {
    show();
    w->btcompile->click();
    EXPECT_TRUE(logged("Файл не найден: " + (t / "exe/configs/gmake.txt").string())) << logText();
}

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
        const fs::path golden = KAV_INITGEN_GOLDEN;
        fs::create_directories(t / "src/330");
        fs::copy_file(golden / "modbus330.h", t / "src/modbus330.h");
        // The test template, written for the 57_HF sensors of these tests.
        std::string tpl = testutil::readBytes(golden / "init.cpp");
        for (std::size_t at; (at = tpl.find("T57K2_UN")) != std::string::npos;) tpl.replace(at, 8, "T57_HF");
        testutil::writeBytes(t / "src/330/init.cpp", tpl);
        fs::copy_file(golden / "fzag.txt", t / "src/HW_A.fzg", fs::copy_options::overwrite_existing);
    }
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
    EXPECT_EQ(srcgen::readZnumTxt((t / "work/57_HF/7").string()), 4864);
    EXPECT_FALSE(logged("Znum xFF"));  // NoFF raised 0x12FF
}

TEST_F(SrcGenWriteInit, ZnumWithLowByteFFIsFlaggedWithoutNoFF) {
    fullSensor(7);
    show();
    w->cbNoFF->setChecked(false);
    generateFor("7");
    EXPECT_TRUE(logged("VNum = 7 Znum xFF !!")) << logText();
    EXPECT_EQ(srcgen::readZnumTxt((t / "work/57_HF/7").string()), 4863);
}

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

TEST_F(SrcGenWriteInit, DsseAboveSseIsRefusedAndGenerationGoesOn) {
    fullSensor(7);
    const fs::path cmp = t / "work/57_HF/7/cmp";
    srcgen_test::writeZap(cmp, 9, k57HF, 2, 3, "ko6", [](TFotFile& s) { s.setParWord(regmap::sse, 1); });
    regmap::resetToProgramStart();
    show();
    w->edsse->setText("2");
    generateFor("7");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "ERROR SSE < dSSE; Невозможно уменьшить SSE"),
              messages.end());
    EXPECT_TRUE(logged("ВСЁ СДЕЛАНО!")) << logText();
}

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
