// Collecting the built images into the sensor folders and the LDR folder, and the release copy.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <csignal>
#include <filesystem>

#include "common/temp_dir.h"
#include "link/regmap.h"
#include "lmaline/source_build_tools.h"
#include "lmaline/source_gen.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"

namespace fs = std::filesystem;
using testutil::readBytes;
using testutil::writeBytes;

namespace {

// For its lifetime no file this process writes grows past the given size: a write beyond it fails
// as on a full disk (SIGXFSZ ignored, the write gives EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*previous_)(int) = SIG_DFL;
};

class SrcBuildRelease : public ::testing::Test {
protected:
    void SetUp() override {
        regmap::resetToProgramStart();
        fs::create_directories(t / "exe/configs");
        platform::setExecutableDirForTesting(t / "exe");
        previous = platform::setDialogHandler(
            [](const platform::DialogRequest&) { return platform::DialogAnswer::Ok; });
        w = std::make_unique<TSourceGen>();
        w->FillDTList();
        fs::create_directories(t / "work");
        fs::create_directories(t / "vdsp");
        fs::create_directories(t / "rab");
        w->dirwork->setText(QString::fromStdString((t / "work").string()));
        w->dirsource2->setText(QString::fromStdString((t / "vdsp").string()));
        w->dirrab->setText(QString::fromStdString((t / "rab").string()));
        w->cbDT->setCurrentIndex(w->cbDT->findText("83_F"));
        w->cbDTPath->setChecked(false);
        w->cbdirtmp->setChecked(false);
        w->cbznt->setChecked(false);
        w->cbfot->setChecked(false);
        w->InitDir();
        w->edzak->setText("Заказчик");
        w->edinvoice->setText("77");
        built("11", "CONF_CH", 4863);
        built("12", "CONF_OUR_WORK", 0);
        built("13", "CONF_OUR_WORK", 4865);
        for (const char* n : {"11", "12", "13"}) w->cbVn->addItem(n);
    }
    void TearDown() override {
        w.reset();
        platform::setDialogHandler(previous);
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
    }
    // A sensor folder and its build copy after a build.
    void built(const std::string& n, const std::string& define, int zn) {
        fs::create_directories(t / "work/83_F" / n);
        const fs::path b = t / "vdsp" / n;
        fs::create_directories(b / "HARD2RLS");
        writeBytes(b / "mydef.h", "//>put define here!\r\n\t#define " + define + "\r\nend\r\n");
        writeBytes(b / "init.cpp", zn ? "  mo.znum1 = " + std::to_string(zn) + ";\r\n" : "// " + n + "\r\n");
        std::string ldr(2000, 'L');
        ldr[0] = static_cast<char>(n.back());
        writeBytes(b / "HARD2RLS" / "KAV_21489.ldr", ldr);
        writeBytes(b / "HARD2RLS" / "KAV_21489.bin", "bin " + n);
        recordBuilt(n);
    }
    // What the build leaves beside its images when the program sees it end well.
    void recordBuilt(const std::string& n) {
        const fs::path b = t / "vdsp" / n;
        ASSERT_TRUE(srcbuild::recordBuild(b.string(), srcbuild::fileHash(b / "init.cpp")));
    }
    std::string logText() const { return w->mlog->toPlainText().toStdString(); }
    bool logged(const std::string& s) const { return logText().find(s) != std::string::npos; }
    std::vector<std::string> vnZn() {
        std::vector<std::string> lines;
        platform::readTextLines(t / "vdsp/LDR/VN_ZN.txt", lines);
        if (!lines.empty()) lines[0] = lines[0].substr(0, lines[0].find(' ')) + " <date>";
        return lines;
    }

    testutil::TempDir t{"srcbuild"};
    platform::DialogHandler previous;
    std::unique_ptr<TSourceGen> w;
};

TEST_F(SrcBuildRelease, CollectsEachSensorsImagesUnderItsNamesAndTheList) {
    w->cballvnum->setChecked(true);
    w->cbrv->setChecked(true);
    w->btgetbin->click();
    EXPECT_EQ(w->Res_All, 0) << logText();
    EXPECT_TRUE(logged("         ВСЁ СКОПИРОВАНО!"));
    const fs::path c11 = t / "work/83_F/11/cmp", c12 = t / "work/83_F/12/cmp", c13 = t / "work/83_F/13/cmp";
    // China: the converted image under the ZNum name, equal to the test's own conversion.
    const std::string ldr11 = readBytes(t / "vdsp/11/HARD2RLS/KAV_21489.ldr");
    EXPECT_EQ(readBytes(c11 / "4863_v11_.bin"), srcbuild::convertLdr(ldr11));
    EXPECT_EQ(readBytes(c11 / "4863_v11.ldr"), ldr11);
    EXPECT_EQ(readBytes(c11 / "init.cpp"), readBytes(t / "vdsp/11/init.cpp"));
    // Without a ZNum the plain names.
    EXPECT_EQ(readBytes(c12 / "KAV_21489.bin"), "bin 12");
    EXPECT_EQ(readBytes(c12 / "KAV_21489.ldr"), readBytes(t / "vdsp/12/HARD2RLS/KAV_21489.ldr"));
    EXPECT_EQ(readBytes(c13 / "4865_v13.bin"), "bin 13");
    for (const char* f : {"4863_v11_.bin", "4863_v11.ldr", "KAV_21489.bin", "KAV_21489.ldr", "4865_v13.bin"})
        EXPECT_TRUE(fs::exists(t / "vdsp/LDR" / f)) << f;
    EXPECT_EQ(readBytes(t / "rab/83_F/4863_v11/4863_v11_.bin"), readBytes(c11 / "4863_v11_.bin"));
    EXPECT_EQ(vnZn(), (std::vector<std::string>{"83_F <date>", "Заказчик: ", "Счёт № 77", "Количество: 2;",
                                                "ZN 4863 : VN 11;", "ZN 4865 : VN 13;"}));
}

TEST_F(SrcBuildRelease, AMissingOrStaleImageIsNotCollectedAndTheListIsSavedAllTheSame) {
    // 11's build left no loader image but an older converted one.
    fs::remove(t / "vdsp/11/HARD2RLS/KAV_21489.ldr");
    writeBytes(t / "vdsp/11/HARD2RLS/KAV_21489_.bin", "stale");
    fs::remove_all(t / "work/83_F/13");
    w->cballvnum->setChecked(true);
    w->cbrv->setChecked(false);
    w->btgetbin->click();
    EXPECT_EQ(w->Res_All, 1);
    EXPECT_TRUE(logged("  Нет : " + (t / "vdsp/11/HARD2RLS/KAV_21489.ldr").string()));
    EXPECT_TRUE(logged("  Нет папки назначения: " + (t / "work/83_F/13").string()));
    EXPECT_TRUE(logged("!!!ОШИБКА: обработано 1 из 3"));
    EXPECT_TRUE(logged("2 не удалось скопировать!!!"));
    EXPECT_FALSE(fs::exists(t / "work/83_F/11/cmp/4863_v11_.bin"));
    EXPECT_FALSE(fs::exists(t / "vdsp/11/HARD2RLS/KAV_21489_.bin"));
    EXPECT_EQ(vnZn(), (std::vector<std::string>{"83_F <date>", "Заказчик: ", "Счёт № 77", "Количество: 0;"}));
}

// A copy that fails part way (files stop growing at 8192 bytes, as on a full disk) leaves the
// earlier images in the sensor folder whole and is logged as failed; nothing of that sensor goes
// on to the LDR folder or the release, while the sensors whose copies went well are collected.
TEST_F(SrcBuildRelease, AFailedCopyLeavesTheEarlierImagesWholeAndPassesNothingOn) {
    const std::string fresh(20000, 'N'), earlier(20000, 'E');
    writeBytes(t / "vdsp/13/HARD2RLS/KAV_21489.ldr", fresh);
    writeBytes(t / "vdsp/13/HARD2RLS/KAV_21489.bin", fresh);
    recordBuilt("13");
    const fs::path c13 = t / "work/83_F/13/cmp", r13 = t / "rab/83_F/4865_v13";
    fs::create_directories(c13);
    fs::create_directories(t / "vdsp/LDR");
    fs::create_directories(r13);
    const std::vector<fs::path> kept{c13 / "4865_v13.ldr",        c13 / "4865_v13.bin",
                                     t / "vdsp/LDR/4865_v13.ldr", t / "vdsp/LDR/4865_v13.bin",
                                     r13 / "4865_v13.ldr",        r13 / "4865_v13.bin"};
    for (const fs::path& p : kept) writeBytes(p, earlier);
    w->cballvnum->setChecked(true);
    w->cbrv->setChecked(true);
    {
        FileSizeLimit full(8192);
        w->btgetbin->click();
    }
    EXPECT_EQ(w->Res_All, 1);
    for (const fs::path& p : kept) EXPECT_EQ(readBytes(p), earlier) << p;
    for (const char* name : {"4865_v13.ldr", "4865_v13.bin"})
        EXPECT_TRUE(logged(">" + (c13 / name).string() + " Fail; Err=")) << name << "\n" << logText();
    EXPECT_FALSE(logged("Copy > " + r13.string() + " OK"));
    EXPECT_FALSE(logged(">" + (t / "work/83_F/13").string() + "\\.. OK"));
    EXPECT_TRUE(logged("!!!ОШИБКА: обработано 2 из 3"));
    EXPECT_TRUE(logged("Copy > " + (t / "rab/83_F/4863_v11").string() + " OK"));
    // Nothing half-written is left beside the images.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(c13)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"4865_v13.bin", "4865_v13.ldr", "init.cpp"}));
}

// A collection whose copies all fail (no sensor folder can take its images) rewrites the list
// with what it really copied: nothing.
TEST_F(SrcBuildRelease, TheListNamesOnlyTheSensorsReallyCollected) {
    for (const char* n : {"11", "12", "13"})
        writeBytes(t / "work/83_F" / n / "cmp", "a file where a folder goes");
    w->cballvnum->setChecked(true);
    w->cbrv->setChecked(true);
    w->btgetbin->click();
    EXPECT_EQ(w->Res_All, 1);
    EXPECT_TRUE(logged("!!!ОШИБКА: обработано 0 из 3")) << logText();
    EXPECT_EQ(vnZn(), (std::vector<std::string>{"83_F <date>", "Заказчик: ", "Счёт № 77", "Количество: 0;"}));
}

// What a copy killed between its write and its rename left beside a file (the writer's temporary,
// named after the file and the writer's process) is no file of the folder: it never reaches a
// release, whether the collection copies the sensor's folder or the release copy does, and the
// next copy of that file, or of the folder, removes it once its writer is gone. A temporary whose
// writer still runs is left to it.
TEST_F(SrcBuildRelease, ATemporaryACutCopyLeftNeverReachesARelease) {
    const std::string gone = std::to_string(2147483000), running = "1";
    const fs::path c13 = t / "work/83_F/13/cmp", r13 = t / "rab/83_F/4865_v13";
    fs::create_directories(c13 / "fot");
    fs::create_directories(r13);
    const fs::path cutImage = c13 / (".4865_v13.ldr.tmp" + gone + "_3");
    const fs::path cutOther = c13 / "fot" / (".notes.txt.tmp" + gone + "_0");
    const fs::path writing = c13 / (".init.cpp.tmp" + running + "_7");
    const fs::path inRelease = r13 / (".4865_v13.bin.tmp" + gone + "_1");
    for (const fs::path& p : {cutImage, cutOther, writing, inRelease}) writeBytes(p, "cut sho");
    // Files that only look like temporaries are files like any other.
    writeBytes(c13 / ".tmp12_3", "kept");
    writeBytes(c13 / "a.tmp12_x", "kept");
    auto temporariesIn = [](const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (srcbuild::isWriterTemporary(e.path().filename().string()))
                found.push_back(fs::relative(e.path(), folder).string());
        std::sort(found.begin(), found.end());
        return found;
    };
    w->cballvnum->setChecked(true);
    w->cbrv->setChecked(true);
    w->btgetbin->click();
    EXPECT_EQ(w->Res_All, 0) << logText();
    EXPECT_TRUE(logged("Copy > " + r13.string() + " OK"));
    EXPECT_EQ(readBytes(r13 / "4865_v13.ldr"), readBytes(t / "vdsp/13/HARD2RLS/KAV_21489.ldr"));
    EXPECT_TRUE(temporariesIn(r13).empty()) << testing::PrintToString(temporariesIn(r13));
    EXPECT_EQ(temporariesIn(c13), std::vector<std::string>{writing.filename().string()});
    EXPECT_EQ(readBytes(r13 / ".tmp12_3"), "kept");
    EXPECT_EQ(readBytes(r13 / "a.tmp12_x"), "kept");
    // The release copy, from a folder that again holds one of each.
    writeBytes(cutImage, "cut sho");
    w->mlog->clear();
    w->btrvs->click();
    EXPECT_TRUE(logged("Copy > " + r13.string() + " OK")) << logText();
    EXPECT_TRUE(temporariesIn(r13).empty()) << testing::PrintToString(temporariesIn(r13));
    EXPECT_EQ(temporariesIn(c13), std::vector<std::string>{writing.filename().string()});
    EXPECT_EQ(readBytes(r13 / "4865_v13.ldr"), readBytes(t / "vdsp/13/HARD2RLS/KAV_21489.ldr"));
}

TEST(WriterTemporaries, NamesOfTheCrashSafeWritersTemporaries) {
    const std::pair<const char*, bool> cases[] = {
        {".5007_v7.ldr.tmp4242_17", true},
        {".a.tmp1_0", true},
        {".init.cpp.tmp12_3", true},
        {"5007_v7.ldr", false},
        {".tmp12_3", false},
        {"a.tmp12_3", false},
        {".a.tmp12_", false},
        {".a.tmp_3", false},
        {".a.tmp12_3x", false},
        {".a.tmp0_3", false},
        {".a.tmpx12_3", false},
    };
    for (const auto& [name, temporary] : cases)
        EXPECT_EQ(srcbuild::isWriterTemporary(name), temporary) << name;
}

TEST_F(SrcBuildRelease, ReleaseIsMadeAnewAndRefusesARootThatIsNoAbsoluteFolder) {
    fs::create_directories(t / "rab/83_F/999_v5");
    writeBytes(t / "keep.txt", "keep");
    for (const std::string& root : {std::string(), std::string("rel")}) {
        w->mlog->clear();
        w->dirrab->setText(QString::fromStdString(root));
        w->btrvs->click();
        EXPECT_EQ(w->Res_All, 1) << root;
        EXPECT_TRUE(logged("Could not create: ")) << root;
    }
    EXPECT_EQ(readBytes(t / "keep.txt"), "keep");
    w->dirrab->setText(QString::fromStdString((t / "rab").string()));
    w->cballvnum->setChecked(true);
    w->cbrv->setChecked(false);
    w->btgetbin->click();
    w->mlog->clear();
    w->btrvs->click();
    EXPECT_EQ(w->Res_All, 1) << "12 has no ZNum";
    EXPECT_TRUE(logged("No ZNUM for VN12"));
    EXPECT_FALSE(fs::exists(t / "rab/83_F/999_v5")) << "a sensor no longer in the batch leaves the release";
    EXPECT_EQ(readBytes(t / "rab/83_F/4865_v13/4865_v13.bin"), "bin 13");
    EXPECT_TRUE(logged("!!!ОШИБКА: обработано 2 из 3"));
    EXPECT_EQ(vnZn(), (std::vector<std::string>{"83_F <date>", "Заказчик: ", "Счёт № 77", "Количество: 2;",
                                                "ZN 4863 : VN 11;", "ZN 4865 : VN 13;"}));
}

}  // namespace
