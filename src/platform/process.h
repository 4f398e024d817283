// Child processes started without waiting for them: the tool chain's build scripts run this way,
// several side by side, while the window stays live.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace platform {

// How a child ended: its exit code, or 128 + the signal that killed it (the shells' convention).
// kProcessNotStarted when it could not be started at all.
constexpr int kProcessNotStarted = -1;

// Starts argv[0] (looked up in PATH) with argv, in workDir (the current folder when empty), its
// standard output and error written to outputPath (replaced), standard input from /dev/null.
// Returns at once: the process id, or kProcessNotStarted (error filled) when the output file cannot
// be created or the program cannot be run. The child leads a process group of its own, and its end
// is the whole group's: when it ends, whatever it started that still runs in the group is ended
// with it (a make its killed shell left running, a helper a tool chain leaves behind), and only
// once none of them runs any more is the child reaped and msg posted to window with wParam = tag
// and lParam = the child's exit status as above; a window gone by then gets nothing, but the child
// is reaped all the same.
// inheritFd, when not -1, is handed to the child as its descriptor 3 (a lock it holds with us).
long startProcess(const std::vector<std::string>& argv, const std::string& workDir,
                  const std::string& outputPath, WindowHandle window, std::uint32_t msg, WParam tag,
                  std::string* error = nullptr, int inheritFd = -1);

// Ends a child started here together with everything it started (its process group) at once
// (SIGKILL): for a child that overran its bound and must no longer write. False when the child has
// already been reaped (nothing is signalled then) or the signal could not be sent. The end is
// reported as for any child, with the status 128 + 9.
bool endProcessGroup(long pid);

// Children started and not yet reaped.
int runningProcesses();
// True while that child of ours has not been reaped (it runs, or has just ended).
bool childRunning(long pid);

// The processes, this one aside, that hold the file open (as a lock's holders hold it): their ids
// and program names. Only processes the system shows us are seen.
struct FileHolder {
    long pid = 0;
    std::string name;
};
std::vector<FileHolder> fileHolders(const std::string& path);

// True while a process of that id runs (this one included), also one of another user's; false for
// an id that names no process.
bool processExists(long pid);

// An exclusive lock (flock) on a file, through a descriptor of its own. The lock belongs to the
// open file, not to its name: the file is never replaced or removed while anyone may hold it. A
// child given the descriptor (startProcess's inheritFd) holds the lock with us, and it stays held
// until every holder has closed it or ended, whichever process that is.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock without waiting, the file made when missing. False when another holds it
    // (holder filled with the file's text, which names the holder) or the file cannot be opened
    // (error filled, holder left empty).
    bool tryLock(const std::string& path, std::string* holder, std::string* error, unsigned mode = 0644);
    // Replaces the file's text: what a refused taker is shown.
    bool setText(const std::string& text);
    void release();
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// True when someone holds the lock on the file (this process included); holder then gets the
// file's text. A file that does not exist is held by none.
bool fileLocked(const std::string& path, std::string* holder);

// Notes every change to one file from start() on: its text written (in place or by a rename over
// it), the file removed or made anew, its folder moved or removed. It tells that a change came,
// not what: a file written back as it was counts as changed, so that a change and its undoing in
// between two looks are never missed. Its descriptor is not handed to children.
class FileChangeWatch {
public:
    FileChangeWatch() = default;
    ~FileChangeWatch() { stop(); }
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    // False (error filled) when the system cannot watch it; the file itself need not exist.
    bool start(const std::string& path, std::string* error = nullptr);
    // True once a change has come since start, or the watch lost count of them (too many at once)
    // or does not run (never started, or stopped): what it cannot vouch for counts as changed.
    bool changed();
    void stop();

private:
    int fd_ = -1;
    int folderWatch_ = -1;
    int fileWatch_ = -1;
    std::string name_;
    bool changed_ = false;
};

// True while the process of that id runs this program: its executable is this process's (the same
// file, or the same path where a new build has replaced the file since). False for an id that
// names no process or a process of another program (an ended copy's id taken by another process).
// True as well where the system does not show another user's process: it may be a copy.
bool processRunsThisProgram(long pid);

}  // namespace platform
