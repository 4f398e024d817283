// The sensor models the program knows, the number parser for typed-in values, the two 16-bit
// register encodings of the firmware and the look-up of the program's data folders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// One sensor model: its code (the low byte of the sensor's type register), its name (also the
// name of the model's folder in the factory windows) and the firmware type tag that the
// firmware build uses (empty for the first five models).
struct tDevType {
    int id;
    std::string dir_name;
    std::string src_def;
};

constexpr int kDevTypeCount = 38;
extern const std::array<tDevType, kDevTypeCount> devtypes;

// The table is a constant, ready before main(); kept as the call the main window makes at
// creation, where the table used to be filled.
void initdevtypes();

// Look-ups: -1 or an empty text when nothing matches; names compare ignoring case, codes by
// their low byte (a negative code matches nothing).
int getdevcode(std::string_view name);
int getdevindex(std::string_view name);
int getdevindexbycode(int code);
std::string getdevname(int code);
std::string getdevtip(int code);

// Models the program treats apart from the rest, by code.
namespace devmodel {
// Model codes run from 0 to this; a code above it has no row in the tables of the steps.
constexpr int kLastModelCode = 44;
constexpr int kBulk1 = 6;     // 39_new
constexpr int kBulk2 = 9;     // KAV26-2
constexpr int k57K2Lc = 11;   // 57K2_LC
constexpr int k57K2Un = 12;   // 57K2_UN
constexpr int k26K2Un = 14;   // 26K2_UN
constexpr int k3d = 16;       // 57K2_3D, the 3D sensor with its channel register reg_w
constexpr int kRadar2w = 21;  // 57K2_2W
constexpr int kWithoutPassword = 22;
// 7k20, the 64-beam sensor: the 3D sensor's firmware with channels chosen by nch, a snapshot of
// its own length and a line speed of its own.
constexpr int k64Beam = 33;
// 83F_ch, the model of the model-34 test window.
constexpr int k83fch = 34;
// The two-wire sensors (current loop powered). They have no HART on the FSK link, so this one set
// is also what the link's fl_nohartfsk marks.
constexpr int kTwoWire[] = {21, 29, 30, 40, 43, 44};
// Models with a display: 23..28 carry its registers from firmware 341, 29 at every version.
constexpr int kFirstDisplay = 23, kLastDisplay = 29;
constexpr int kLastDisplayFrom341 = 28;
// Models with the SD-card switch and the clock (each from its own firmware on).
constexpr int kSdSwitch[] = {7, 8, 12, 13, 14, 15, 17, 18, 19, 20, 23, 24, 25, 26, 27, 28, 34, 39, 41, 42};

// Model groups of the production steps.
// "+Ghz" with sclk 2 and the second DEV set; also the models whose sclk the restores set back.
constexpr int kSecondRaisedSet[] = {14, 18, 25, 26, 27, 28, 39, 41, 42};
constexpr int kWideNsp[] = {13, 15, 19, 20, 23, 24};
constexpr int kWithoutBluetooth[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 14, 15, 18, 19, 21, 29, 30, 40, 43, 44};
constexpr int kDevRestoreAfterAmp[] = {12, 14, 17, 18, 25, 26, 27, 28, 39, 41, 42};
constexpr int kAutoAdvance[] = {8,  12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 25,
                                26, 27, 28, 29, 30, 34, 39, 40, 41, 42, 43, 44};
constexpr int kConnectAutoDir[] = {8,  12, 13, 14, 15, 17, 21, 22, 25, 26, 27,
                                   28, 29, 30, 34, 39, 40, 41, 42, 43, 44};
constexpr int kMetrologyLess[] = {16, 21, 29, 30, 33, 40, 43, 44};

template <std::size_t N>
constexpr bool among(const int (&set)[N], int model) {
    for (int m : set)
        if (m == model) return true;
    return false;
}
constexpr bool isTwoWire(int model) {
    return among(kTwoWire, model);
}
constexpr bool hasDisplay(int model) {
    return model >= kFirstDisplay && model <= kLastDisplay;
}
// The 3D sensor and the 64-beam sensor that runs its firmware: both choose a channel before
// a frame, so their snapshots and tools differ from the single-beam models.
constexpr bool isMultiBeam(int model) {
    return model == k3d || model == k64Beam;
}
// From firmware 349 the 64-beam sensor keeps its 64 beams in a buffer of its own, read in one
// go; before it a collection sweeps the beams one by one through nch.
constexpr int kBeamBufferFirmware = 349;
constexpr bool hasBeamBuffer(int model, int firmware) {
    return model == k64Beam && firmware >= kBeamBufferFirmware;
}
}  // namespace devmodel

// Firmware versions that windows of several folders test.
namespace fwver {
// Firmware 200 began the current generation: it saves the parameter block without a device
// connection and reports the save in its result register, and it numbers its programs by slot
// rather than by their first flash sector.
constexpr int kCurrentGeneration = 200;
constexpr bool isCurrentGeneration(int ver) {
    return ver >= kCurrentGeneration;
}
}  // namespace fwver

// Typed-in numbers: ',' and '.' are both taken as the decimal mark (dec_sep is the one the
// system uses). False, or the default, when the text is not a number.
bool strtofloatx(std::string_view text, double& value);
double strtofloatdefx(std::string_view text, double def);

// Scaled value: the top two bits choose the unit of the low 14 bits (00: 0.01, 01: 0.1, 10: 1,
// 11: 10). The encoder picks the finest unit whose mantissa stays at or below 16000; negative
// values give 0 and values too large for the unit 10 give the largest value, 0xFFFF.
double getscaled(std::uint16_t w);
std::uint16_t putscaled(double x);

// While the deviation register holds the sensor's own steps (below 100), the f0 register pair
// (f0 high word, f0_lo low word) counts the frequency in steps of 1/kF0Step; each reader keeps
// its own rounding of the quotient.
constexpr double kF0Step = 5242.88;

// Extended distance of firmware versions above 296: raw values from 0x8000 up mean
// 0x8000 + 4 x (raw - 0x8000). Encoding drops the two low bits of distances above 32768 and
// gives 0xFFFF for a distance beyond the largest encodable one; a negative distance keeps its
// 16-bit pattern.
int getdist(std::uint16_t w, int verBP);
std::uint16_t putdist(int a, int verBP);
// The same for the firmware version of the program's link.
int getdist(std::uint16_t w);
std::uint16_t putdist(int a);

// The folder `name` beside the executable when it exists (found without regard to case), else
// the executable's folder; never with a trailing separator. Callers append "/" and the file name.
std::string exesubdir(std::string_view name);
// The same rule for any base folder.
std::string subfolderOrBase(const std::filesystem::path& base, std::string_view name);
