// The two-wire window's calibrations and sensor files, on the sensor behind the modem and the
// calibration board on the RS-485 line: the current output's calibration, the SD card test, and
// the sensor's CNF setup file with its rebuild from the kept snapshots.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "factory/calibration.h"
#include "factory/inclin_zero.h"
#include "factory/man2w_link.h"
#include "factory/station.h"

class TFotFile;

namespace factory {

// The current output

// The two-wire output's largest allowed error at either set point, uA: its loop supplies the
// sensor, so a wider error is left to the calibration.
constexpr int kTwoWireCurrentLimitUa = 1000;
// The texts of the two-wire calibration.
extern const CurTexts kCurTexts2w;
// The calibration: the board's codes read on the RS-485 port, the output measured at 4 and 18 mA
// with the sensor reached through the modem; cur.txt in sensdir (without lines when nothing was
// measured) and the report line. Without a board answering, it ends before anything is written.
// True when the new constants were written and saved.
bool curcal2w(TwoWireBench& b, const std::string& sensdir, const ReportLine& report);

// The SD card

// What the SD test adds to the result code: a card that failed, a firmware without the test.
constexpr int kSdFailedCode = 11001, kSdMissingCode = 11000;
// The SD card test into sensdir/sd.txt; rez_code grows as the outcome says. False when the sensor
// did not take the command (nothing added then).
bool sdtest2w(Station& st, const std::string& sensdir, int& rez_code);

// The CNF setup file

// The line of register reg with its value in place of the first line that names the register,
// or appended when none does.
void putCnfValue(std::vector<std::string>& lines, int reg, int value);
// Every save line out, and one save line last.
void saveLast(std::vector<std::string>& lines);
// The registers a CNF write takes: block the minimum-amplitude line (kk01 .. kk01 + 15, kr3,
// kr3_1, n_kr3), zl0line the zero level zl0. Empty when the register map is not set up.
std::vector<int> cnfRegisters(bool block, bool zl0line);
// <sensdir>/vn<vn>.cnf with the snapshot's values of the chosen registers, and "sbp" last.
bool makecnf(Station& st, const TFotFile& fot, const std::string& sensdir, std::uint16_t vn, bool block,
             bool zl0line);
// Each unit folder <workdir>/83_2f/<N> with a kept snapshot ZAP3.FOT gets its CNF file's
// minimum-amplitude line from it. The unit taken last (its folders), or none.
struct CnfUnit {
    std::uint16_t sens_tip = 0, sens_vn = 0;
    std::string sensdir, cmpdir;
};
CnfUnit FotCnf(Station& st, TFotFile& fot, const std::string& workdir);

}  // namespace factory
