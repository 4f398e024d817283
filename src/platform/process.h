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
// be created or the program cannot be run. When the child ends it is reaped and msg is posted to
// window with wParam = tag and lParam = the exit status as above; a window gone by then gets
// nothing, but the child is reaped all the same.
long startProcess(const std::vector<std::string>& argv, const std::string& workDir,
                  const std::string& outputPath, WindowHandle window, std::uint32_t msg, WParam tag,
                  std::string* error = nullptr);

// Ends a child started here together with everything it started (its process group) at once
// (SIGKILL): for a child that overran its bound and must no longer write. False when the child has
// already been reaped (nothing is signalled then) or the signal could not be sent. The end is
// reported as for any child, with the status 128 + 9.
bool endProcessGroup(long pid);

// Children started and not yet reaped.
int runningProcesses();

// True while a process of that id runs (this one included), also one of another user's; false for
// an id that names no process.
bool processExists(long pid);

// True while the process of that id runs this program: its executable is this process's (the same
// file, or the same path where a new build has replaced the file since). False for an id that
// names no process or a process of another program (an ended copy's id taken by another process).
// True as well where the system does not show another user's process: it may be a copy.
bool processRunsThisProgram(long pid);

}  // namespace platform
