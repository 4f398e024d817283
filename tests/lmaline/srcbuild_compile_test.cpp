// Builds through /bin/sh with the tool chain's stand-in: one sensor from the window, a failing one,
// several side by side; and the stand-in's image read by the loader.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/regmap.h"
#include "lmaline/source_build.h"
#include "lmaline/source_build_tools.h"
#include "lmaline/source_gen.h"
#include "lmaline/srcbuild_standin.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "service/prog_image.h"

namespace fs = std::filesystem;
using testutil::readBytes;
using testutil::writeBytes;

namespace {

// Each test gets its own temporary folder with exe/configs, an Ok answer to every dialog and a
// window whose source folder is "v d'x". The VNum list holds 11, 12 and 13, each with a prepared
// build copy.
class SrcBuildCompile : public ::testing::Test {
protected:
    void SetUp() override {
        // The register map is global, so it is reset at both ends of each test.
        regmap::resetToProgramStart();
        fs::create_directories(t / "exe/configs");
        platform::setExecutableDirForTesting(t / "exe");
        // No dialog can block a build. TearDown restores the handler that was in place before.
        previous = platform::setDialogHandler(
            [](const platform::DialogRequest&) { return platform::DialogAnswer::Ok; });
        // Runs before the copies are made, because makeCopy's WriteMAK reads
        // exe/configs/gmake.txt.
        srcbuild_test::writeStandinGmake(t.path());
        w = std::make_unique<TSourceGen>();
        // The folder name has a space and an apostrophe, so each path in cmp.bat must come through
        // shellQuote.
        fs::create_directories(t / "v d'x");
        w->dirsource2->setText(QString::fromStdString((t / "v d'x").string()));
        for (const char* n : {"11", "12", "13"}) {
            w->cbVn->addItem(n);
            makeCopy(n);
        }
    }
    void TearDown() override {
        // Every build started has ended before the window goes.
        if (w->builds) {
            EXPECT_TRUE(
                testutil::waitUntil([&] { return w->builds->running() == 0; }, std::chrono::seconds(60)));
        }
        // The window goes before the dialog handler and the executable folder it used are
        // restored.
        w.reset();
        platform::setDialogHandler(previous);
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
    }
    fs::path copy(const std::string& n) const { return t / "v d'x" / n; }
    // A prepared build copy: its make file points at the stand-in's folder.
    void makeCopy(const std::string& n) {
        // HARD2RLS is where the build writes its images.
        fs::create_directories(copy(n) / "HARD2RLS");
        writeBytes(copy(n) / "mydef.h", "//>put define here!\r\n\t#define CONF_CH\r\n#endif\r\n");
        writeBytes(copy(n) / "init.cpp", "// init of " + n + "\r\n");
        std::vector<std::string> logged;
        // ADI_DSP=x is a value for WriteMAK to rewrite to the tool chain's folder.
        writeBytes(copy(n) / "KAV_21489.mak", "# mak\r\nADI_DSP=x\r\nall:\r\nend\r\n");
        // WriteMAK returns 0 (kMakOk) once the make file is written.
        ASSERT_EQ(
            srcbuild::WriteMAK((t / "exe/configs/gmake.txt").string(), (copy(n) / "KAV_21489.mak").string(),
                               [&](const std::string& l) { logged.push_back(l); }),
            0);
    }
    std::string logText() const { return w->mlog->toPlainText().toStdString(); }
    bool logged(const std::string& s) const { return logText().find(s) != std::string::npos; }
    void choose(const char* vn) { w->cbVn->setCurrentIndex(w->cbVn->findText(vn)); }

    testutil::TempDir t{"srcbuild"};
    platform::DialogHandler previous;
    std::unique_ptr<TSourceGen> w;
};

TEST_F(SrcBuildCompile, OneSensorIsReportedWhenItsBuildHasEnded) {
    choose("12");
    // With the box off, only the chosen sensor is built.
    w->cballc->setChecked(false);
    w->btcompile->click();
    // This is logged when the build starts, before it ends.
    EXPECT_TRUE(logged("VNum = 12; OK")) << "on its start";
    // While it runs the window says so.
    EXPECT_EQ(w->windowTitle().toStdString(), "Создание исходников — сборка: VNum 12");
    ASSERT_TRUE(
        testutil::waitUntil([&] { return logged("VNum = 12; сборка закончена"); }, std::chrono::seconds(30)))
        << logText();
    EXPECT_EQ(w->windowTitle().toStdString(), "Создание исходников");
    EXPECT_TRUE(srcbuild::imagesPresent(copy("12").string()));
    EXPECT_NE(readBytes(copy("12") / "cmp.log").find("linked"), std::string::npos);
    EXPECT_EQ(readBytes(copy("12") / "cmp.bat"),
              "export DSP_STANDIN_PLAN='" + (t / "plan.txt").string() + "'\ncd " +
                  srcbuild::shellQuote(copy("12").string()) + "\n\"" + KAV_DSP_STANDIN + "\" -f " +
                  srcbuild::shellQuote((copy("12") / "KAV_21489.mak").string()) + " KAV_21489_HARD2RLS\n");

    // The stand-in's image is in the loader's layout.
    std::vector<std::uint8_t> buf;
    // readImageFile fills buf with the file and returns its status and trailer.
    const ImageFile image = readImageFile((copy("12") / "HARD2RLS" / "KAV_21489.bin").string(), buf);
    EXPECT_EQ(image.status, ImageStatus::Accepted);
    EXPECT_EQ(image.trailer[0], 200);
}

// A tool chain under a folder with Cyrillic letters, gmake.txt and the make file as a Windows
// editor keeps them (Windows-1251, a Russian comment): the make file names the folder by the file
// system's bytes, its other lines keep theirs, it reads back as written, and the build ends well.
TEST_F(SrcBuildCompile, AToolChainUnderACyrillicFolderBuilds) {
    const fs::path tc = t / "Цех/tc";
    fs::create_directories(tc);
    fs::copy_file(KAV_DSP_STANDIN, tc / "gmake");
    fs::permissions(tc / "gmake", fs::perms::owner_all);
    ASSERT_TRUE(platform::writeTextLines(t / "exe/configs/gmake.txt",
                                         {"\"" + (tc / "gmake").string() + "\"",
                                          "export DSP_STANDIN_PLAN='" + (t / "plan.txt").string() + "'"}));
    // writeTextLines stores gmake.txt in Windows-1251, so the folder's letters are in that
    // encoding.
    ASSERT_NE(readBytes(t / "exe/configs/gmake.txt").find(platform::utf8ToCp1251("Цех")), std::string::npos)
        << "gmake.txt in Windows-1251";
    const std::string comment = platform::utf8ToCp1251("# сборка прошивки");
    writeBytes(copy("12") / "KAV_21489.mak", comment + "\r\nADI_DSP=C:\\old\r\nall:\r\nend\r\n");
    std::vector<std::string> logLines;
    ASSERT_EQ(
        srcbuild::WriteMAK((t / "exe/configs/gmake.txt").string(), (copy("12") / "KAV_21489.mak").string(),
                           [&](const std::string& l) { logLines.push_back(l); }),
        0);
    // The log gets the comment in UTF-8 although the file holds it in Windows-1251.
    EXPECT_EQ(logLines, std::vector<std::string>{"# сборка прошивки"});
    // ADI_DSP takes the folder as the file system's bytes (UTF-8), while the comment keeps its
    // Windows-1251 bytes, so one file mixes the two.
    EXPECT_EQ(readBytes(copy("12") / "KAV_21489.mak"),
              comment + "\r\nADI_DSP=" + tc.string() + "\r\nall:\r\nend\r\n");
    std::vector<std::string> lines;
    // readTextLines gives every line back in UTF-8, both the converted comment and the path.
    ASSERT_TRUE(platform::readTextLines(copy("12") / "KAV_21489.mak", lines));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"# сборка прошивки", "ADI_DSP=" + tc.string(), "all:", "end"}));

    choose("12");
    w->cballc->setChecked(false);
    w->btcompile->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return w->builds->running() == 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(logged("VNum = 12; сборка закончена")) << logText();
    EXPECT_FALSE(logged("Ошибка")) << logText();
    EXPECT_TRUE(srcbuild::imagesPresent(copy("12").string()));
}

TEST_F(SrcBuildCompile, AFailingBuildIsReportedWithItsStatusAndOutput) {
    writeBytes(t / "plan.txt", "11 status=7\n");
    fs::remove(copy("13") / "init.cpp");
    choose("11");
    w->btcompile->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return logged("VNum = 11; Ошибка исполнения: 7"); },
                                    std::chrono::seconds(30)))
        << logText();
    EXPECT_TRUE(logged("planned failure"));
    EXPECT_FALSE(logged("VNum = 11; сборка закончена"));
    choose("13");
    w->btcompile->click();
    ASSERT_TRUE(testutil::waitUntil([&] { return logged("no init.cpp"); }, std::chrono::seconds(30)))
        << logText();
    EXPECT_TRUE(logged("VNum = 13; Ошибка исполнения: 2"));
    EXPECT_FALSE(srcbuild::imagesPresent(copy("13").string()));
    // A missing build copy is not started.
    w->cbVn->addItem("14");
    choose("14");
    w->btcompile->click();
    EXPECT_TRUE(logged("Нет папки: " + copy("14").string()));
}

TEST_F(SrcBuildCompile, AllSensorsBuildSideBySideEachReaped) {
    // Delays of 300, 200 and 100 ms: the builds end in the reverse of their start order, so each
    // end must be reaped on its own.
    writeBytes(t / "plan.txt", "11 delay=300\n12 delay=200\n13 delay=100\n");
    // With the box on, every sensor in the list is built.
    w->cballc->setChecked(true);
    w->btcompile->click();
    for (const char* l : {"Успешно:", "VNum = 11;", "VNum = 12;", "VNum = 13;"}) EXPECT_TRUE(logged(l)) << l;
    EXPECT_FALSE(logged("ОШИБКИ:"));
    // Right after the click all three builds run at once.
    EXPECT_EQ(w->builds->running(), 3);
    EXPECT_EQ(w->windowTitle().toStdString(), "Создание исходников — сборка: VNum 11, 12, 13");
    ASSERT_TRUE(testutil::waitUntil([&] { return w->builds->running() == 0; }, std::chrono::seconds(30)));
    for (const char* n : {"11", "12", "13"}) {
        EXPECT_TRUE(logged(std::string("VNum = ") + n + "; сборка закончена")) << n;
        // last(n) is the record of the VNum's latest build, whose status is 0.
        EXPECT_EQ(w->builds->last(n)->status, 0);
        // The batch script has no tool chain lines of its own.
        EXPECT_EQ(readBytes(copy(n) / "cmp.bat").rfind("cd ", 0), 0u);
    }
}

TEST(DspStandin, RefusesACopyWhoseMakeFileNamesAnotherToolChainOrWhoseDefineIsMissing) {
    testutil::TempDir t;
    writeBytes(t / "init.cpp", "x");
    writeBytes(t / "mydef.h", "//>put define here!\n\t#define CONF_CH\nend\n");
    writeBytes(t / "KAV_21489.mak", "ADI_DSP=/elsewhere\n");
    const std::string run = "cd " + srcbuild::shellQuote(t.path().string()) + " && " + KAV_DSP_STANDIN +
                            " -f KAV_21489.mak KAV_21489_HARD2RLS > out.txt";
    EXPECT_NE(std::system(run.c_str()), 0);
    EXPECT_NE(readBytes(t / "out.txt").find("ADI_DSP"), std::string::npos);
    writeBytes(t / "KAV_21489.mak", "ADI_DSP=" + fs::path(KAV_DSP_STANDIN).parent_path().string() + "\n");
    // The marker line with no define after it.
    writeBytes(t / "mydef.h", "//>put define here!\n//\nend\n");
    EXPECT_NE(std::system(run.c_str()), 0);
    EXPECT_NE(readBytes(t / "out.txt").find("define"), std::string::npos);
    writeBytes(t / "mydef.h", "//>put define here!\n\t#define CONF_CH\nend\n");
    EXPECT_EQ(std::system(run.c_str()), 0);
    // The .ldr image is written once both checks pass.
    EXPECT_GT(fs::file_size(t / "HARD2RLS" / "KAV_21489.ldr"), 1536u);
}

// gmake.txt may name the tool chain through a linked folder: the make file's ADI_DSP then holds
// the linked path, and the tool chain is the same. A link to another folder is still refused.
TEST(DspStandin, TakesItsOwnFolderReachedThroughALink) {
    testutil::TempDir t;
    const fs::path standin = KAV_DSP_STANDIN;
    fs::create_directory_symlink(standin.parent_path(), t / "tools");
    fs::create_directories(t / "other");
    fs::create_directory_symlink(t / "other", t / "elsewhere");
    fs::create_directories(t / "copy");
    writeBytes(t / "copy/init.cpp", "x");
    writeBytes(t / "copy/mydef.h", "//>put define here!\n\t#define CONF_CH\nend\n");
    struct Case {
        std::string gmake;  // line 0 of gmake.txt
        bool builds;
    } const cases[] = {
        {"\"" + (t / "tools" / standin.filename()).string() + "\"", true},
        {"\"" + (t / "elsewhere" / standin.filename()).string() + "\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gmake);
        writeBytes(t / "gmake.txt", c.gmake + "\r\n");
        writeBytes(t / "copy/KAV_21489.mak", "# mak\r\nADI_DSP=x\r\nall:\r\nend\r\n");
        ASSERT_EQ(srcbuild::WriteMAK((t / "gmake.txt").string(), (t / "copy/KAV_21489.mak").string(),
                                     [](const std::string&) {}),
                  srcbuild::kMakOk);
        const std::string run = "cd " + srcbuild::shellQuote((t / "copy").string()) + " && " +
                                KAV_DSP_STANDIN + " -f KAV_21489.mak KAV_21489_HARD2RLS > out.txt";
        EXPECT_EQ(std::system(run.c_str()) == 0, c.builds) << readBytes(t / "copy/out.txt");
        EXPECT_EQ(srcbuild::imagesPresent((t / "copy").string()), c.builds);
        // The images are removed, so the next case's imagesPresent shows only its own run.
        fs::remove_all(t / "copy/HARD2RLS");
    }
}

}  // namespace
