// The remote-control file kav.cmd.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class QFileSystemWatcher;
class QString;

namespace remotectrl {

// Deletes the file, silently; false with the reason when it cannot. Tests replace it to stand
// for a file the user may not delete.
extern std::function<bool(const std::filesystem::path&, std::string&)> removeFile;
// Adds a folder to the watcher; false when the system gives no change notification for it. Tests
// replace it to stand for such a system.
extern std::function<bool(QFileSystemWatcher&, const QString&)> watchFolder;

// The system's request to end (SIGTERM, SIGINT, SIGHUP), taken as kav.cmd's close is: the log
// names the signal, the instance slot is given up, and the program ends the way every close does
// (a running script stops with its line in the log and status 1, files are left whole). Every
// copy obeys it, a viewer too; a signal after the first changes nothing.
void endOnSignal(int signal);

}  // namespace remotectrl
