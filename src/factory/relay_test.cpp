/*
 * Runs the relay test for one stand's row. The board is set to 20000 uA with both relays open.
 * Then, over three steps, relay 0 and then relay 1 are closed; each step waits and reads the
 * module, and the current is sorted into a class. The three classes are then looked up in
 * kVerdicts. Whatever happens in the steps, both relays are afterwards written open and the loop
 * released. A stop releases only the loop, leaving the relays as they are, and returns -256.
 */
#include "factory/relay_test.h"

#include "factory/calibration.h"
#include "factory/man_io.h"
#include "factory/stand_tests.h"
#include "link/regmap.h"
#include "platform/delphi.h"

namespace factory {

namespace {
// The same value, written to set_current, is the current the loop is expected to carry with both
// relays open; that is the high class in both rows.
constexpr std::uint16_t kRelayTestPoint = 20000;  // uA
// The relays are put back with more patience: a board left with a relay closed holds the loop.
constexpr int kRelayBackAttempts = 50;
// The error codes match those named for relayTest in its header. Only kStopped comes back without
// the relay reset.
constexpr int kStopped = -256, kNoCurrent = -1, kBoardWrite = -2, kModuleSilent = -3;
constexpr int kHigh = 20, kMiddle = 14, kLow = 10;

// A verdict needs the exact triple. For example, with Rel1 always open, closing relay 0 leaves the
// current in the high class, which gives (20, 20, 14).
const struct {
    std::array<int, 3> classes;
    const char* text;
    int result;
} kVerdicts[] = {
    {{kHigh, kMiddle, kLow}, "OK", 1},
    {{kHigh, kHigh, kMiddle}, "ERR > Rel1 всегда разомкнуто", -4},
    {{kHigh, kMiddle, kMiddle}, "ERR > Rel2 всегда разомкнуто", -8},
    {{kHigh, kHigh, kHigh}, "ERR > Rel1, Rel2 всегда разомкнуты", -12},
    {{kMiddle, kMiddle, kLow}, "ERR > Rel1 всегда замкнуто", -16},
    {{kMiddle, kLow, kLow}, "ERR > Rel2 всегда замкнуто", -32},
    {{kLow, kLow, kLow}, "ERR > Rel1, Rel2 всегда замкнуты", -48},
};
}  // namespace

const RelayRow kManPyxchRelay = {
    .head = "> Relay : ",
    .classes = {{{kHigh, 19001, 20999}, {kMiddle, 14001, 15999}, {kLow, 11001, 12999}}},
    .rounds = 10,
    .roundMs = 300,
    .stopInWait = true,
    .selector = true,
    .toMemo = true};
const RelayRow kMandistRelay = {
    .head = "> Реле : ",
    .classes = {{{kHigh, 19001, 20999}, {kMiddle, 13001, 14999}, {kLow, 9001, 10999}}},
    .rounds = 1,
    .roundMs = 1000,
    .stopInWait = false,
    .selector = false,
    .toMemo = false};

// The classes are checked in order and the first inclusive range wins. A current between ranges,
// such as 16000 uA in either row, gives 0.
int relayClass(const RelayRow& row, int ua) {
    for (const RelayClass& c : row.classes)
        if (ua >= c.low && ua <= c.high) return c.cls;
    return 0;
}

RelayVerdict relayVerdict(int i0, int i1, int i2) {
    for (const auto& v : kVerdicts)
        if (v.classes == std::array<int, 3>{i0, i1, i2}) return {v.text, v.result};
    // Any other triple is reported with its three classes and -64. A triple holding a 0 never gets
    // here, because a 0 class ends the steps with kNoCurrent.
    return {platform::Format("ERR > i0=%d i1=%d i2=%d;", i0, i1, i2), -64};
}

int relayTest(Station& st, const RelayRow& row, int adc_sel,
              const std::function<void(const std::string&)>& report) {
    std::string line = nowText() + row.head;
    const auto show = [&] { row.toMemo ? st.memo(line) : st.log(line); };
    // The register depends on adc_sel only in rows with `selector` set.
    const int reg = moduleRegister(false, row.selector ? adc_sel : 0);
    // The loop's current follows the measurement again once the test ends, however it ends.
    const auto releaseLoop = [] { outputFollowsMeasurement(kRelayBackAttempts); };
    // A stop leaves the relays as they are: the operator is at the stand.
    const auto stopped = [&](const char* tail) {
        releaseLoop();
        line += tail;
        show();
        return kStopped;
    };
    int result = 0;
    std::array<int, 3> cls{};
    // If one of these writes fails, no step runs, but the relays are still written open below.
    if (!writeRegister(regmap::set_current, kRelayTestPoint, manio::kMapped) ||
        !writeRegister(regmap::rele0, 0, manio::kMapped) || !writeRegister(regmap::rele1, 0, manio::kMapped))
        result = kBoardWrite;
    // Both open, relay 0 closed, relay 1 closed too.
    const int closing[3] = {0, regmap::rele0, regmap::rele1};
    // The `result == 0` test ends the steps right after a current that falls in no class.
    for (int k = 0; k < 3 && result == 0; ++k) {
        if (closing[k] != 0 && !writeRegister(closing[k], 1, manio::kMapped)) {
            result = kBoardWrite;
            break;
        }
        for (int r = 0; r < row.rounds; ++r) {
            // The stop is checked only in rows with stopInWait. kMandistRelay waits one 1000 ms
            // round without checking it.
            if (row.stopInWait && st.stopped()) return stopped("stop");
            st.pause(row.roundMs);
        }
        std::uint16_t v = 0;
        const ModuleRead read = moduleRead(st, reg, v, true);
        // This return comes before the relay reset, as the stop lambda intends.
        if (read == ModuleRead::Stopped) return stopped("Error = 256");
        if (read == ModuleRead::Failed) {
            result = kModuleSilent;
            break;
        }
        // loopUa converts the module's raw reading to uA before it is classed.
        cls[k] = relayClass(row, loopUa(v));
        if (cls[k] == 0) result = kNoCurrent;
    }
    if (result == 0) {
        const RelayVerdict v = relayVerdict(cls[0], cls[1], cls[2]);
        line += v.text;
        result = v.result;
    }
    // These writes get the larger attempt count, and their results are ignored, so a failed
    // put-back leaves `result` as it was.
    writeRegister(regmap::rele0, 0, {.attempts = kRelayBackAttempts, .mappedOnly = true});
    writeRegister(regmap::rele1, 0, {.attempts = kRelayBackAttempts, .mappedOnly = true});
    releaseLoop();
    // Each error text is added for its own code only. The verdict text was added above only when
    // the steps finished.
    if (result == kNoCurrent) line += "ERR > Нет тока в цепи, проверьте выход 4-20мА";
    if (result == kBoardWrite) line += "ERR > Ошибка связи";
    if (result == kModuleSilent) line += "ERR > Ошибка связи c ОВЕН МВ110";
    // The reporter and the display see the same finished line. A stop never reaches this point.
    if (report) report(line);
    show();
    return result;
}

}  // namespace factory
