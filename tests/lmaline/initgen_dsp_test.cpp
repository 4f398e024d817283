// The DSP parameter listing on snapshot files, headless: the editor's values handed over as
// DspInput, the listing and the init file compared with files written by hand.
#include "lmaline/initgen_dsp.h"

#include <map>

#include "initgen_fixture.h"
#include "link/devtypes.h"
#include "monitor/fot_file.h"
#include "platform/paths.h"

namespace initgen_test {
namespace {

class DspTest : public ::testing::Test {
protected:
    void SetUp() override {
        regmap::resetToProgramStart();
        setCurrentDevice(0, 0, 0);  // no sensor connected
        dec_sep = '.';
        oplog = &log_;
        platform::setExecutableDirForTesting(tmp_.path());
        fs::create_directories(tmp_ / "source" / "336");
        fs::copy_file(golden("modbus290.h"), tmp_ / "source" / "modbus290.h");
        fs::copy_file(golden("init_dsp.cpp"), tmp_ / "source" / "336" / "init.cpp");
        for (int i = 0; i < 16; ++i) {
            in_.edres[i] = std::to_string(10 + i);
            in_.prlz_kk01[i] = static_cast<std::uint16_t>(256 + i);
        }
        in_.edresk3 = "310";
        in_.edresk31 = "320";
        in_.prlz_nkr3 = 900;
        in_.cbsrc = "336";
    }
    void TearDown() override {
        platform::setExecutableDirForTesting({});
        oplog = nullptr;
        regmap::resetToProgramStart();
    }

    // A snapshot of firmware `ver`, model `model`, mode word `mode` as ZAP1.FOT, loaded back as the
    // monitor loads it. Block word i is 1000 + i but for the factory number, mode, gain step,
    // model and application.
    void snapshot(int ver, int model, int mode) {
        const fs::path dir = tmp_ / "fot";
        fs::create_directories(dir);
        {
            TFotFile s;
            s.SetPath(dir.string());
            s.NVer = 8.981;
            s.VerBP = static_cast<std::uint16_t>(ver);
            s.SetModel(model);
            s.perNum = 200;
            for (int i = 0; i < 200; ++i) s.per[i] = static_cast<std::uint16_t>(1000 + i);
            s.per[0] = 4321;
            s.per[21] = static_cast<std::uint16_t>(model);  // tip, from firmware 95
            s.per[28] = static_cast<std::uint16_t>(mode);   // reg
            s.per[30] = 3;                                  // usil
            s.per[61] = 2;                                  // soft_conf: SH_SIP
            s.vnum = 1001;                                  // the writer puts the field into the block
            s.SetSig_Len(300);
            ASSERT_EQ(s.WriteToFile(1), 0);
        }
        fot_ = std::make_unique<TFotFile>();
        fot_->SetPath(dir.string());
        fot_->SearchFot();
        ASSERT_EQ(fot_->LoadFromFile((dir / "ZAP1.FOT").string()), 0);
        ASSERT_EQ(fot_->VerBP, ver);
        ASSERT_EQ(fot_->per[1], 1001);
        // The header fields as the view holds them once the snapshot is shown.
        fot_->ndv = fot_->per[0];
        fot_->zl0 = 150;
        fot_->N0 = 60;
    }
    static std::map<std::string_view, int> mapNow() {
        std::map<std::string_view, int> m;
        for (auto name : regmap::names()) m[name] = *regmap::find(name);
        return m;
    }
    fs::path fotDir() const { return tmp_ / "fot"; }

    testutil::TempDir tmp_{"dsp"};
    tlog log_{"", nullptr, nullptr};
    platform::DialogResponder dialogs_;
    DspInput in_;
    std::unique_ptr<TFotFile> fot_;
};

TEST_F(DspTest, Firmware300_InitFileOfMode2ThenTheListing_AndTheMapAsBefore) {
    snapshot(300, 12, 2);
    const auto before = mapNow();

    const DspResult r = writedsp(in_, *fot_);

    EXPECT_TRUE(r.converted);
    EXPECT_EQ(r.initRez, 0);
    EXPECT_EQ(r.prlz_kr3, 310);
    EXPECT_EQ(r.prlz_kr31, 320);
    EXPECT_EQ(testutil::readBytes(fotDir() / "init_R2_U3.cpp"),
              testutil::readBytes(golden("init_R2_U3.cpp")));
    EXPECT_EQ(r.listingPath, (fotDir() / "DSP4321r2u3.txt").string());
    EXPECT_EQ(testutil::readBytes(fotDir() / "DSP4321r2u3.txt"), testutil::readBytes(golden("DSP_v300.txt")));
    EXPECT_TRUE(r.status.empty());
    EXPECT_TRUE(dialogs_.asked().empty()) << "the older header is taken without a question";
    EXPECT_EQ(mapNow(), before);

    writedsp(in_, *fot_);
    EXPECT_EQ(testutil::readBytes(fotDir() / "DSP4321r2u3.txt"), testutil::readBytes(golden("DSP_v300.txt")));
}

TEST_F(DspTest, Firmware90And79_ListingOnlyAsTheGoldenFiles) {
    for (int ver : {90, 79}) {
        snapshot(ver, 12, 2);
        const DspResult r = writedsp(in_, *fot_);
        EXPECT_EQ(r.initRez, -1) << "no init file before firmware 260";
        EXPECT_EQ(testutil::readBytes(fotDir() / "DSP4321r2u3.txt"),
                  testutil::readBytes(golden(ver == 90 ? "DSP_v90.txt" : "DSP_v79.txt")))
            << ver;
        EXPECT_FALSE(fs::exists(fotDir() / "init_R2_U3.cpp"));
    }
}

TEST_F(DspTest, SmArrayBySourceVersion_FromTheSourcesOwnFolder) {
    std::string zeros = "\t\t  sm(";
    for (int j = 0; j < 14; ++j) zeros += "0\t\t,";
    zeros += "0    );//sm2";
    const struct {
        const char* src;
        std::string sm, sox;
    } cases[] = {
        // Not a number, or a source before 260: no values at all.
        {"abc", zeros, "\t\t\tsox(0    ,0    ,0    ,0    );//sox2"},
        {"250", zeros, "\t\t\tsox(0    ,0    ,0    ,0    );//sox2"},
        // Before 288: zl0, N0, kr3, kr31 in entries 7..10.
        {"270",
         "\t\t  "
         "sm(900\t,1100\t,1071\t,1037\t,1036\t,1035\t,1039\t,150\t,60\t\t,310\t,320\t,1070\t,1029\t,3\t\t,"
         "1018 );//sm2",
         "\t\t\tsox(60   ,310  ,900  ,150  );//sox2"},
    };
    snapshot(300, 12, 2);
    for (const auto& c : cases) {
        in_.cbsrc = c.src;
        // Each folder's template says where it comes from.
        const std::string mark = std::string("// from ") + c.src + "\r\n";
        fs::create_directories(tmp_ / "source" / c.src);
        testutil::writeBytes(tmp_ / "source" / c.src / "init.cpp",
                             testutil::readBytes(golden("init_dsp.cpp")) + mark);
        EXPECT_EQ(writedsp(in_, *fot_).initRez, 0) << c.src;
        const std::string init = testutil::readBytes(fotDir() / "init_R2_U3.cpp");
        EXPECT_NE(init.find(c.sm + "\r\n"), std::string::npos) << c.src;
        EXPECT_NE(init.find(c.sox + "\r\n"), std::string::npos) << c.src;
        EXPECT_NE(init.find(mark), std::string::npos) << c.src;
    }
}

// kr3 and kr31 are whole 32-bit integers: the editor gets them back and the listing's mode line
// shows them as typed, never cut to 16 bits; so does the init file's sm line for kr3 (a negative
// entry there keeps the template's number, as every negative sm entry does).
TEST_F(DspTest, Kr3AndKr31StayWhole32BitNumbers) {
    snapshot(300, 12, 2);
    in_.edresk3 = "70000";
    in_.edresk31 = "-5";
    const DspResult r = writedsp(in_, *fot_);
    EXPECT_EQ(r.prlz_kr3, 70000);
    EXPECT_EQ(r.prlz_kr31, -5);
    const std::string listing = testutil::readBytes(fotDir() / "DSP4321r2u3.txt");
    EXPECT_NE(listing.find("\tsm(150,70000,-5,60,"), std::string::npos) << listing.substr(0, 200);
    // Source 336 (from 288 on): kr3 and kr31 in entries 8 and 9 of the sm array.
    const std::string init = testutil::readBytes(fotDir() / "init_R2_U3.cpp");
    const std::size_t sm2 = init.find("//sm2");
    ASSERT_NE(sm2, std::string::npos);
    const std::string line = init.substr(init.rfind('\n', sm2) + 1, sm2 - init.rfind('\n', sm2) - 1);
    EXPECT_NE(line.find(",70000\t,"), std::string::npos) << line;
}

TEST_F(DspTest, ModeWordOutside1To5_NoInitFileButTheListing) {
    for (int mode : {0, 6}) {
        snapshot(300, 12, mode);
        const DspResult r = writedsp(in_, *fot_);
        EXPECT_EQ(r.initRez, -1) << mode;
        EXPECT_EQ(log_.str1().back(), "DSP: reg = " + std::to_string(mode) + ", no init file");
        EXPECT_TRUE(fs::exists(fotDir() / ("DSP4321r" + std::to_string(mode) + "u3.txt"))) << mode;
        for (const auto& e : fs::directory_iterator(fotDir()))
            EXPECT_NE(e.path().filename().string().rfind("init", 0), 0u) << e.path();
        EXPECT_EQ(testutil::readBytes(tmp_ / "source" / "336" / "init.cpp"),
                  testutil::readBytes(golden("init_dsp.cpp")))
            << "the template is never the output";
    }
}

TEST_F(DspTest, Model16Snapshot_TheViewsMapComesBack) {
    fs::copy_file(golden("modbus290.h"), tmp_ / "source" / "modbus340.h");
    snapshot(340, devmodel::k3d, 1);
    const auto before = mapNow();
    ASSERT_EQ(regmap::beam_fault, 3508) << "the 3D sensor's own registers";
    EXPECT_EQ(writedsp(in_, *fot_).initRez, 0);
    EXPECT_TRUE(fs::exists(fotDir() / "init_R1_U3.cpp"));
    EXPECT_EQ(mapNow(), before);
}

TEST_F(DspTest, MonitorLive_FilesBesideTheProgram) {
    snapshot(300, 12, 2);
    in_.monitorOn = true;
    EXPECT_EQ(writedsp(in_, *fot_).listingPath, (tmp_ / "DSP4321r2u3.txt").string());
    EXPECT_TRUE(fs::exists(tmp_ / "init_R2_U3.cpp"));
    EXPECT_FALSE(fs::exists(fotDir() / "DSP4321r2u3.txt"));
}

TEST_F(DspTest, ResultFieldNotAnInteger_StopsBeforeAnyFile) {
    snapshot(300, 12, 2);
    in_.edres[5] = "1,5";
    const DspResult r = writedsp(in_, *fot_);
    EXPECT_FALSE(r.converted);
    ASSERT_EQ(dialogs_.asked().size(), 1u);
    EXPECT_EQ(dialogs_.asked()[0].text, "'1,5' is not a valid integer value");
    EXPECT_FALSE(fs::exists(fotDir() / "init_R2_U3.cpp"));
    EXPECT_FALSE(fs::exists(fotDir() / "DSP4321r2u3.txt"));
}

TEST_F(DspTest, ListingThatCannotBeWritten_IsReported) {
    snapshot(300, 12, 2);
    testutil::writeBytes(tmp_ / "afile", "x");
    fot_->path = (tmp_ / "afile" / "sub").string() + "/";
    const DspResult r = writedsp(in_, *fot_);
    const std::string path = (tmp_ / "afile" / "sub" / "DSP4321r2u3.txt").string();
    EXPECT_EQ(r.status, "Не удалось записать " + path);
    EXPECT_TRUE(r.listingPath.empty());
    EXPECT_EQ(log_.str1().back().rfind(r.status, 0), 0u);
}

}  // namespace
}  // namespace initgen_test
