// File and folder names as the installations use them.
#pragma once

#include <filesystem>

namespace platform {

// Finds an existing file or folder whose path matches without regard to case, component by
// component (files come from Windows installations). Returns the path as it exists on disk, or
// the path unchanged when nothing matches (so a new file gets the program's spelling).
std::filesystem::path resolveCaseInsensitive(const std::filesystem::path& path);

// The folder of the running executable, without a trailing separator.
std::filesystem::path executableDir();

// Makes executableDir() answer `dir` instead (empty: the real folder again), so that tests keep
// the program's configuration files in a folder of their own and never write beside the binary.
void setExecutableDirForTesting(const std::filesystem::path& dir);

}  // namespace platform
