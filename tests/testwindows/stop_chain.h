// STOP pressed at each link of a chain of settings that a test sends one after another, judged by
// the simulated sensor's record of the frames it took.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "sensorsim/sensor.h"
#include "testwindows/request_record.h"

namespace testwintest {

// How a later link is judged after the stop: not written at all and in flash as it came; not
// written with the chain's word (the put-back writes the register another word); or not at all
// (the put-back writes the chain's word: the link is a place to stop at only).
enum class Judged { Whole, Word, NotJudged };

// One write of the chain: the register (its name in the sensor's tables) and its word, any word
// when none.
struct ChainLink {
    const char* name;
    std::optional<std::uint16_t> word;
    Judged judged = Judged::Whole;
};

// Whether the last frame the sensor took wrote word (any when none) to reg: the program is still
// waiting for that write's reply.
inline bool lastFrameWrote(const RequestRecord& record, std::uint16_t reg,
                           std::optional<std::uint16_t> word) {
    return !record.empty() && wrote(record, reg, word, record.size() - 1);
}

// For each link of chain in turn, one run (`run` returns once it ended) with `stop` pressed as the
// sensor takes the link's write: none of the later links nor of `then` (the writes that follow the
// chain) reaches the sensor after the stop, and the later registers the put-back leaves alone are
// in flash as they came. A run in which the program got past the write before the stop was pressed
// goes again, up to three runs. `reg` gives a register's number by its name.
inline void stopAtEachLink(sensorsim::Sensor& s, const std::vector<ChainLink>& chain,
                           const std::vector<ChainLink>& then,
                           const std::function<std::uint16_t(const char*)>& reg,
                           const std::function<void()>& run, const std::function<void()>& stop) {
    constexpr int kRuns = 3;
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const ChainLink& at = chain[k];
        SCOPED_TRACE(std::string("STOP at ") + at.name);
        std::vector<ChainLink> later(chain.begin() + static_cast<std::ptrdiff_t>(k) + 1, chain.end());
        later.insert(later.end(), then.begin(), then.end());
        std::vector<std::uint16_t> leftAlone;
        for (const ChainLink& l : later)
            if (l.judged == Judged::Whole) leftAlone.push_back(reg(l.name));
        for (int n = 1;; ++n) {
            const RegistersAsTheyCame asTheyCame(s, leftAlone);
            s.startRequestRecord();
            std::optional<std::size_t> stopAt;
            bool awaited = false;
            testutil::ActWhen act(
                std::string("the sensor taking the write of ") + at.name,
                [&] { return wrote(s.requestRecord(), reg(at.name), at.word); },
                [&] {
                    const RequestRecord r = s.requestRecord();
                    stopAt = r.size();
                    awaited = lastFrameWrote(r, reg(at.name), at.word);
                    stop();
                },
                std::chrono::seconds(60), stop);
            run();
            ASSERT_TRUE(stopAt.has_value()) << "the run ended without the write of " << at.name;
            if (awaited) {
                const RequestRecord record = s.requestRecord();
                for (const ChainLink& l : later) {
                    if (l.judged == Judged::NotJudged) continue;
                    EXPECT_FALSE(wrote(record, reg(l.name), l.word, *stopAt))
                        << l.name << " written after the stop";
                }
                asTheyCame.expectLeftAloneFrom(s, *stopAt);
                break;
            }
            ASSERT_LT(n, kRuns) << "no STOP came while the reply to the write of " << at.name
                                << " was awaited";
        }
    }
}

// The ceiling opening's settings, in the 3D and the model-34 windows alike but for the line mode,
// and the measurement's start that follows them.
inline std::vector<ChainLink> ceilingChain(std::uint16_t lineMode) {
    return {{"N0_w", 3, Judged::NotJudged},
            {"fl_line_mode", lineMode},
            {"l_approx", 1500},
            {"knorm", 25},
            {"num_fot", 25},
            {"n0_mbuf", 0, Judged::NotJudged},
            {"fl_control_status", 1}};
}
inline std::vector<ChainLink> ceilingThen() {
    return {{"fl_my", 64, Judged::Word}};
}

}  // namespace testwintest
