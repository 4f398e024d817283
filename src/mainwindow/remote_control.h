// The remote-control file kav.cmd.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace remotectrl {

// Deletes the file, silently; false with the reason when it cannot. Tests replace it to stand
// for a file the user may not delete.
extern std::function<bool(const std::filesystem::path&, std::string&)> removeFile;

}  // namespace remotectrl
