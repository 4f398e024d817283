// Named locks that mark the running copies of the program, in place of named system mutexes: a
// lock file in the user's runtime folder held with flock. The kernel drops the lock when the
// holder ends, however it ends, so a crashed copy never leaves its slot taken.
#pragma once

#include <filesystem>
#include <string>

#include "platform/process.h"

namespace platform {

// $XDG_RUNTIME_DIR when set and usable, else kavcfg-<uid> in the temporary folder ($TMPDIR or
// /tmp), made with mode 0700 and used only while it is this user's folder with that mode. Empty
// when that folder is refused; problem then says why, for the user.
std::filesystem::path instanceLockFolder();
std::filesystem::path instanceLockFolder(std::string& problem);

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes the lock of that name. False when another holder has it (the system's "already
    // exists") or when the lock file cannot be made; errorText() then says which.
    bool create(const std::string& name);
    // Gives the lock up; nothing when none is held.
    void release();
    bool held() const { return lock_.fd() >= 0; }
    // True after a failed create because another holder has the name.
    bool existed() const { return existed_; }
    const std::string& errorText() const { return error_; }

private:
    FileLock lock_;
    bool existed_ = false;
    std::string error_;
};

}  // namespace platform
