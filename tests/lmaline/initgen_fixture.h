// A firmware source folder for the init.cpp generator: the register header and the template kept
// beside the tests, an output folder, a second one and the hardware description file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tlog.h"
#include "lmaline/initgen.h"
#include "platform/dialogs.h"
#include "platform/textfile.h"

namespace initgen_test {

namespace fs = std::filesystem;

inline fs::path golden(const std::string& name) {
    return fs::path(KAV_INITGEN_GOLDEN) / name;
}

// Lines joined with CR LF after each, as every generated file has them.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

class InitGenTest : public ::testing::Test {
protected:
    void SetUp() override {
        regmap::resetToProgramStart();
        setCurrentDevice(0, 0, 0);
        dec_sep = '.';
        oplog = &log_;
        src_ = tmp_ / "source";
        out_ = tmp_ / "out";
        fs::create_directories(src_ / "330");
        fs::create_directories(out_);
        fs::copy_file(golden("modbus330.h"), src_ / "modbus330.h");
        fs::copy_file(golden("init.cpp"), src_ / "330" / "init.cpp");
        fs::copy_file(golden("fzag.txt"), tmp_ / "fzag.txt");
        per_.assign(200, 0);
        present_.assign(200, 1);
        present_[2] = 0;  // kk01: its value is not given
        per_[0] = 4321;
        per_[1] = 77;     // vnum
        per_[2] = 500;    // kk01
        per_[21] = 12;    // tip: model 12
        per_[23] = 1000;  // nmax
        per_[28] = 2;     // reg
        per_[30] = 3;     // usil
        per_[31] = 12;    // nk0
        per_[61] = 1;     // soft_conf
        per_[132] = 9;    // big_reg, beyond the map's parameter count
        for (int k = 1; k <= 5; ++k) {
            for (int j = 0; j < 15; ++j) sm_[k - 1][j] = j == 3 ? -1 : j * k * 10;
            for (int j = 0; j < 16; ++j) sn_[k - 1][j] = k * 100 + j;
        }
        glp_ = {11, initgen::kGainNotSet, 13, 14, 15, 16, 17, 18};
        keys_ = {{"key_line_here", "  mo.key = 1; // ключ"}, {"", "end of the list"}, {"other", "replaced"}};
    }
    void TearDown() override { oplog = nullptr; }

    // The interactive call of the source generator, every input given.
    WriteInitArgs fullArgs() {
        WriteInitArgs a;
        a.fl_ask = true;
        a.src_sub = "330";
        a.src_dir = src_.string() + "/";
        a.hdr_dir = src_.string() + "/";
        a.out_dir = out_.string();
        a.fzag_name = (tmp_ / "fzag.txt").string();
        a.ver = 330;
        a.per = per_;
        a.present = present_;
        a.per_count = 119;
        for (int k = 0; k < 5; ++k) {
            a.sm[k] = &sm_[k];
            a.sn[k] = &sn_[k];
        }
        a.glp = &glp_;
        a.keylines = &keys_;
        return a;
    }
    // A template of the test's own in source/<sub>/init.cpp.
    void useTemplate(const std::string& sub, const std::vector<std::string>& lines) {
        fs::create_directories(src_ / sub);
        testutil::writeBytes(src_ / sub / "init.cpp", crlf(lines));
    }
    // The golden file with the fzag comment naming this test's file.
    std::string expected(const std::string& name) const {
        std::string g = testutil::readBytes(golden(name));
        const auto at = g.find("@FZAG@");
        if (at != std::string::npos) g.replace(at, 6, (tmp_ / "fzag.txt").string());
        return g;
    }
    std::string outFile(const std::string& name = "init.cpp") const {
        return testutil::readBytes(out_ / name);
    }

    testutil::TempDir tmp_{"initgen"};
    fs::path src_, out_;
    tlog log_{"", nullptr, nullptr};
    platform::DialogResponder dialogs_;
    std::vector<std::uint16_t> per_, present_;
    std::array<initgen::SmArray, 5> sm_{};
    std::array<initgen::SnArray, 5> sn_{};
    initgen::LoopGains glp_{};
    InitKeyLines keys_;
};

}  // namespace initgen_test
