// The signal-test kit of the factory test windows: the stability measurement of one measuring
// mode with its averaged snapshot, the checks on that snapshot, the zero level L0 from a snapshot
// against the model's default, the averaged amplitude, the restore of the test settings, the old
// snapshots' deletion and the mode report. Every window runs the same steps on its station; what
// its copy does differently is a row of SignalKit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "factory/station.h"

namespace factory {

// One measuring mode's results: fl_rez after the stability measurement (1 = stable), the status
// line (0 = no error) and the mode's word of the sensor's test result block (0 = passed).
struct ModeResult {
    std::uint16_t rez = 0, stln = 0, rtest = 0;
};

// The result codes of the signal test and its steps.
enum SignalCode : int {
    sigPassed = 0,
    sigCommError = 1,
    sigPllError = 2,
    sigTimeOut = 3,  // the stability wait timed out, or STOP
    sigUnstable = 4,
    sigNoDistance = 10,  // setl0: no snapshot distance
    sigL0OutOfLimit = 11,
    sigWrongReg = 13,  // also: one mode tried too often
    sigNoMinAmpLine = 14,
    sigNoFolder = 1000,
};

// A window's signal test between its steps: what the window gives it and what the steps found.
// The window keeps one and resets it with its run state.
struct SignalRun {
    // The window's.
    std::string cmpdir;  // where the snapshots and the mode report go
    std::uint16_t sens_tip = 0;
    double dist_l = 0;  // distance to the target, mm
    double kn = 0;      // KNorm
    // STOP sets both; the stability wait's time-out sets fl_abort.
    bool fl_abort = false, fl_break = false;

    // The steps'.
    std::uint16_t cur_reg = 0;            // the measuring mode being measured, 1..5
    std::array<ModeResult, 11> modrez{};  // [1..10]; 1..5 are the modes REG 1..5
    std::string stln_text;                // the last mode's status text
    std::uint16_t l0 = 0;                 // 0xFFFF rejected, 0 not found
    int l0raw = 0, dl0 = 0;               // L0 before the limit; the default minus L0
    std::uint16_t snapdist = 0;           // the L0 snapshot's distance, 0.1 mm; 0 none
    std::uint16_t sv_n0noise = 0, sv_nmns = 0, sv_nks2 = 0, sv_fdpf0 = 0;  // 0: not saved
    std::uint16_t sv_ffe = 0;                                              // the first-echo flag as it was
    int rez_code = 0;                                                      // the report's result code
    std::vector<std::uint16_t> zldef;  // the expected zero level by model code

    void clearModes() { modrez = {}; }
};

inline constexpr std::uint16_t kL0Rejected = 0xFFFF;

// How one window's copy of the kit differs from the 3D window's.
struct SignalKit {
    const char* window;
    // readzldef: the table by model code, and how many lines of configs/zldef.txt replace it.
    std::vector<std::uint16_t> zldefDefaults;
    int zldefLines;
    // delfots: only both bounds 0 delete every snapshot (else any equal pair does).
    bool deleteAllOnlyWhenBothZero = false;
    // measmode: the stability wait's bound; sse := 2 after the re-arm; the mode's status
    // appended to the status text (else it replaces it).
    int stabilityTimeoutMs = 60000;
    bool sseAfterRearm = false;
    bool appendStatusText = false;
    // getfot: the model whose KUsil is four times KNorm when its snapshot has no SSE (-1 none);
    // the snapshot's REG and minimum-amplitude line checked; the comment prefix put before the
    // comment the capture left (else the one before it); the comment cleared once filed.
    int kUsilTimesFourModel = 16;
    bool checkShot = true;
    bool commentFromCapture = false;
    bool clearCommentAfterShot = true;
    // setl0: the distance difference rounded to the nearest 0.1 mm; L0 kept to its low 16 bits
    // (else a negative one is 0); an L0 not set reads 0 (else kL0Rejected).
    bool roundDistance = false;
    bool l0Wraps = false;
    bool l0UnsetIsZero = false;
    // restorepar: sse := 2 before the saved settings; nks2 put back as it was read, 0 included
    // (else, as the other saved settings, only a value that is not 0).
    bool sseFirst = false;
    bool nks2Always = false;
    // repfinish: the code-0 text; the first mode reported without the full check.
    const char* allModesText = "ALL MODES SUCCESSFULL;";
    int firstModeWithoutFullcheck = 1;
    // repfinish: the line of a mode whose test word is not 0 (mode, word).
    const char* modeTestError = "Reg%d ERROR rez_test = #%d; ";
    // addrep: the report's name, <name>.txt and <name><n>.txt.
    const char* reportName = "report_man";
    // getamp5: the amplitude register (amp_a instead of amp_sig), the pause after each read,
    // and the sum of the five reads each divided by 5 and rounded (else the rounded mean).
    bool ampFromAmpA = false;
    int ampPauseMs = 150;
    bool ampSumOfFifths = false;
    // takeAkr: Akr is the amplitude over this, rounded half up (else to the nearest, halves to even).
    int akrDivisor = 3;
    bool akrHalfUp = false;
    // restorepar: the fixed N0 and NMax; the restart judged by the sensor's restart count.
    std::uint16_t restoreN0 = 3, restoreNmax = 500;
    bool restartByCount = false;
};

// The members: the 3D window (and models 7, 8, 10), its 3D-channel copy, the model-34 window,
// the two-wire window and the single-sensor window.
const SignalKit& kitMan3d();
const SignalKit& kitMan3dch();
const SignalKit& kitMan83fch();
const SignalKit& kitMan2w();
const SignalKit& kitManCh();

// Fills run.zldef with the row's defaults, then from configs/zldef.txt (one integer a line; a
// line that is no number gives 0; lines past the row's count are ignored).
void readzldef(Station& st, SignalRun& run, const SignalKit& kit);
// The model's default zero level (0 for a model zldef.txt does not name).
std::uint16_t zldefOf(const SignalRun& run);
// A request failed: "communication error" logged, result 1.
int commError(Station& st);
// A register written and its line logged (none when empty); false when the write failed.
bool putLogged(Station& st, int reg, std::uint16_t v, const std::string& line);
// putLogged while the run goes on: once STOP came nothing is written, and false. The openings'
// chains of settings are made of these, so that a STOP between two writes sets nothing more.
bool putRunning(Station& st, int reg, std::uint16_t v, const std::string& line);

// Deletes snapshot files (*.fot in any case) of folder: every one when the bounds are equal (or,
// for the rows that say so, both 0), else ZAP<n>.FOT with first <= n <= last. False when a delete
// failed or the folder holds no snapshot file.
bool delfots(const std::string& folder, std::uint16_t first, std::uint16_t last, const SignalKit& kit);

// Captures and checks one averaged-spectrum snapshot (number nfot; 0 the next free one): 0, 1 when
// nothing could be captured or filed, 2 PLL error, 13 wrong REG, 14 no minimum-amplitude line.
int getfot(Station& st, SignalRun& run, const SignalKit& kit, int nfot);

// The stability measurement of run.cur_reg and its snapshot nfot: 0, or a result code; the test
// that called it puts its settings back.
int measmode(Station& st, SignalRun& run, const SignalKit& kit, int nfot);

// The zero level from run.snapdist against the model's default: 0 written, 1 communication
// error, 10 no distance, 11 out of limit. Its outcome reaches the report through l0 and dl0.
inline constexpr int kL0Limit = 200;
int setl0(Station& st, SignalRun& run, const SignalKit& kit);

// Between the signal test's series: n0_mbuf back to 0, the five modes' words of the sensor's test
// result block into run.modrez, and the command that takes the line from the series. False when a
// request failed.
bool takeModeTests(SignalRun& run);

// The averaged echo amplitude of five reads; false when a read failed or the run was stopped (the
// stop is looked at before each read: once it came, nothing more is read).
bool getamp5(Station& st, const SignalKit& kit, std::uint16_t& amp);

// Writes the test settings back, fixes N0, NMax, n0_mbuf and the first-echo flag, saves the block
// to flash and restarts the sensor.
void restorepar(Station& st, SignalRun& run, const SignalKit& kit);

// Appends a line to the mode report (n = 0) or to report <n> in run.cmpdir; nothing while there
// is no folder. Throws "Coud not create <folder>" when the folder cannot be made.
void addrep(Station& st, const SignalRun& run, const SignalKit& kit, const std::string& line, int n);

// A summary block being made: it begins with the finish line; each line added is logged too.
class SummaryBlock {
public:
    explicit SummaryBlock(Station& st);
    void add(const std::string& line);
    std::vector<std::string> lines;

private:
    Station& st_;
};

// The mode report's summary block; sets run.rez_code.
void repfinish(Station& st, SignalRun& run, const SignalKit& kit, int code, bool fullcheck);

}  // namespace factory
