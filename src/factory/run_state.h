// The run state of a factory run: what the operator chose for it, where it stands, and what its
// steps found. One value holds it all, so a new run or a test starts from one reset.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "factory/ampl_record.h"

// Members of the operation set besides the position (0..7).
enum ManOp : int {
    opAmp = 8,
    opFot,
    opL0,
    opRange1,
    opRange2,
    opNorm,
    opCMP,
    opTest,
    opF0sl,
    opSvn,
    opIncl,
    opTok,
    opZn,
    opGloop,
    opWFZ,
    opRFZ,
    opDFZ,
    opBTName,
    opRtc,
    opClimat130,
    opRep,
    opGetGlp,
    opMram,
    opCrc,
    opFsk1,
    opFzn,
    opDdr,
    opRepL0
};
using ManOps = std::bitset<256>;

namespace factory {

struct RunState {
    // What the run is to do, and on which unit.
    ManOps man_ops;
    std::string man_dir, man_pos;
    std::uint16_t man_vnum = 0, man_vnpref = 0;
    int man_tip = -1, man_tipword = 0;
    std::array<std::array<bool, 5>, 4> man_ur{};  // [U][R]
    float man_dist = -1.0f, man_lrep = 0.0f;
    std::uint16_t man_n0mb1 = 0, man_n0mb2 = 0, man_n01 = 0, man_n02 = 0, man_nmax1 = 0, man_nmax2 = 0,
                  man_numfot = 0, man_tol = 100;
    bool man_fast = false, man_glp1f0 = false;
    // Where the run stands.
    bool man_busy = false, man_stop = false, man_rerun = false, man_devraised = false, man_vnumdrop = false,
         man_fskbusy = false, man_tlbusy = false;
    bool man_climattimeout = false;
    std::string man_repfile;
    std::vector<int> man_amperr;
    // The FSK test: reads wanted, reads done, errors.
    int man_fskn = 50;
    int man_fskcnt = 0, man_fskerr = 0;
    // The amplitude and zero-level calibration: the table of a unit and what each REG was given.
    TAmplTable man_ampltab{};
    std::array<double, 5> man_f0reg{};            // [R]
    std::array<std::uint16_t, 5> man_devreg{};    // [R]
    std::array<std::uint16_t, 5> man_zldefreg{};  // [R]
    std::array<std::int32_t, 5> man_zl0reg{};     // [R]
    std::uint16_t man_sse = 0;
    int man_tlspin = 0;
    // The unit's amplitude and zero-level result, zeroed at the start of each capture or
    // calibration; the live zero-level readout shows its ZL0 afterwards.
    TAmplRecord AmplRecord;

    // Back to the state of a program just started.
    void reset() { *this = RunState{}; }
};

}  // namespace factory

// The production unit's run state.
extern factory::RunState manRun;
