// The firmware build tree: each sensor's copy of a firmware source tree, its two patched build
// files, and the copies made for the rest of the batch.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace srcbuild {

using Log = std::function<void(const std::string&)>;

// CopySrcToOne's result bits; only 0 lets the preparation go on.
enum CopyCode : int {
    kCopyOk = 0,
    kCopyFailed = 1,
    kHardDeleteFailed = 2,
    kNoHardFolder = 4,
    kInitDeleteFailed = 8,
    kNoInitFile = 16,
    kHardCreateFailed = 32,  // the build output folder could not be made: nothing could be built
};

// WriteMyDef's results.
enum MyDefResult : int { kMyDefOk = 0, kMyDefMissing = 1, kMyDefNoMarker = 2, kMyDefWriteError = 4 };
// WriteMAK's results.
enum MakResult : int { kMakOk = 0, kMakNoGmake = 1, kMakBadPath = 2, kMakMissing = 3, kMakNoPlace = 4 };

inline constexpr const char* kDefineMarker = "//>put define here!";
inline constexpr const char* kIndicatorMarker = "//IND_ON";
inline constexpr const char* kHardFolder = "HARD2RLS";
inline constexpr const char* kMakFile = "KAV_21489.mak";

// The models whose firmware drives an indicator.
bool indicatorModel(int model);

// The tool chain's folder from line 0 of gmake.txt: the text after its first double quote and
// before the first "\gmake" (or "/gmake") that follows; nothing when either is missing.
std::optional<std::string> toolChainFolder(const std::string& gmakeLine0);

// Copies the source tree into the build copy and empties its build output. Result bits above.
int CopySrcToOne(const std::string& source, const std::string& target, const Log& log);

// The line after the first define marker of mydef.h (the last line is not examined); empty when
// the file is missing or has no marker (then logged).
std::string GetMyDef(const std::string& path, const Log& log);

// Writes the indicator line and the define line after their markers.
int WriteMyDef(const std::string& path, const std::string& define, bool indicator, const Log& log);

// Points the make file's ADI_DSP line at the tool chain that gmake.txt names.
int WriteMAK(const std::string& gmakePath, const std::string& makPath, const Log& log);

// Copies the chosen sensor's build copy to every other sensor of the list and removes there
// what must come from that sensor's own build. Returns the number of copies made.
int CopySrcToAll(const std::string& dirsource2, const std::vector<std::string>& sensors,
                 const std::string& chosen, const Log& log);

}  // namespace srcbuild
