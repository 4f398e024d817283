// The temporaries of the crash-safe writer that a process killed in a write leaves behind.
#include "platform/temporaries.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/process.h"

namespace platform {

long temporaryWriter(const std::string& fileName) {
    // "." + at least one character of the file's name + ".tmp" + digits + "_" + digits.
    const std::size_t tmp = fileName.rfind(".tmp");
    // rfind takes the last ".tmp", so a name holding ".tmp" itself, such as ".a.tmp.txt.tmp42_0",
    // still yields 42.
    if (fileName.size() < 2 || fileName[0] != '.' || tmp == std::string::npos || tmp < 2) return 0;
    const std::size_t under = fileName.find('_', tmp + 4);
    auto digits = [&](std::size_t from, std::size_t to) {
        return to > from && to - from <= 10 &&
               std::all_of(fileName.begin() + static_cast<std::ptrdiff_t>(from),
                           fileName.begin() + static_cast<std::ptrdiff_t>(to),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    if (under == std::string::npos || !digits(tmp + 4, under) || !digits(under + 1, fileName.size()))
        return 0;
    // Example: ".log.txt.tmp1234_7" gives 1234.
    return std::stol(fileName.substr(tmp + 4, under - tmp - 4));
}

std::vector<std::filesystem::path> removeOrphanedTemporaries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> removed;
    std::error_code ec;
    // An error opening or stepping through the folder ends the scan quietly, returning what was
    // removed so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        const long writer = temporaryWriter(it->path().filename().string());
        if (writer <= 0) continue;
        // A file carrying this process's own id is removed anyway. Since this runs before the
        // process writes, an earlier process with the same id left it.
        if (writer != static_cast<long>(::getpid()) && processRunsThisProgram(writer)) continue;
        std::error_code gone;
        // A failed removal is not reported; the file is only left out of the result.
        if (std::filesystem::remove(it->path(), gone)) removed.push_back(it->path());
    }
    return removed;
}

}  // namespace platform
