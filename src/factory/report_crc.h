// Reports that end in a CRC-32 line: the checksum repcrc over a report's lines, and the hardware
// test window's report report_mch.txt, whose line "ALL HARDWARE TESTS ARE SUCCESSFULLY DONE"
// follows once every required test has its pass line in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace factory {

// The standard CRC-32 (zlib's crc32) of the bytes.
std::uint32_t crc32buf(const std::uint8_t* buf, std::size_t len);
// The checksum's bytes of lines: each line's UTF-16 units last first, each unit mod 255, at most
// 65000 bytes. The lines are taken as a file holds them: in Windows-1251, so a character the code
// page lacks counts as the '?' the file has.
// One UTF-16 unit's byte: the unit mod 255 (255 gives 0, 'А' 1040 gives 20).
std::uint8_t crcUnitByte(char16_t unit);
std::vector<std::uint8_t> repcrcBytes(const std::vector<std::string>& lines);
std::uint32_t repcrc(const std::vector<std::string>& lines);
// The CRC line: 8 upper-case hexadecimal digits.
std::string crcLine(const std::vector<std::string>& lines);

constexpr const char* kAllHardwareDone = "ALL HARDWARE TESTS ARE SUCCESSFULLY DONE";

// The pass texts of the hardware tests 1..12 (index 0 unused).
extern const std::vector<std::string> kPyxPassTexts;

// The report's lines after one result line is added: a report whose CRC line does not match is
// started afresh; the completion line follows the lines once, and only when tests is not empty
// and each of them has its pass text in some line; the CRC line ends them. completed tells
// whether the completion line is there.
std::vector<std::string> addReportLine(const std::vector<std::string>& file, const std::string& line,
                                       const std::vector<std::string>& passtext, const std::set<int>& tests,
                                       bool& completed);

}  // namespace factory
