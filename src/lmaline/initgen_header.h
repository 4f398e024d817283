// The firmware's register header (modbus.h, modbus<version>.h): the register names that an init.cpp
// template refers to after "mo." and their positions in the parameter block. Also the version
// pairs (329.5) that the template and the hardware description file carry, and the byte-level
// line handling the generator shares.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Tparam {
    std::string name;
    std::uint16_t adr = 0;  // register number minus znum's at parse time
};

constexpr int kHdrParamsCount = 1001;
// Kept between calls: a header that cannot be opened leaves the previous parse in place.
extern std::array<Tparam, kHdrParamsCount> hdr_params;

// 0 parsed, 1 the file cannot be opened (the table is left as it was). Lines beyond the table's
// capacity are ignored.
int readregheader(const std::string& fileName);

// `path` names the unversioned file (…/modbus.h); the version goes before its extension's dot.
// 0: the file of `ver` exists; 1: the file of a lower version (down to 260) exists; 2: none
// (path cleared). Either way path ends up naming the file found.
int findverfile(std::string& path, int ver);
// The versioned name of `path` for `ver` (modbus.h, 336 -> modbus336.h).
std::string versionedName(const std::string& path, int ver);

// A version pair a.b or a,b from s between the two marks (empty marks: the whole line).
// `text` is empty when no number could be read. The first form keeps major and minor apart; the
// second reads both into one value, so that the number after the last separator counts.
constexpr int kNoVersion = -1000000000;
void readverpair(std::string_view s, std::string_view startMark, std::string_view endMark, int& major,
                 int& minor, std::string& text);
void readverpair(std::string_view s, std::string_view startMark, std::string_view endMark, int& value,
                 std::string& text);

namespace initgen {

// Splits file bytes at CR LF, LF or a lone CR; a last line without an end counts, a final line
// end does not make an empty line. The lines keep their bytes.
std::vector<std::string> splitLines(std::string_view bytes);
// Every line followed by CR LF, the last too.
std::string joinLines(const std::vector<std::string>& lines);
// ASCII letters to lower case, other bytes unchanged (the markers are ASCII).
std::string lowerAscii(std::string_view s);
// A folder and a name joined by one '/'.
std::string joinPath(const std::string& dir, const std::string& name);
// 1-based byte position of sub in s, 0 when absent.
std::size_t pos(std::string_view sub, std::string_view s);
inline bool contains(std::string_view s, std::string_view sub) {
    return s.find(sub) != std::string_view::npos;
}
// What follows the first ';' of a line, all of it when it has none.
std::string afterSemicolon(std::string_view s);

}  // namespace initgen
