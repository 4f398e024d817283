// The firmware build's side of the DSP tool chain: the build script, the converted loader image and
// the batch list that goes with the images.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lmaline/source_build.h"

namespace srcbuild {

inline constexpr const char* kCmpScript = "cmp.bat";
inline constexpr const char* kCmpLog = "cmp.log";
inline constexpr const char* kMakeTarget = "KAV_21489_HARD2RLS";
// The loader image's bytes before the length is inserted.
inline constexpr std::size_t kLdrHeadBytes = 1536;

// A text as one word for /bin/sh, whatever it holds (blanks, quotes, '$').
std::string shellQuote(const std::string& text);

// cmp.bat's lines for the build copy: for one sensor the gmake.txt lines 1.. as the user wrote
// them, then the change to the build copy and the make line (gmake.txt's line 0 with the quoted
// make file and the target). The script runs under /bin/sh; it never waits for a key.
std::vector<std::string> cmpBatLines(const std::vector<std::string>& gmake, const std::string& buildCopy,
                                     bool oneSensor);
// Writes cmp.bat into the build copy with LF line ends; false when it cannot be written.
bool writeCmpBat(const std::vector<std::string>& gmake, const std::string& buildCopy, bool oneSensor);

std::uint8_t BitRev(std::uint8_t b);
// The converted image of a loader image's bytes.
std::string convertLdr(const std::string& ldr);
// Converts HARD2RLS\KAV_21489.ldr of the build copy into HARD2RLS\KAV_21489_.bin: 0 converted,
// 1 the .ldr unreadable (any older converted image is removed), 2 the output not written. The
// output is written whole or not at all.
int LDRConvert(const std::string& buildCopy, const Log& log);

// VN_ZN.txt's lines: the model with the date, the customer and invoice unless they still show
// their captions, the count and one line per sensor (ZNum, sensor number).
std::vector<std::string> vnZnLines(const std::string& modelName, const std::string& dateTime,
                                   const std::string& customer, const std::string& invoice,
                                   const std::vector<std::pair<int, std::string>>& zns);

}  // namespace srcbuild
