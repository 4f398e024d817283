// The firmware build's side of the DSP tool chain: the build script, the converted loader image and
// the batch list that goes with the images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lmaline/source_build.h"

namespace srcbuild {

inline constexpr const char* kCmpScript = "cmp.bat";
inline constexpr const char* kCmpLog = "cmp.log";
// The mark of a build copy whose last build has not ended well: written as a build starts and
// removed only when the program has seen it end with its images. A build still running, one ended
// short or failed, and one that ran on after the program ended leave it, and the collection takes
// no image from a copy that has it.
inline constexpr const char* kCmpRunning = "cmp.run";
// The lock a build holds on its copy for as long as it runs (the build's processes hold it with
// the program, so it outlives a program that did not stop it): one build of a copy at a time, in
// any window and any copy of the program. Its text names the build that holds it.
inline constexpr const char* kCmpLock = "cmp.lock";
// Beside the images, written when a build has been seen to end well: the content hashes of the
// init.cpp it read and of the images it left. The init.cpp it read is the one it started on when
// nothing wrote init.cpp while it ran (the make reads it at a moment of its own); otherwise the
// record says so, and holds no init.cpp. The collection takes images only where this record
// matches the copy's init.cpp and images as they are then.
inline constexpr const char* kBuildRecord = "build.txt";
// The record's init.cpp line of a build during which init.cpp was written.
inline constexpr const char* kInitChanged = "changed";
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

// The crash-safe writer's temporary files: it writes "." + name + ".tmp" + its process id + "_" +
// a count beside the file and renames it over the file. One that a writer killed between the two
// is left behind, cut short or whole but never the file itself: it is no part of a folder's
// contents.
bool isWriterTemporary(const std::string& fileName);
// Which of them removeWriterTemporaries removes: those whose writer no longer runs (a running one
// may still rename its file into place), or all (copies of them, which nobody renames).
enum class Temporaries { Stale, All };
// Removes the writer's temporaries from the folder and the folders within it.
void removeWriterTemporaries(const std::filesystem::path& folder, Temporaries which);
// Removes the stale temporaries of that one file from its folder.
void removeStaleTemporariesOf(const std::filesystem::path& file);

}  // namespace srcbuild

#include <functional>
#include <memory>

#include "platform/messages.h"
#include "platform/process.h"

namespace srcbuild {

// One run of a build copy's cmp.bat.
struct BuildRun {
    std::string vn;
    std::string copy;
    bool running = true;
    int status = 0;        // the exit status once ended
    long pid = 0;          // the build script's process, leader of the build's process group
    bool stopped = false;  // ended by the program (endSince): it has no more to write
    std::string initHash;  // init.cpp's content hash as the build started
    // Every change to init.cpp from the build's start to its end (the build's own share of it)
    std::shared_ptr<platform::FileChangeWatch> initWatch;
    bool initChanged = false;  // once ended: init.cpp was written while it ran
};

// The builds started from the window: each cmp.bat runs under /bin/sh beside the others, its
// output going to cmp.log beside it; the end of each is handed to onEnd on the UI thread.
class Builds : public platform::MessageTarget {
public:
    explicit Builds(std::function<void(const BuildRun&)> onEnd);
    ~Builds() override;
    Builds(const Builds&) = delete;
    Builds& operator=(const Builds&) = delete;

    // Locks the build copy (kCmpLock), marks it (kCmpRunning) and starts its cmp.bat; false
    // (error filled) when it could not be started. A copy that another build holds is refused:
    // runningBuild then names that build. The mark goes when the build has ended with status 0 and
    // its images, which are then recorded (kBuildRecord).
    bool start(const std::string& vn, const std::string& copy, std::string* error,
               std::string* runningBuild = nullptr);
    // The last run of the sensor, or null; lastSince looks only at runs from index first on.
    const BuildRun* last(const std::string& vn) const { return lastSince(vn, 0); }
    const BuildRun* lastSince(const std::string& vn, std::size_t first) const;
    std::size_t count() const { return runs_.size(); }
    int running() const;
    // Ends the builds from index first on that still run, each with all it started; the sensors
    // of those ended, in the order they were started (one ended before is not named again).
    // Their ends arrive as for any build.
    std::vector<std::string> endSince(std::size_t first);
    // The sensors whose builds this program could not end: still running, not ended by it.
    std::vector<std::string> leftRunning() const;
    // The sensors whose builds run, in the order they were started.
    std::vector<std::string> runningSensors() const;
    void handleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam lParam) override;

private:
    std::function<void(const BuildRun&)> onEnd_;
    std::vector<BuildRun> runs_;
    std::vector<std::unique_ptr<platform::FileLock>> locks_;  // each run's hold on its copy
    platform::WindowHandle handle_ = 0;
};

// The last lines of a build's output, for the log of a failed build.
std::vector<std::string> lastLines(const std::string& path, std::size_t count);

// True when the build copy holds both images a build leaves.
bool imagesPresent(const std::string& copy);
// True when the build copy bears the mark of a build not seen to end well (kCmpRunning).
bool buildUnfinished(const std::string& copy);
// True while a build holds the copy (in this program or another); holder names it.
bool buildHeld(const std::string& copy, std::string* holder);
// What holds the copy, from the lock's text (the build that took it): that build while its
// process holds the lock (or where it cannot be told), else the processes it left that still do.
std::string copyHolder(const std::string& lockPath, const std::string& lockText);
// The log line of a step refused on a copy that a build holds: what was not done, and the build.
std::string heldCopyLine(const std::string& vn, const std::string& notDone, const std::string& holder);

// A file's content hash (SHA-256, hex); empty when it cannot be read.
std::string fileHash(const std::filesystem::path& path);
// Records, beside the images, the hash of the init.cpp a build read (kInitChanged: init.cpp was
// written while it ran) and its images' hashes.
bool recordBuild(const std::string& copy, const std::string& initHash);
// True when the record matches the copy's init.cpp and images as they are: the images are the
// build's of this init.cpp. why tells what does not match.
bool builtFromCurrentInit(const std::string& copy, std::string* why);

}  // namespace srcbuild
