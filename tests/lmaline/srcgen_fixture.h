// Small snapshot files for the source generator's tests, written by the snapshot object itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "link/regmap.h"
#include "monitor/fot_file.h"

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

}  // namespace srcgen_test
