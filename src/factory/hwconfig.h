// The hardware configuration block (FZAG) of a sensor: the .fzg files the factory keeps, the
// block's layout in the sensor's data window, its store, load and erase commands, and the record
// of the configuration name a sensor holds (fzag.txt of its unit).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "factory/identify.h"
#include "factory/station.h"

struct FzEntry {
    std::string line;
    std::int32_t value = -1;
    bool notNumber = false;  // the text between "=" and ";" was no integer
};
constexpr int kFzEntries = 1001;
// The configuration values as the last .fzg file read or the last block read back left them; the
// list ends at the first negative value.
extern std::array<FzEntry, kFzEntries> fz_table;
// A .fzg line that defines an entry, with its value (-1 with notNumber when no integer).
bool fzgDefining(const std::string& line, FzEntry& entry);
// Fills the table from the lines of a .fzg file; the defining lines go to `defining` when given.
void fillFzTable(const std::vector<std::string>& lines, std::vector<std::string>* defining);
// The ten name words of the block from a file name (the part before its first point).
std::array<std::uint16_t, 10> packFzName(const std::string& fileName);
// The name the ten name words hold, as a plain file name.
std::string unpackFzName(const std::array<std::uint16_t, 10>& words);
// Separators, "..", control characters made harmless; an empty name stays empty.
std::string plainFileName(const std::string& name);
enum class FzBlockResult { Ok, TooMany, NotNumber };
// The 300 data words from the table's list. NotNumber names the entry in `at`.
FzBlockResult buildFzData(const std::array<FzEntry, kFzEntries>& table, std::array<std::uint16_t, 300>& data,
                          int& at);
// Entries 0..137 from data words 0..277.
std::vector<std::int32_t> decodeFzData(const std::vector<std::uint16_t>& data);
// The lines of a .fzg file read back from a sensor.
std::vector<std::string> fzgFileLines(std::uint16_t vnum, const std::string& when,
                                      const std::vector<std::int32_t>& values);
// fzag.txt of a unit: when, the window's VNum, and the configuration's name read from the sensor.
std::vector<std::string> fzagTxtLines(const std::string& when, std::uint16_t vnum, const std::string& name);
// The name fzag.txt records from the block's name words: their characters without blanks and
// zero bytes.
std::string fzagNameFromWords(const std::uint16_t* words, int count);
// The name of the later firmware's name record: the low bytes up to the first zero word.
std::string fzagNameFromRecord(const std::uint16_t* words, int count);

namespace factory {

// Reads a .fzg file into fz_table; with echo its defining lines go to the memo. Throws with the
// file system's error when the file cannot be read.
void GetFZ(Station& st, const std::string& path, bool echo);
// Writes fz_table into the sensor as the block of the configuration called `name` (a file name,
// its part before the first point kept), identifying the sensor first when none is connected:
// false when nothing was stored.
bool WriteFZ(Station& st, const std::string& name, const ConBroadcastOptions& connect);
// Gives the sensor a configuration-block command (the result register cleared first) and reads
// its answer after waitMs; false, the failed step in the memo, when a write or the read fails.
bool fzagCommand(Station& st, std::uint16_t command, int waitMs, std::uint16_t& result);
// Reads the sensor's block back into fz_table and into <name>_.fzg beside the program. Throws
// with the file system's error when the file cannot be written.
void ReadFZ(Station& st, const ConBroadcastOptions& connect);
// Erases the sensor's block.
void DelFZ(Station& st, const ConBroadcastOptions& connect);
// The configuration name the sensor holds, into fzag.txt of the unit of man_vnum.
StepResult getFZName(Station& st);

}  // namespace factory
