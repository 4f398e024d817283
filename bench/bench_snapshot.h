// The snapshot the benchmarks write: an extended spectrum of firmware 350 with a fixed echo,
// packed as a recorder packs it.
#pragma once

#include <string>

#include "monitor/fot_file.h"

inline void fillBenchSnapshot(TFotFile& fot, const std::string& comment) {
    fot.NVer = 8.981;
    fot.VerBP = 350;
    fot.reg = 9;
    fot.nk = 5;
    fot.perNum = 128;
    fot.comment = comment;
    fot.mash_mbuf = 1;
    fot.sp_lenzag = 13;
    for (int i = 0; i < 214; ++i) fot.GrData[i] = (i * 7) % 300;
    fot.SetGr_Len(214);
    fot.PackSp();
}
