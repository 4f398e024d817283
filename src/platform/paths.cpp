/*
 * Matches paths taken from Windows installations to files as they are spelled on disk, and finds
 * the executable's folder. resolveCaseInsensitive walks the path one component at a time, asking
 * findEntry for each name inside the folder reached so far. executableDir answers a test override
 * first, then Qt's application folder, then the target of /proc/self/exe.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <mutex>
#include <system_error>

#include "platform/delphi.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// The entry of dir whose name matches name ignoring case; an exact match wins.
bool findEntry(const fs::path& dir, const std::string& name, fs::path& found) {
    std::error_code ec;
    // The exact spelling is tried first, so the folder is listed only when it is missing.
    if (fs::exists(dir / name, ec)) {
        found = dir / name;
        return true;
    }
    // An empty dir lists the current folder, while found keeps the relative spelling.
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Installations name folders in Russian as often as in Latin letters.
        if (SameText(it->path().filename().string(), name)) {
            found = dir / it->path().filename();
            return true;
        }
    }
    return false;
}

}  // namespace

fs::path resolveCaseInsensitive(const fs::path& path) {
    std::error_code ec;
    // An existing path is returned untouched, with no walk.
    if (path.empty() || fs::exists(path, ec)) return path;
    fs::path current = path.has_root_path() ? path.root_path() : fs::path();
    for (const auto& part : path.relative_path()) {
        const std::string name = part.string();
        // "." and ".." are kept as written, never matched against entries.
        if (name == "." || name == "..") {
            current /= part;
            continue;
        }
        fs::path next;
        // One unmatched component gives back the whole original path, never a partly resolved one.
        if (!findEntry(current, name, next)) return path;
        current = next;
    }
    return current;
}

namespace {
std::mutex g_overrideMutex;
fs::path g_override;
}  // namespace

void setExecutableDirForTesting(const fs::path& dir) {
    std::lock_guard lock(g_overrideMutex);
    g_override = dir;
}

fs::path executableDir() {
    {
        std::lock_guard lock(g_overrideMutex);
        if (!g_override.empty()) return g_override;
    }
    if (QCoreApplication::instance()) {
        return fs::path(QCoreApplication::applicationDirPath().toStdString());
    }
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current folder is answered.
    return ec ? fs::current_path() : exe.parent_path();
}

}  // namespace platform
