// The temporary files of the crash-safe writer (writeFileAtomic in textfile.h) that a killed
// process leaves behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The process that wrote a temporary file of writeFileAtomic (".<name>.tmp<pid>_<n>"), or 0 for a
// name of no such file.
long temporaryWriter(const std::string& fileName);

// Removes from folder (its subfolders left alone) the temporaries writeFileAtomic leaves when its
// process is killed in the middle of a write, of writers that no longer run this program; a copy
// that still runs may be writing its own. Made for a copy's start, before it writes into the
// folder: a temporary that carries this process's own id was left by an earlier process of the
// same id. Returns the files removed.
std::vector<std::filesystem::path> removeOrphanedTemporaries(const std::filesystem::path& folder);

}  // namespace platform
