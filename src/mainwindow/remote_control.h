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

}  // namespace remotectrl
