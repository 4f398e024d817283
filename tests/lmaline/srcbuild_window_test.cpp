// The source generator's build buttons, headless, over a scratch source tree and build area.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "common/temp_dir.h"
#include "link/regmap.h"
#include "lmaline/source_gen.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/memo_lines.h"

namespace fs = std::filesystem;
using testutil::readBytes;
using testutil::writeBytes;

namespace {

// Each test gets a fresh window over a scratch tree: the source folder holds v350 with its build
// files, builds go to vdsp, and three sensor numbers are offered.
class SrcBuildWindow : public ::testing::Test {
protected:
    void SetUp() override {
        regmap::resetToProgramStart();
        fs::create_directories(t / "exe/configs");
        platform::setExecutableDirForTesting(t / "exe");
        // Dialogs answer Ok at once so no button blocks a headless run; the old handler is kept
        // for TearDown.
        previous = platform::setDialogHandler(
            [](const platform::DialogRequest&) { return platform::DialogAnswer::Ok; });
        w = std::make_unique<TSourceGen>();
        w->FillDTList();
        // The firmware source tree with its build files.
        const fs::path tree = t / "src" / "v350";
        fs::create_directories(tree / "HARD2RLS");
        writeBytes(tree / "init.cpp", "// old\r\n");
        writeBytes(tree / "mydef.h",
                   "//IND_ON\r\n#define INDICATOR\r\n//>put define here!\r\n\t#define X\r\n#endif\r\n");
        writeBytes(tree / "KAV_21489.mak", "# make\r\nADI_DSP=C:\\old\r\nall:\r\nend\r\n");
        // The first line of gmake.txt names the tool; the tests expect ADI_DSP in the copied .mak
        // to become its folder, /opt/dsp.
        writeBytes(t / "exe/configs/gmake.txt", "\"/opt/dsp/gmake\" -s\r\n");
        // The folders are set once they exist: the window replaces a missing source folder.
        w->dirsource->setText(QString::fromStdString((t / "src").string()));
        w->dirsource2->setText(QString::fromStdString((t / "vdsp").string()));
        for (const char* n : {"11", "12", "13"}) w->cbVn->addItem(n);
    }
    void TearDown() override {
        // The window goes first, while the test's dialog handler and executable folder are still
        // in place.
        w.reset();
        platform::setDialogHandler(previous);
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
    }
    std::string logText() const { return w->mlog->toPlainText().trimmed().toStdString(); }
    bool logged(const std::string& s) const { return logText().find(s) != std::string::npos; }
    void choose(QComboBox* c, const char* item) {
        // findText gives -1 for a missing item, which clears the box; the check below then fails
        // unless the item was empty, so a misspelt item shows up here.
        c->setCurrentIndex(c->findText(QString::fromUtf8(item)));
        EXPECT_EQ(c->currentText().toStdString(), item);
    }

    testutil::TempDir t{"srcbuild"};
    platform::DialogHandler previous;
    std::unique_ptr<TSourceGen> w;
};

TEST_F(SrcBuildWindow, PrepareAsksForWhatIsMissingAndStops) {
    struct Case {
        const char *vn, *src, *define, *line;
    };
    const Case cases[] = {{"", "v350", "CONF_CH", "Для какого Vnum?"},
                          {"11", "", "CONF_CH", "Из какого исходника?"},
                          {"11", "v350", "", "Укажи define;"}};
    for (const Case& c : cases) {
        w->mlog->clear();
        // Res_All is cleared before each click so the 1 checked below comes from this case alone.
        w->Res_All = 0;
        w->cbVn->setCurrentIndex(w->cbVn->findText(c.vn));
        w->cbsrc->setCurrentIndex(w->cbsrc->findText(c.src));
        // An empty define leaves the box at index -1 with empty text, which choose accepts.
        choose(w->cbMydef, c.define);
        w->btPrepOne->click();
        EXPECT_EQ(w->Res_All, 1) << c.line;
        EXPECT_EQ(logText(), c.line);
    }
    // None of the stopped preparations may create the build folder.
    EXPECT_FALSE(fs::exists(t / "vdsp" / "11"));
}

TEST_F(SrcBuildWindow, PrepareCopiesAndPatchesThenReplicationCopiesToTheOthers) {
    choose(w->cbVn, "11");
    choose(w->cbsrc, "v350");
    choose(w->cbMydef, "CONF_CH");
    choose(w->cbDT, "83_F_CH");
    w->cbind->setChecked(true);
    w->btPrepOne->click();
    EXPECT_EQ(w->Res_All, 0) << logText();
    const fs::path b = t / "vdsp" / "11";
    // The line after the "put define here" marker becomes the chosen define, tab kept; INDICATOR
    // stays on with the box checked for 83_F_CH.
    EXPECT_EQ(readBytes(b / "mydef.h"),
              "//IND_ON\r\n#define INDICATOR\r\n//>put define here!\r\n\t#define CONF_CH\r\n#endif\r\n");
    EXPECT_EQ(readBytes(b / "KAV_21489.mak"), "# make\r\nADI_DSP=/opt/dsp\r\nall:\r\nend\r\n");
    // init.cpp is not copied into the build folder.
    EXPECT_FALSE(fs::exists(b / "init.cpp"));
    EXPECT_EQ(w->cbMydef->currentIndex(), -1) << "the define is chosen anew for every preparation";

    // Replication wants the first sensor built.
    w->mlog->clear();
    // Replication refuses until the first sensor has its own init.cpp, and then until its HARD2RLS
    // holds KAV_21489.bin.
    w->btCpySrc->click();
    EXPECT_NE(w->Res_All, 0);
    EXPECT_TRUE(logged("Нет " + (b / "init.cpp").string()));
    writeBytes(b / "init.cpp", "// 11");
    w->btCpySrc->click();
    EXPECT_NE(w->Res_All, 0);
    EXPECT_TRUE(logged("Перед тиражированием сделай REBUILD"));
    writeBytes(b / "HARD2RLS" / "KAV_21489.bin", "bin");
    w->btCpySrc->click();
    EXPECT_EQ(w->Res_All, 0) << logText();
    // The other sensors get the patched mydef.h but neither init.cpp nor the built image.
    for (const char* n : {"12", "13"}) {
        EXPECT_EQ(readBytes(t / "vdsp" / n / "mydef.h"), readBytes(b / "mydef.h"));
        EXPECT_FALSE(fs::exists(t / "vdsp" / n / "init.cpp"));
        EXPECT_FALSE(fs::exists(t / "vdsp" / n / "HARD2RLS" / "KAV_21489.bin"));
    }
}

TEST_F(SrcBuildWindow, PrepareFailsOnATreeWithoutOutputFolderAndTheIndicatorFollowsTheModel) {
    // Without HARD2RLS in the source tree the copy fails.
    fs::remove_all(t / "src" / "v350" / "HARD2RLS");
    choose(w->cbVn, "12");
    choose(w->cbsrc, "v350");
    choose(w->cbMydef, "CONF_OUR_WORK");
    choose(w->cbDT, "57K2_3D");
    w->cbind->setChecked(true);
    w->btPrepOne->click();
    EXPECT_EQ(w->Res_All, 1);
    EXPECT_TRUE(logged("Нет папки HARD2RLS"));
    // The build folder and its HARD2RLS are made before the failure is reported, and mydef.h is
    // left as copied.
    EXPECT_TRUE(fs::is_directory(t / "vdsp" / "12" / "HARD2RLS")) << "made all the same";
    EXPECT_EQ(readBytes(t / "vdsp" / "12" / "mydef.h"), readBytes(t / "src" / "v350" / "mydef.h"))
        << "nothing patched after a failed copy";

    fs::create_directories(t / "src" / "v350" / "HARD2RLS");
    // The define is chosen again because each preparation clears it.
    choose(w->cbMydef, "CONF_OUR_WORK");
    w->btPrepOne->click();
    EXPECT_EQ(w->Res_All, 0) << logText();
    // Although the indicator box is checked, for 57K2_3D the INDICATOR line is commented out.
    EXPECT_EQ(
        readBytes(t / "vdsp" / "12" / "mydef.h"),
        "//IND_ON\r\n//#define INDICATOR\r\n//>put define here!\r\n\t#define CONF_OUR_WORK\r\n#endif\r\n");
}

}  // namespace
