// The sensor models the program knows, the number parser for typed-in values, the two 16-bit
// register encodings of the firmware and the look-up of the program's data folders.
#pragma once

#include <array>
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

// Typed-in numbers: ',' and '.' are both taken as the decimal mark (dec_sep is the one the
// system uses). False, or the default, when the text is not a number.
bool strtofloatx(std::string_view text, double& value);
double strtofloatdefx(std::string_view text, double def);

// Scaled value: the top two bits choose the unit of the low 14 bits (00: 0.01, 01: 0.1, 10: 1,
// 11: 10). The encoder picks the finest unit whose mantissa stays at or below 16000; negative
// values give 0 and values too large for the unit 10 give the largest value, 0xFFFF.
double getscaled(std::uint16_t w);
std::uint16_t putscaled(double x);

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
