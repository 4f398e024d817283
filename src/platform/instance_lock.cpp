#include "platform/instance_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace fs = std::filesystem;

namespace {

bool usableFolder(const fs::path& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

fs::path instanceLockFolder() {
    std::string problem;
    return instanceLockFolder(problem);
}

fs::path instanceLockFolder(std::string& problem) {
    problem.clear();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        if (usableFolder(runtime)) return fs::path(runtime);
    }
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    const fs::path dir = base / ("kavcfg-" + std::to_string(::getuid()));
    // Private to the user: another user's copies must not be able to take or block our slots, nor
    // take our command lines. A folder of that name made by someone else, or open to others, is
    // never used (the temporary folder is shared by every user).
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = dir.string() + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        problem = dir.string() + ": " + std::strerror(errno);
        return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700) {
        problem = "The folder " + dir.string() +
                  " is not a folder of this user with access for this user alone (mode 0700); it is not "
                  "used. Remove it, or set XDG_RUNTIME_DIR.";
        return {};
    }
    return dir;
}

NamedMutex::~NamedMutex() {
    release();
}

bool NamedMutex::create(const std::string& name) {
    release();
    existed_ = false;
    error_.clear();
    std::string problem;
    const fs::path folder = instanceLockFolder(problem);
    if (folder.empty()) {
        error_ = problem;
        return false;
    }
    const fs::path file = folder / (name + ".lock");
    // Each taking opens the file anew, and each open file locks on its own, so a second lock in the
    // same process is refused just as one in another process is.
    std::string error;
    if (lock_.tryLock(file.string(), nullptr, &error, 0600)) return true;
    // Refused without an error: another holder has the name.
    existed_ = error.empty();
    error_ = existed_ ? file.string() + ": " + std::strerror(EWOULDBLOCK) : error;
    return false;
}

void NamedMutex::release() {
    lock_.release();
}

}  // namespace platform
