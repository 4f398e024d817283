/*
 * Runs the Signals test. readModeLines turns a mode file's lines into per-mode receiver settings
 * and knorm. testSignal writes line mode and then, for each mode with a receiver set, calls
 * getzap, which writes that mode's registers, sends the capture and the averaging commands, and
 * hands a text to savezap to file the snapshot and judge amplitude and tracking into result bits.
 * savezap stores each amplitude back into the modes, and relamp compares them afterwards. A stop
 * is checked before each step, and kNotCaptured carries it back up so the loop ends without a
 * verdict.
 */
#include "factory/board_kit_signal.h"

#include <cmath>
#include <filesystem>
#include <sstream>

#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"

namespace fs = std::filesystem;

namespace factory {

namespace {
// A file may have at most 13 lines. The message counts modes as lines minus one, so a 14-line file
// is reported as 13 modes.
constexpr std::size_t kMaxModeLines = 13;
// Marks a knorm that would not parse. readModeLines also treats a parsed value equal to it as an
// error.
constexpr double kNoKnorm = 10000;
// kWaitMs is the pause between settings and between averaging polls. kPolls caps the polls, and
// reaching it counts as a timeout.
constexpr int kWaitMs = 300, kPolls = 100;
constexpr int kRegisterFailure = 2;
constexpr int kCoefficients = 16;
constexpr std::uint16_t kCapture = sensorcmd::kCaptureFirstEcho, kAveraged = sensorcmd::kStartAveraging;
constexpr std::uint16_t kTimeout = 2, kNoSled = 3;
// Set in testSignal's result when relamp fails. It sits above the per-mode bits, which reach at
// most bit 28 (m + 16 with m up to 12).
constexpr int kRatioBit = 30;
constexpr double kRatioTolerance = 1.2;
constexpr std::uint16_t kWorkingN0 = 3, kWorkingNmax = 319;
constexpr std::uint16_t kLineN0 = 6, kLineNmax = 16, kLineFrames = 10, kLineDistance = 1430, kLineMode = 2;

// Reads only the second character, so "R12" gives 1. "R" or "Rx" gives -1, the same as an absent
// setting.
int digitAfter(const std::string& token) {
    if (token.size() < 2 || token[1] < '0' || token[1] > '9') return -1;
    return token[1] - '0';
}

// For example, "min250" with skip 3 gives 250. Anything that is not an integer gives -1.
int integerAfter(const std::string& token, std::size_t skip) {
    return platform::StrToIntDef(token.substr(skip), -1);
}

// Writes the registers in the order listed and gives false at the first refused write, or on a
// stop before any write. knorm goes out scaled by ten and rounded: 1.26 becomes trunc(13.1) = 13.
bool setlinemode(Station& st, double knorm) {
    if (st.stopped()) return false;
    const std::pair<int, std::uint16_t> writes[] = {
        {regmap::N0_w, kLineN0},
        {regmap::nmax_w, kLineNmax},
        {regmap::fl_control_status, 1},
        {regmap::num_fot, kLineFrames},
        {regmap::l_approx, kLineDistance},
        {regmap::fl_line_mode, kLineMode},
        {regmap::knorm, static_cast<std::uint16_t>(std::trunc(knorm * 10 + 0.5))}};
    for (const auto& [reg, value] : writes)
        if (!writeRegister(reg, value, manio::kMapped)) return false;
    return true;
}

// A mode the stop kept from its capture: it has no result of its own and no amplitude to show.
constexpr int kNotCaptured = -1;

// How a mode's chain ends when a write or a read did not go through: a stop that came meanwhile
// is no failure of the board.
int ended(const Station& st) {
    return st.stopped() ? kNotCaptured : kRegisterFailure;
}

// One capture filed and judged: its mode's result bits. A stop before the echo is in, or while it
// is read, files nothing.
int savezap(SignalBench& b, int m, const std::string& text) {
    Station& st = b.st;
    if (st.stopped()) return kNotCaptured;
    TFotFile* f = st.monitor().snapshot();
    std::vector<std::string> dirs = {b.folders.dsp};
    if (b.kit[1].PN > 0) dirs.push_back(b.folders.mwv);
    // Before the new files overwrite them, the existing ZAPn.FOT files of every target folder are
    // handed to KeptFiles. Mode 0 is ZAP1.FOT.
    if (b.replaced)
        for (const std::string& d : dirs)
            b.replaced->keep(fs::path(d) / ("ZAP" + std::to_string(m + 1) + ".FOT"));
    fl_fotpar = true;
    // A capture that did not come is a failure of the mode, and no file.
    if (!f) return kRegisterFailure;
    f->SetPath(b.folders.dsp);
    // takeShot files under number m + 1. Dropped means a stop came, and it is reported as
    // kNotCaptured so the caller stops without counting a failure.
    switch (st.takeShot(m + 1)) {
        case Station::Shot::Dropped:
            return kNotCaptured;
        case Station::Shot::Failed:
            return kRegisterFailure;
        case Station::Shot::Filed:
            break;
    }
    SignalMode& mode = b.modes.m[static_cast<std::size_t>(m)];
    f->comment = text;
    f->KUsil = b.modes.knorm;
    f->AKor = f->amp;
    if (m > 0) f->FIndex = m;
    // A write that fails in one folder is only logged, and the other folders are still written.
    for (const std::string& d : dirs) {
        f->SetPath(d);
        if (f->WriteToFile(m + 1) != 0) st.log("Write File ERR");
    }
    // testSignal's summary line and relamp read the amplitude and tracking count from the mode,
    // not from the snapshot.
    mode.amp = f->amp;
    mode.sled = f->sled;
    f->comment.clear();
    const std::string h = platform::Format("  ZAP%d/R%d/P%d/U%d", m + 1, mode.R, mode.P, mode.U);
    std::string line;
    int result = 0;
    // Bit m + 16 flags amplitude and bit m + 3 flags tracking, and a timeout sets both. For mode 2
    // that gives (1 << 18) + (1 << 5) = 262176.
    if (text.find("Timeout") != std::string::npos) {
        line = h + " : Timeout error;";
        result = (1 << (m + 16)) + (1 << (m + 3));
    } else {
        // The window is inclusive: an amplitude equal to min or max passes.
        const bool ampError = mode.amp < mode.min || mode.amp > mode.max;
        if (ampError) {
            line = h + " : Amp error;";
            result = 1 << (m + 16);
        }
        // The "SLED" text comes from getzap's "No SLED" on a result of 3. A tracking count of 1 or
        // more fails the mode the same way.
        if (mode.sled >= 1 || text.find("SLED") != std::string::npos) {
            result += 1 << (m + 3);
            if (ampError)
                line += " ФАПЧ Error";
            else
                line = platform::Format("  ZAP%d/R%d/0P%d/U%d : ФАПЧ Error", m + 1, mode.R, mode.P, mode.U);
        }
    }
    if (!line.empty()) st.log(line);
    return result;
}

// One mode set, captured and judged. Every setting and both capture commands look at the stop
// before they go out: a stop between them sets and captures nothing more (kNotCaptured).
int getzap(SignalBench& b, int m) {
    Station& st = b.st;
    std::vector<std::string> dirs = {b.folders.dsp};
    if (b.kit[1].PN > 0) dirs.push_back(b.folders.mwv);
    // Every target folder is made before any register is touched. One that cannot be made ends the
    // mode as a failure, with nothing written to the board.
    for (const std::string& d : dirs) {
        std::error_code ec;
        fs::create_directories(d, ec);
        if (!fs::is_directory(d, ec)) {
            if (b.folderFailed) b.folderFailed(d);
            return kRegisterFailure;
        }
    }
    const SignalMode& mode = b.modes.m[static_cast<std::size_t>(m)];
    // A setting the mode lacks (below 0) ends it as a refused write does.
    const auto put = [&st](int reg, int value) {
        return !st.stopped() && value >= 0 &&
               writeRegister(reg, static_cast<std::uint16_t>(value), manio::kMapped);
    };
    // The order is: clear the end flag, wait, write the receiver, wait, write P and U, then write
    // dev with a wait.
    if (!put(regmap::fl_stop, 0)) return ended(st);
    st.pause(kWaitMs);
    if (!put(regmap::reg_w, mode.R)) return ended(st);
    st.pause(kWaitMs);
    if (mode.P < 0 || mode.U < 0 || !put(regmap::pil, mode.P) || !put(regmap::usil, mode.U)) return ended(st);
    // dev is written only when the mode file gave a positive value. Otherwise the register keeps
    // whatever it held.
    if (mode.dev > 0) {
        if (!put(regmap::dev_alt, mode.dev)) return ended(st);
        st.pause(kWaitMs);
    }
    // The sixteen coefficient registers from kk01 are zeroed in one block write, and kr3 and kr3_1
    // are zeroed after it.
    const std::vector<std::uint16_t> zeros(kCoefficients, 0);
    if (st.stopped() || !writeRegisters(regmap::kk01, zeros.data(), kCoefficients, manio::kMapped) ||
        !put(regmap::kr3, 0) || !put(regmap::kr3_1, 0))
        return ended(st);
    // The capture command is only sent. The fixed pause after it, not a poll, gives the echo time
    // to come in.
    if (st.stopped() || !sensorCommand(kCapture, std::nullopt, nullptr, CommandOptions::sendAndGo()).ok())
        return ended(st);
    st.pause(kWaitMs);
    if (st.stopped()) return kNotCaptured;
    int reads = 0;
    // Polls the averaging result with a pause before each poll until it is non-zero or a stop
    // comes. reads counts the polls, so reaching kPolls is taken as a timeout whatever value the
    // last poll saw.
    const CommandResult averaged = sensorCommand(kAveraged, std::nullopt, [&st] { st.pause(kWaitMs); },
                                                 {.polls = kPolls, .finished = [&](std::uint16_t v) {
                                                      ++reads;
                                                      return v != 0 || st.stopped();
                                                  }});
    if (!averaged.ok()) return ended(st);
    const std::uint16_t rez = averaged.value;
    std::string text;
    if (rez == kTimeout || reads == kPolls) {
        std::uint16_t line = 0;
        // The status-line value is for the message only. If the read fails, 0 is shown.
        readRegister(regmap::fl_statusline, line, manio::kMapped);
        text = platform::Format("Timeout Err: fl_rez=%d; fl_StLn=%d; count=%d", rez, line, reads);
    } else if (rez == kNoSled) {
        text = "rez=3; No SLED";
    }
    // The microwave board's number goes into every text, so each filed snapshot's comment carries
    // it.
    text += platform::Format(" СВЧ №%d", b.kit[1].PN);
    int result = savezap(b, m, text);
    // The end-of-capture flag is cleared after every averaging begun, a stopped one's too.
    if (writeRegister(regmap::fl_stop, 0, manio::kMapped) && st.stopped() && result != kNotCaptured)
        result = 1;
    return result;
}
}  // namespace

// Slot 0 gives the revision for model k57K2Lc, and slot 1 gives it for every other model.
int modeRevisionSlot(int model) {
    return model == devmodel::k57K2Lc ? 0 : 1;
}

std::string modeFileName(const KitSlots& kit) {
    const int model = kit[0].dt;
    return platform::Format("%s_%d.txt", modelName(model),
                            kit[static_cast<std::size_t>(modeRevisionSlot(model))].br);
}

// knorm lines may stand anywhere. Every other line fills the next mode in turn, its tokens split
// on whitespace. An unknown token is ignored, and a repeated one overwrites the earlier value.
ModeFileRead readModeLines(const std::vector<std::string>& lines, const std::string& path, SignalModes& modes,
                           char decimalMark) {
    ModeFileRead r;
    modes.m.fill(SignalMode{});
    if (lines.size() > kMaxModeLines) {
        r.message = platform::Format("В файле %s, %d режимов. Максимум 12.", path,
                                     static_cast<int>(lines.size()) - 1);
        return r;
    }
    std::size_t next = 0;
    for (const std::string& line : lines) {
        if (const std::size_t at = line.find("knorm"); at != std::string::npos) {
            std::string joined;
            // Skips "knorm" and the character after it. Digits are kept, a comma or a point
            // becomes decimalMark, and anything else is dropped. So "knorm=1,25" with mark '.'
            // becomes "1.25".
            for (std::size_t i = at + 6; i < line.size(); ++i) {
                const char c = line[i];
                if ((c >= '0' && c <= '9')) joined += c;
                if (c == ',' || c == '.') joined += decimalMark;
            }
            double v = 0;
            if (!platform::TryStrToFloat(joined, v, decimalMark)) v = kNoKnorm;
            modes.knorm = v;
            if (v == kNoKnorm) {
                r.message = "Error : Knorm = " + joined;
                return r;
            }
            continue;
        }
        if (next >= modes.m.size()) break;
        SignalMode& mode = modes.m[next++];
        std::istringstream tokens(line);
        std::string t;
        while (tokens >> t) {
            if (t.rfind("min", 0) == 0) {
                mode.min = integerAfter(t, 3);
            } else if (t.rfind("max", 0) == 0) {
                mode.max = integerAfter(t, 3);
            } else if (t.rfind("dev", 0) == 0) {
                mode.dev = integerAfter(t, 3);
            } else if (t.rfind("ku", 0) == 0) {
                double ku = 0;
                // A bad ku ends the read at once. The modes read so far keep their values.
                if (!strtofloatx(t.substr(2), ku)) {
                    r.message = "Error : Ku = " + t.substr(2);
                    return r;
                }
                mode.ku = ku;
            } else if (t[0] == 'R') {
                mode.R = digitAfter(t);
            } else if (t[0] == 'U') {
                mode.U = digitAfter(t);
            } else if (t[0] == 'P') {
                mode.P = digitAfter(t);
            }
        }
    }
    // knorm is not reset by the fill above. So this error comes only when no file read so far gave
    // a knorm.
    if (modes.knorm == 0) r.message = "Error: KNorm = 0";
    return r;
}

// Modes are grouped by gain U from 0 to 3, and a later mode with the same U overwrites an earlier
// one. Only the pairs U1/U0, U2/U0 and U2/U1 are compared, and a pair with an amplitude of 0.1 or
// less is skipped. Example: A1 = 800, A0 = 200, K1 = 4, K0 = 1 gives ratio 4, which falls within
// 3.33 to 4.8 and passes.
int relamp(const SignalModes& modes, std::string& text) {
    std::array<double, 4> A{-1, -1, -1, -1}, K{-1, -1, -1, -1};
    int used = 0;
    for (const SignalMode& m : modes.m) {
        if (m.ku > 0.01 && m.amp > 0.01 && m.U >= 0 && m.U <= 3) {
            A[static_cast<std::size_t>(m.U)] = m.amp;
            K[static_cast<std::size_t>(m.U)] = m.ku;
            ++used;
        }
    }
    if (used < 2) {
        text = "Не хватает данных для сравнения амплитуд";
        return 1;
    }
    std::string complaints;
    const auto pair = [&](int hi, int lo) {
        const auto h = static_cast<std::size_t>(hi), l = static_cast<std::size_t>(lo);
        if (A[h] <= 0.1 || A[l] <= 0.1) return;
        const double ratio = A[h] / A[l], expected = K[h] / K[l];
        if (ratio > expected * kRatioTolerance)
            complaints += platform::Format("U%d/U%d > %3.1f; ", hi, lo, expected * kRatioTolerance);
        else if (ratio < expected / kRatioTolerance)
            complaints += platform::Format("U%d/U%d < %3.1f; ", hi, lo, expected / kRatioTolerance);
    };
    pair(1, 0);
    pair(2, 0);
    pair(2, 1);
    if (complaints.empty()) {
        text = "OK: Относительные амплитуды правильные";
        return 1;
    }
    text = "ERROR : " + complaints;
    return -2;
}

int testSignal(SignalBench& b) {
    Station& st = b.st;
    b.siglines.clear();
    const std::string h = nowText() + "> Cигналы : ";
    st.log(h + "Идёт сбор FOT файлов...");
    // No mode file: a failure, which stays among the tests left.
    if (b.modes.m[0].R <= 0) {
        st.replaceLast(h + "Error : Нет файла >" + modeFileName(b.kit));
        return -4;
    }
    int result = 0;
    // Line mode refused (or a stop before it): the test did not run, 0.
    const bool lineMode = setlinemode(st, b.modes.knorm);
    if (lineMode) {
        // Modes without a receiver are skipped, not ended on. A stop ends the loop at the next
        // mode.
        for (int m = 0; m < kSignalModes && !st.stopped(); ++m) {
            SignalMode& mode = b.modes.m[static_cast<std::size_t>(m)];
            if (mode.R <= 0) continue;
            const int zap = getzap(b, m);
            // A mode the stop kept from its capture shows no amplitude: the snapshot object still
            // holds the mode before it.
            if (zap == kNotCaptured) break;
            result |= zap;
            b.siglines.push_back(platform::Format("R%dP%dU%d > Amp=%5d; Sled=%4d;", mode.R, mode.P, mode.U,
                                                  mode.amp, mode.sled));
            // The amplitude shown is the snapshot object's, and 0 when there is none.
            TFotFile* f = st.monitor().snapshot();
            st.log(h + platform::Format("ZAP%d; AMP = %5d;", m + 1, f ? static_cast<int>(f->amp) : 0));
        }
    }
    if (st.stopped()) st.log(h + "STOP...");
    if (lineMode && st.stopped()) {
        // A stop is no verdict on the board: the modes captured so far prove nothing about the
        // others, and the ratio check would judge them with modes missing.
        st.log(h + platform::Format("Error = %d", -kStoppedResult));
        result = kStoppedResult;
    } else if (lineMode) {
        std::string text;
        // The ratio verdict is added to the per-mode bits, and the whole set is negated on
        // failure.
        if (relamp(b.modes, text) < 0) result |= 1 << kRatioBit;
        b.siglines.push_back(text);
        st.log(text);
        if (result == 0) {
            st.log(h + "OK");
            result = 1;
        } else {
            st.log(h + "  Тест не пройден, Err: " + std::to_string(result));
            result = -result;
        }
    }
    // The working window is written back after any run that got past the mode-file check, and its
    // outcome is not looked at.
    writeRegister(regmap::N0_w, kWorkingN0, manio::kMapped);
    writeRegister(regmap::nmax_w, kWorkingNmax, manio::kMapped);
    return result;
}

}  // namespace factory
