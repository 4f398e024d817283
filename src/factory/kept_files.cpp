#include "factory/kept_files.h"

#include <algorithm>
#include <system_error>

#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {
// True when path lies within folder (or is it).
bool within(const fs::path& path, const fs::path& folder) {
    const fs::path p = path.lexically_normal(), f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // the empty last part of a folder named with a trailing '/'
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}
}  // namespace

void KeptFiles::keep(const fs::path& path) {
    const fs::path found = platform::resolveCaseInsensitive(path);
    if (std::any_of(files_.begin(), files_.end(), [&](const Earlier& e) { return e.path == found; })) return;
    Earlier e;
    e.path = found;
    std::error_code ec;
    // A file that cannot be read is not one this run may put back: it is left to the run.
    if (fs::exists(found, ec)) {
        if (!platform::readFileBytes(found, e.bytes)) return;
        e.existed = true;
    }
    files_.push_back(std::move(e));
}

void KeptFiles::restore(const fs::path& folder) {
    const fs::path resolved = folder.empty() ? fs::path() : platform::resolveCaseInsensitive(folder);
    std::vector<Earlier> left;
    for (Earlier& e : files_) {
        if (!folder.empty() && !within(e.path, resolved)) {
            left.push_back(std::move(e));
            continue;
        }
        std::error_code ec;
        if (e.existed) {
            platform::writeFileAtomic(e.path, e.bytes);
        } else {
            fs::remove(e.path, ec);
        }
    }
    files_ = std::move(left);
}

}  // namespace factory
