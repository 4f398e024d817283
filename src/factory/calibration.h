// The calibrations of a sensor on the stand: the current output against the calibration board at
// address 254 (with the board's codes of configs/curcode.txt) and the inclinometer's zero. The
// production window runs them with the defaults; a factory test window with its own options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "factory/man_io.h"
#include "factory/station.h"

namespace factory {

// configs/curcode.txt: the board's codes, false when its line is not valid.
bool parseCurCode(const std::vector<std::string>& lines, int board, std::uint16_t& code4,
                  std::uint16_t& code18);
// A board code in uA through the board's codes (halves up).
int boardCodeToUa(double code, std::uint16_t code4, std::uint16_t code18);
// Connects the link to the board at 254 (and leaves it there) and reads its codes; every failure
// is shown in a message box.
bool ReadCurCode(std::uint16_t& code4, std::uint16_t& code18);
// The output's largest allowed error at either set point, uA.
constexpr int kCurrentLimitUa = 100;
// The measured output at the 4 and 18 mA set points is within the allowed error.
bool currentWithinLimits(int cur4, int cur18, int limitUa = kCurrentLimitUa);

// The memo lines of the current-output calibration, by what failed.
struct CurTexts {
    std::string started = "Снятие токов начато...";
    std::string noSensor = "Не удалось связвться с датчиком";
    // The sensor lost after a board reading.
    std::string sensorLost = "Не удалось связвться с датчиком";
    // The neutral calibration written before the measurement: cur4, cur18, fl_calc_cur, set_current.
    std::string neutralFailed[4] = {"Не удалось записать cur4", "Не удалось записать cur18",
                                    "Не удалось записать в fl_calc_cur (460) = 1",
                                    "Не удалось записать в set_current (488) = 4000"};
    std::string noBoard = "Не удалось связвться со стендом";
    std::string noBoardAtHigh = "Не удалось связаться со стендом";
    std::string firstCodeFailed = "Не удалось считать kod_b (421)";
    std::string deadLoop = "Токовый выход неисправен";
    std::string codeFailed = "Не удалось считать в kod_b (421)";
    std::string highFailed = "Не удалось записать в set_current (488) = 18000";
    // The output could not be given back to the measurement after the calibration.
    std::string releaseFailed = "Не удалось записать в set_current (488) = 0";
    // Given the two currents (a text may show them with %d).
    std::string faulty = "ТОКОВЫЙ ВЫХОД НЕ ИСПРАВЕН";
    std::string cur4Failed = "Ошибка записи cur4", cur18Failed = "Ошибка записи cur18";
    std::string saveFailed = "Ошибка сохранения";
    std::string saved = {};  // nothing when empty
    std::string done = "Done!";
    // The operator stopped the calibration.
    std::string stopped = "Aborted by user.";
};

// The test windows' texts of the calibration.
const CurTexts& testWindowCurTexts();

struct CurOptions {
    // Finds the sensor again after the board was read (and at the start).
    std::function<bool()> identify = nullptr;
    // Board codes read at each set point after the output settled; their mean counts.
    int readings = 10;
    // The folder of cur.txt; empty: the unit folder of the run.
    std::string folder = {};
    CurTexts texts = {};
    // The lines go to the run log (else the memo).
    bool toLog = false;
    // The sensor is found again when the board is lost at the 4 mA point.
    bool identifyWhenBoardLost = false;
    // cur.txt holds what was measured whatever the outcome (empty when nothing was), and "Done!"
    // ends every calibration that got the board's codes; else both only a saved calibration. A
    // folder that cannot be made throws "Coud not create <folder>".
    bool fileAlways = false;
    // Connects the link to the board at 254 and leaves it there (the board on a line of its
    // own); none: the board is searched on the link's port.
    std::function<bool()> board = nullptr;
    // The output's largest allowed error at either set point, uA.
    int limitUa = kCurrentLimitUa;
    // The started line once the sensor answered (else before it is looked for).
    bool startedOnceIdentified = false;
};
struct CurOutcome {
    bool boardCodes = false;  // the board's codes were read: the calibration began
    bool ok = false;          // the new calibration is in the sensor's flash and in cur.txt
    bool stopped = false;     // the operator stopped it: nothing written, cur.txt as it was
};
CurOutcome calibrateCurrent(Station& st, const CurOptions& o);
// The current output's calibration: the board's codes, the output measured at 4 and 18 mA, the
// measured currents written into cur4 and cur18, saved and kept in cur.txt. Its lines go to the
// memo only. True when the new calibration is in the sensor's flash and in cur.txt.
bool GetTok(Station& st, const CurOptions& o);
// The output's neutral calibration at its 4 mA set point: cur4 4000, cur18 18000, with calcCur
// the calculation switch fl_calc_cur 1, then set_current 4000. The index (in that list) of the
// write that failed, -1 when every one was taken.
int neutralOutput(bool calcCur);
// The output follows the measurement again (set_current 0): every step that drives a set current
// gives the loop back when it ends, so that no sensor leaves the bench at a fixed current. True
// when the sensor took the write.
bool outputFollowsMeasurement(int attempts = manio::kAttempts);

// Sets the output's current (uA), into the memo.
void setCurrent(Station& st, std::uint16_t value);

struct InclOptions {
    // The inclinometer's averaging while the zero is taken.
    std::uint16_t averaging = 9000;
    bool logAveraging = true;  // "N_usr = %d;"
    // The wait of current firmware for the averaging to settle.
    int settleMs = 10000;
    // Logged after the averaging; the memo's last line grows a dot per cycle on old firmware.
    std::string waitingText = "Set X0,Y0 ";
    // The folder of incl.txt; empty: the unit folder of the run.
    std::string folder = {};
    // Logged when the save to flash failed (the step fails) or succeeded (nothing when empty).
    std::string saveFailed = "Save failed: the zero is not kept over a restart";
    std::string saved = {};
    // Put after the waiting text once the zero is taken.
    std::string okSuffix = "OK";
    // The station's "Waiting..." indicator around the wait.
    bool showWaiting = false;
    // A folder that cannot be made is a logged failure ("Coud not create <folder>").
    bool folderFailureLogged = false;
    // A folder that cannot be made is raised as that error instead, which ends the step.
    bool folderFailureRaised = false;
    // Called once incl.txt is written and the save tried, before the file's line; the line then
    // follows the save's (else the save's line follows the file's).
    std::function<void()> kept = nullptr;
    // The pause after the save.
    int afterSaveMs = 1000;
    // The wait of current firmware goes in 1 s pauses, and the stop flag ends it (and the
    // calibration) between two.
    bool stoppableSettle = false;
    // The pause between the zero command and the reads of the zero.
    int beforeReadMs = 0;
};
struct InclOutcome {
    bool ok = false;  // incl.txt written and the zero saved
    std::uint16_t x0 = 0, y0 = 0;
};
// The inclinometer's zero: the present inclination taken as the zero, kept in incl.txt and saved
// to flash. Its lines go to the run log.
InclOutcome Setincl(Station& st, const InclOptions& o = {});

}  // namespace factory
