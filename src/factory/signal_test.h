// The 3D window's signal test on its station: the bench chosen by the sensor's own inclinometer,
// the operator's absorber in front of the sensor judged by the echo amplitude, the ceiling
// procedure (two passes over the five modes, the zero level, the snapshots with the sensor's own
// minimum-amplitude line) and the corridor procedure (the five modes against a target 37 to 42 m
// away, each tried up to three times).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "factory/signal_kit.h"
#include "factory/station.h"

namespace factory {

// The benches of the signal test, as getinclpos gives them.
enum TestBench : int { benchCeiling = 0, benchCorridor = 1, benchInclinometerFault = 2, benchCommError = 3 };

// How a window tells the bench: the tilt (tenths of a degree) both axes must stay below either way
// for the ceiling, and the tilts logged by their size (else with their sign).
struct BenchRow {
    int levelTenths = 100;
    bool logSizes = false;
};
extern const BenchRow kBench3d;
// The bench by the two tilts (tenths of a degree, signed): the ceiling when both are below the
// level either way.
int benchByTilts(std::int16_t x, std::int16_t y, int levelTenths = kBench3d.levelTenths);
// Reads the inclinometer's state and tilts and logs them.
int getinclpos(Station& st, const BenchRow& row = kBench3d);

// How a window's copy of the absorber prompt judges the amplitude.
struct AbsorberRow {
    // The signal is steady when its smallest sample is above this share of its largest.
    double steadyPut = 0.7, steadyRemoved = 0.7;
    // The amplitude register read; none: amp_sig.
    int* ampRegister = nullptr;
    // The prompt plays wait.mp3.
    bool sound = true;
};
extern const AbsorberRow kAbsorberMan3d, kAbsorberMan83fch;

// The absorber's samples judged as they come: an amplitude on the wrong side of Akr starts afresh;
// once the samples span 3 s (30 ticks of 100 ms) the signal is steady or the oldest goes.
class AbsorberJudge {
public:
    enum Verdict { Waiting, Steady, Full };
    static constexpr int kCapacity = 1001, kSpanTicks = 30;

    AbsorberJudge(const AbsorberRow& row, bool remove, std::uint16_t akr);
    Verdict take(std::uint16_t amp, int tick);

private:
    struct Sample {
        std::uint16_t amp;
        int tick;
    };
    double steady_;
    bool remove_;
    std::uint16_t akr_;
    std::vector<Sample> samples_;
};

// What the window shows of the prompt: its button with a caption, hidden again; the operator's
// Continue; the 100 ms tick count; the prompt's sound.
struct AbsorberPrompt {
    std::function<void(const std::string& caption)> show;
    std::function<void()> hide;
    std::function<bool()> continued;
    std::function<int()> ticks;
    std::function<void()> startSound, stopSound;
};
// "Put absorber" or "Remove absorber": 0 done (steady, Continue or STOP), -1 the sample buffer
// filled up.
int absorber(Station& st, const AbsorberRow& row, const AbsorberPrompt& prompt, bool remove,
             std::uint16_t akr);

// What the procedures take of the window besides its signal run.
struct SignalTestInput {
    std::uint16_t tpause = 3000;
    std::uint16_t sens_tipw = 0;
    // Akr: the amplitude the absorber is judged against, taken anew by the ceiling procedure.
    std::uint16_t* akr = nullptr;
    // The prompt; absorber(remove) of the window.
    std::function<int(bool remove, std::uint16_t akr)> absorber;
};

// The procedures' shared pieces (commError, putLogged and zldefOf are the kit's). A step of a procedure
// failed: the settings back, and its code.
int restored(Station& st, SignalRun& run, const SignalKit& kit, int code);
// The comment of the snapshot the next capture files.
void setComment(Station& st, const std::string& text);
// Akr at the first mode of the first series: the sensor's amplitude (getamp5) over three, logged
// and handed to the window: 0. A failed read puts the settings back, logs "Communication ERROR"
// and is sigCommError; a stop during the reads puts the settings back and is sigTimeOut.
int takeAkr(Station& st, SignalRun& run, const SignalKit& kit, const SignalTestInput& in, std::uint16_t& akr);

// The distance the corridor bench accepts, mm, from the two distance words (0.1 mm, high first):
// nearMm up to farMm.
inline constexpr std::uint32_t kCorridorNear3dMm = 37000, kCorridorFarMm = 42000;
bool corridorDistanceAccepted(std::uint16_t high, std::uint16_t low, std::uint16_t& mm,
                              std::uint32_t nearMm = kCorridorNear3dMm, std::uint32_t farMm = kCorridorFarMm);

// How a window's corridor procedure sets the sensor up and what it measures.
struct CorridorPlan {
    std::uint16_t fdpf0 = 4;
    // The 3D view's d3_modeview := 2 and REG 1 logged, else the first mode set without a line.
    bool modeView = true;
    std::uint16_t firstMode = 1;
    std::uint32_t nearMm = kCorridorNear3dMm;
    // The line of a distance refused (with the distance in mm where it has a %d).
    const char* distanceError = "Error: distance must be in range 37000-42000mm.";
};
extern const CorridorPlan kCorridor3d, kCorridor83fch;

// The procedures: a result code of the signal test.
int testceil(Station& st, SignalRun& run, const SignalKit& kit, const SignalTestInput& in);
int testcorr(Station& st, SignalRun& run, const SignalKit& kit, const SignalTestInput& in,
             const CorridorPlan& plan = kCorridor3d);

}  // namespace factory
