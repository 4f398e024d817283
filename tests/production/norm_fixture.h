// A production window over a work tree of its own: captured snapshots and amplitude files written
// as the capture steps leave them, and readers of what the post-processing wrote.
#pragma once

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "common/temp_dir.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "production/window_fixture.h"

namespace prodtest {

namespace fs = std::filesystem;

// An averaged extended-spectrum snapshot of firmware `verBP` as the capture writes it.
inline void writeSnapshot(const fs::path& dir, int index, const std::string& comment, int akor = 50000,
                          int verBP = 350) {
    fs::create_directories(dir);
    TFotFile fot;
    fot.SetPath(dir.string());
    fot.NVer = 8.981;
    fot.VerBP = static_cast<std::uint16_t>(verBP);
    fot.reg = 9;
    fot.nk = 5;
    fot.perNum = 128;
    fot.comment = comment;
    fot.mash_mbuf = 1;
    fot.sp_lenzag = 13;
    fot.AKor = akor;
    for (int i = 0; i < 214; ++i) fot.GrData[i] = (i * 7) % 300;
    fot.SetGr_Len(214);
    fot.PackSp();
    ASSERT_EQ(fot.WriteToFile(index), 0) << dir;
}

// An amplitude file with the given (REG, gain step, amplitude) cells, laid out as the calibration
// writes it.
inline void writeAmpl(const fs::path& file, const std::vector<std::tuple<int, int, int>>& cells) {
    std::vector<std::string> lines{"12.12.2026 10:00:00", "VNum=12; Leica=  1000.0; SSE=0; KU=2.50",
                                   "ZL0 =   500; (reg = 3; usil = 1; dl = 0.0)", std::string(52, '=')};
    for (int r = 1; r <= 4; ++r) {
        bool head = false;
        for (const auto& [cr, u, amp] : cells) {
            if (cr != r) continue;
            if (!head) {
                lines.push_back(
                    platform::Format("REG = %d; F0 = 24.0; Dev = 960; zl00 =   500; lz = 0;***********", r));
                head = true;
            }
            lines.push_back(
                platform::Format("  Usil = %d; Amp = %5d; dA =  1%%; L =  1000.0; dL = 0.1;", u, amp));
        }
    }
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(platform::writeTextLines(file, lines));
}

struct Snap {
    int loaded = -1;  // LoadFromFile's result
    std::int32_t akor = 0;
    double kusil = 0;
    std::string comment;
};

inline Snap readSnapshot(const fs::path& file) {
    TFotFile fot;
    Snap s;
    s.loaded = fot.LoadFromFile(file.string());
    s.akor = fot.AKor;
    s.kusil = fot.KUsil;
    s.comment = fot.comment;
    return s;
}

class NormTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        work = tmp.path() / "work";
        exe = tmp.path() / "exe";
        fs::create_directories(work);
        fs::create_directories(exe);
        platform::setExecutableDirForTesting(exe);
        setCurrentDevice(350, 0, 0);
        regmap_init(350, 0, 0);
        savedFot = fot_file;
        fot_file = &fot;
        manRun.man_dir = work.string();
        manRun.man_pos = "okno";
        manRun.man_fast = false;
        manRun.man_ops.reset();
        dec_sep = '.';
    }
    void TearDown() override {
        dec_sep = '.';  // a test that sets the comma leaves the next test the program's default
        fot_file = savedFot;
        platform::setExecutableDirForTesting({});
        regmap::resetToProgramStart();
        setCurrentDevice(0, 0, 0);
        WindowTest::TearDown();
    }
    // The window's model and unit as a run reads them.
    void choose(int code, std::uint16_t vnum, double ku = 2.5) {
        w->cbDevType->setCurrentIndex(getdevindexbycode(code));
        manRun.man_tip = code;
        manRun.man_vnum = vnum;
        w->ku = ku;
        w->Fill_cbVnum();
    }
    fs::path unit(int code, int vnum) const { return work / getdevname(code) / std::to_string(vnum); }
    fs::path normalised() const { return work / "Нормированные"; }
    std::vector<std::string> normLog() const {
        std::vector<std::string> lines;
        platform::readTextLines(exe / "norm_log.txt", lines);
        return lines;
    }

    testutil::TempDir tmp{"kav-norm"};
    fs::path work, exe;
    TFotFile fot;
    TFotFile* savedFot = nullptr;
};

}  // namespace prodtest
