// The two-wire window's signal test on its station: the ceiling bench (range 0 and, but for
// model 21, range 1 behind the absorber, then the sensor's default minimum-amplitude line) and the
// corridor bench (one stability measurement against a target 15 to 22 m away, tried up to three
// times more, and the zero level L0 from its snapshot); each measured in slot 3 with an averaged
// snapshot, the settings restored and the sensor restarted, and the summary in report_man.txt.
#pragma once

#include <cstdint>
#include <functional>

#include "factory/signal_test.h"
#include "factory/station.h"

namespace factory {

// The two-wire window's absorber prompt: the amplitude is amp_a; put, the signal is steady above
// 0.2 of its largest sample, removed above 0.8.
extern const AbsorberRow kAbsorberMan2w;

// The slot both benches measure in, and the snapshots they file.
inline constexpr std::uint16_t kSlot2w = 3;
inline constexpr int kCeilingFirstShot2w = 1, kCeilingLastShot2w = 3, kCorridorShot2w = 4;
// The zero level found may lie this far from the model's default (0.1 mm).
inline constexpr int kL0Limit2w = 1000;
// The corridor bench's distances, mm.
inline constexpr std::uint32_t kCorridorNear2wMm = 15000, kCorridorFar2wMm = 22000;

// What the procedures take of the two-wire window besides its signal run.
struct TwoWireSignalInput {
    SignalTestInput test;
    // The minimum-amplitude-line block (block) or the zl0 line into the sensor's CNF file; none
    // when the window's CNF box is not ticked.
    std::function<void(bool block, bool zl0line)> cnf;
    // The test changed the sensor's parameters: the finish saves them.
    std::function<void()> changed;
};

// The stability measurement in run.cur_reg with snapshot nfot: 0, or a result code.
int measmode2w(Station& st, SignalRun& run, const SignalKit& kit, int nfot);
// The zero level from the snapshot against the model's default: 0 written, 1 communication error,
// 11 out of limit (run.l0 is then kL0Rejected).
int setl0_2w(Station& st, SignalRun& run, const std::function<void(bool block, bool zl0line)>& cnf);
// The procedures: a result code of the signal test.
int ceilingtest(Station& st, SignalRun& run, const SignalKit& kit, const TwoWireSignalInput& in);
int corridortest(Station& st, SignalRun& run, const SignalKit& kit, const TwoWireSignalInput& in);

// The summary block in report_man.txt of run.cmpdir; sets run.rez_code: the code, 48 more when
// slot 3 was not steady, 8 more when withl0 and no L0 was set.
void repfinish2w(Station& st, SignalRun& run, int code, bool withl0);

}  // namespace factory
