// The 64-beam sensor's production tests on its positioner stand: the connection check, the
// default register set, the beam angle and amplitude tables, the Oslo and Prolaz beam tests
// (the sensor judges each beam itself) and the amplitude test (the window samples each beam's
// amplitude with the beam pointed at the target). Window-free: the 64-beam window gives them its
// station, its stand and its tables.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "factory/stand_link.h"
#include "factory/station.h"

namespace factory {

constexpr int kBeamCount = 64;

struct BeamAngles {
    double horizontal = 0, vertical = 0;
};

// The window's tables: the stand position of each beam (7k20.txt), and each channel's amplitude
// multiplier and minimum amplitude (testampl.txt). Index 0 is beam or channel 1.
struct Beam64Tables {
    std::array<BeamAngles, kBeamCount> angles{};
    std::array<double, kBeamCount> multiplier{};
    std::array<std::int32_t, kBeamCount> threshold{};
};

// 7k20.txt: 64 lines, tab-separated; column 2 the vertical, column 3 the horizontal angle. A line
// whose columns 1..3 are not each followed by a tab, or whose angle is no number, ends the
// reading (the beams before it keep their angles). False when the file is missing, has another
// line count or ends early; messages receives what went wrong.
bool read7k20(const std::filesystem::path& file, Beam64Tables& t, std::vector<std::string>& messages);
// testampl.txt: lines 1..64 the multipliers, 65..128 the thresholds, each the text up to the
// first blank, tab or ';'. A multiplier that is no number ends the multipliers (the thresholds
// are read all the same); a threshold that is no number is 0. False when the file is missing,
// short, or a multiplier is no number.
bool readTestampl(const std::filesystem::path& file, Beam64Tables& t, std::vector<std::string>& messages);

// Channel c (1..64) is bit c - 1.
using ChannelSet = std::bitset<kBeamCount>;
inline ChannelSet allChannels() {
    return ChannelSet().set();
}

// What the connection found.
struct Beam64Identity {
    std::uint16_t model = 0;  // 33 after a connect that found the 64-beam sensor
    std::uint16_t vn = 0;
};
// Finds the sensor at 255 on the link's port, checks it is the 64-beam sensor, reads its VN,
// checks the tracking, the reserve program switch and the factory configuration word (set and
// saved when it is not 1, the sensor then restarted). True when it is ready for the tests.
// searched runs after the search (the window scrolls its memo).
bool conBroadcast64(Station& st, Beam64Identity& id, const std::function<void()>& searched = {});
// The registers every test leaves behind it; each line prefixed "Set Default: ".
void setdefault(Station& st);

// The sensor's cycle counter across its 16-bit wrap.
int sum1Advance(std::uint16_t first, std::uint16_t now);
// Waits until the cycle counter advanced by n: 0, -1 on a failed read or when it stood still for
// kSum1StallMs.
constexpr int kSum1StallMs = 5000;
int waitsum1(Station& st, std::uint16_t n);

// The averaging of one channel's amplitude samples: the first cnt samples fill the window, every
// later one is the newest; after each later sample the mean of cnt of them is the channel's A.
// take() is true when the sampling is over: one later sample for cnt 1, else once the spread is
// within akr percent of the mean.
class AmpSampler {
public:
    AmpSampler(int cnt, int akr, double multiplier);
    bool take(std::uint16_t sample);
    int samples() const { return j_; }
    std::uint16_t a() const { return a_; }
    std::uint16_t ak() const { return ak_; }

private:
    int cnt_, akr_;
    double multiplier_;
    std::vector<std::uint16_t> w_;
    int j_ = 0;
    std::uint16_t a_ = 0, ak_ = 0;
};

// One test's inputs and outputs.
struct Beam64Run {
    Station& st;
    StandLink& stand;
    const Beam64Tables& tables;
    ChannelSet channels = allChannels();
    // Samples averaged, sample limit and allowed spread of the amplitude test, each 1..100.
    int cnt = 1, cntmax = 30, akr = 20;
    std::string folder;  // the result folder
    std::uint16_t vn = 0;
    // The photo read of all beams into a folder: 0 done.
    std::function<int(const std::string& folder)> photo;
};

// The amplitude test's per-channel results, index 0 channel 1; kept after the test.
struct AmpArrays {
    std::array<std::uint16_t, kBeamCount> sled{}, nmod{}, a{}, ak{}, samples{};
    void clear() { *this = AmpArrays{}; }
};

// 0 passed ("Successfully done"), -1 failed, 1 ended early.
int getamp(Beam64Run& r, AmpArrays& arrays);
// 0 when the test and its photo read passed, -1 otherwise.
int oslo(Beam64Run& r);
int prolaz(Beam64Run& r);
// The stand to its rest position (horizontal 180, vertical 0); the outcome is not checked.
void park(StandLink& stand);

}  // namespace factory
