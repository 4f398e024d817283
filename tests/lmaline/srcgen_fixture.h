// Small snapshot files for the source generator's tests, written by the snapshot object itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "factory/ampl.h"
#include "factory/hwconfig.h"
#include "factory/station.h"
#include "link/regmap.h"
#include "monitor/fot_file.h"
#include "platform/textfile.h"

namespace srcgen_test {

constexpr int kVer = 350;
using Fill = std::function<void(TFotFile&)>;

// ZAP<index>.FOT of firmware kVer and the model, gain step u, pil and the comment; fill sets
// further registers (the map is the snapshot's while it runs).
inline void writeZap(const std::filesystem::path& dir, int index, int model, int u, int pil,
                     const std::string& comment, const Fill& fill = {}, int akor = 41000) {
    std::filesystem::create_directories(dir);
    TFotFile s;
    s.SetPath(dir.string());
    s.NVer = 8.981;
    s.VerBP = kVer;
    s.SetModel(model);
    regmap_init(kVer, model, 0);
    s.perNum = 1000;
    s.comment = comment;
    s.AKor = akor;
    s.setParWord(regmap::tip, model);
    s.setParWord(regmap::usil, u);
    s.setParWord(regmap::pil, pil);
    if (fill) fill(s);
    s.SetSig_Len(300);
    ASSERT_EQ(s.WriteToFile(index), 0);
}

constexpr int k57HF = 13;

// A text file of these lines, its folder made.
inline void put(const std::filesystem::path& p, const std::vector<std::string>& lines) {
    std::filesystem::create_directories(p.parent_path());
    ASSERT_TRUE(platform::writeTextLines(p, lines));
}

// A 57_HF sensor folder under work with every result file production leaves (the ZNUM line given)
// and the five snapshots.
inline void fullSensor(const std::filesystem::path& work, int vn, int znum) {
    const std::filesystem::path dir = work / "57_HF" / std::to_string(vn);
    put(dir / "cur.txt", {"3995", "18 012"});
    put(dir / "incl.txt", {"32000", "31000"});
    put(dir / "rtc.txt", {"RTC OK"});
    put(dir / "fzag.txt", fzagTxtLines(nowText(), static_cast<std::uint16_t>(vn), "HW_A"));
    TAmplRecord rec;
    rec.Zl0.ZL0 = 350;
    put(dir / "ko6/ampl.txt", amplFileLines(rec, nowText(), '.'));
    put(dir / "cmp/znum.txt", {nowText() + " > ZNUM = " + std::to_string(znum) + ";"});
    const int pairs[][2] = {{0, 0}, {0, 1}, {0, 2}, {2, 2}, {2, 3}};
    int n = 1;
    for (const auto& p : pairs) {
        const std::string key =
            "okno_U" + std::to_string(p[0]) + "_R" + std::to_string(p[1] + 1) + "; DodURO";
        writeZap(dir / "cmp", n++, k57HF, p[0], p[1], "ko6 " + key);
    }
    regmap::resetToProgramStart();
}

}  // namespace srcgen_test
