#include "factory/kept_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// A short name for a path that stays the same from one run of the program to the next.
std::string keyOf(const fs::path& path) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : path.string()) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(h));
    return s;
}

constexpr const char* kPathExt = ".path";
constexpr const char* kBytesExt = ".bytes";
}  // namespace

fs::path KeptFiles::entry(const fs::path& path, const char* ext) const {
    return store_ / (keyOf(path) + ext);
}

void KeptFiles::store(const Earlier& e) const {
    if (store_.empty()) return;
    std::error_code ec;
    fs::create_directories(store_, ec);
    // The state first, then the name: an entry without its name is no entry.
    if (e.existed) platform::writeFileAtomic(entry(e.path, kBytesExt), e.bytes);
    platform::writeFileAtomic(entry(e.path, kPathExt), e.path.string());
}

void KeptFiles::unstore(const Earlier& e) const {
    if (store_.empty()) return;
    std::error_code ec;
    fs::remove(entry(e.path, kPathExt), ec);
    fs::remove(entry(e.path, kBytesExt), ec);
}

void KeptFiles::setStore(const fs::path& store) {
    store_ = store;
    if (store_.empty()) return;
    std::error_code ec;
    for (const fs::directory_entry& d : fs::directory_iterator(store_, ec)) {
        if (d.path().extension() != kPathExt) continue;
        std::string name;
        if (!platform::readFileBytes(d.path(), name) || name.empty()) continue;
        Earlier e;
        e.path = fs::path(name);
        if (std::any_of(files_.begin(), files_.end(), [&](const Earlier& k) { return k.path == e.path; }))
            continue;
        const fs::path bytes = entry(e.path, kBytesExt);
        e.existed = fs::exists(bytes, ec);
        if (e.existed && !platform::readFileBytes(bytes, e.bytes)) continue;
        files_.push_back(std::move(e));
    }
}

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
    store(e);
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
        unstore(e);
    }
    files_ = std::move(left);
    if (files_.empty()) clear();
}

void KeptFiles::clear() {
    files_.clear();
    if (store_.empty()) return;
    std::error_code ec;
    fs::remove_all(store_, ec);
}

}  // namespace factory
