// The folder copy and delete of the shared routines.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "link/regaccess.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// Paths may come with the installations' backslashes.
fs::path toPath(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return platform::resolveCaseInsensitive(fs::path(text));
}

bool copyEntry(const fs::path& from, const fs::path& to, bool fl_noconfirm) {
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        fs::create_directories(to, ec);
        if (ec) return false;
        bool ok = true;
        for (const fs::directory_entry& e : fs::directory_iterator(from, ec))
            ok = copyEntry(e.path(), to / e.path().filename(), fl_noconfirm) && ok;
        return ok && !ec;
    }
    if (fs::exists(to, ec) && !fl_noconfirm &&
        !platform::askYesNo("Replace the existing file " + to.string() + "?", "Copy"))
        return true;  // kept as the user chose
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    // The copy keeps the original's time: make decides what to rebuild by file times, and a build
    // copy is meant to reuse the objects it was copied with.
    fs::last_write_time(to, fs::last_write_time(from, ec), ec);
    return !ec;
}

// The path made absolute with "." and ".." resolved and symbolic links followed as far as they
// exist, so that a comparison sees where the path really leads.
fs::path realPath(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) return {};
    return r;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

bool CopyDir(const std::string& source, const std::string& destination, bool fl_noconfirm) {
    const fs::path from = toPath(source);
    const fs::path to = toPath(destination);
    std::error_code ec;
    if (source.empty() || destination.empty() || !fs::is_directory(from, ec)) return false;
    return copyEntry(from, to, fl_noconfirm);
}

bool DeleteDir(const std::string& folder, const std::string& within) {
    if (folder.empty() || within.empty()) return false;
    const fs::path target = realPath(toPath(folder));
    const fs::path base = realPath(toPath(within));
    if (target.empty() || base.empty()) return false;
    // Neither the root nor anything outside the folder the caller meant is ever deleted.
    if (target == target.root_path() || base == base.root_path()) return false;
    if (!isInside(target, base)) return false;
    std::error_code ec;
    if (!fs::exists(target, ec)) return false;
    fs::remove_all(target, ec);
    return !ec;
}
