// The echo capture: averaged extended-spectrum snapshots at every ticked gain/REG point of one or
// two distance ranges, rep.txt beside the executable, the amplitude record they fill and the zero
// level found at the working point; and the averaged snapshot itself, as every factory window
// takes it.
#pragma once

#include <functional>
#include <string>

#include "factory/station.h"

namespace factory {

// The comment every averaged snapshot begins with.
inline constexpr const char* kAveragedComment = "Average spectrum: | ";

// How a window takes an averaged snapshot once the sensor has averaged it.
struct AveragedShot {
    // The capture's number: 0 the next free ZAP<n> of the snapshot folder.
    int index = 0;
    double kUsil = 1.0;
    // KUsil four times as large when the snapshot's SSE word is 0.
    bool kUsilTimesFourWithoutSse = false;
    // AKor := the snapshot's amplitude.
    bool akorFromAmp = false;
    // The comment prefix goes before the comment as it stood before the capture; else before the
    // one the capture left.
    bool commentBeforeCapture = false;
    // Goes on with what the snapshot object holds when the capture failed.
    bool ignoreCaptureFailure = false;
    // The comment cleared once the snapshot is written.
    bool clearCommentAfter = false;
    // The snapshot's REG must be this one (0: not checked).
    int expectedReg = 0;
    // The snapshot must carry a minimum-amplitude line.
    bool needMinAmpLine = false;
};

enum class ShotResult {
    Written,       // rewritten with the comment, KUsil and AKor
    NotCaptured,   // the capture failed
    NotWritten,    // the file could not be written again
    WrongReg,      // left as the capture wrote it
    NoMinAmpLine,  // left as the capture wrote it
    Stopped,       // the run was stopped while the echo was read: nothing filed
};
// Captures the averaged spectrum into the snapshot object (its parameter block read first), then
// gives it the averaged comment, KUsil and AKor and writes it again under its number. The tracking
// word is the caller's to judge: each window has its own limit and message for a lost PLL.
ShotResult captureAveraged(Station& st, const AveragedShot& o);

// What the production window's boxes decide for the capture.
struct FotOptions {
    bool range1 = false, range2 = false;  // "Д1:", "Д2:"
    bool amp = false, l0 = false;         // "Amp", "L0"
    // The position list stands on a "ko" position: the approximate distance is set for the sensor.
    bool koPosition = false;
    // The gain coefficient field, taken at the end of the capture (1 when it is no number).
    std::string kuText;
    // The "+Ghz" preparation: false ends the step.
    std::function<bool()> raiseDev;
    // The live zero-level readout, started at the end of an L0 capture.
    std::function<void()> startReadout;
};
// The capture step. A snapshot folder that cannot be made ready throws FotFolderError.
StepResult DoFot(Station& st, const FotOptions& o);

}  // namespace factory
