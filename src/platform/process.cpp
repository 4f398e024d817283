// Child processes through posix_spawn, each reaped by a waiting thread of its own.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace platform {

namespace {

std::atomic<int> g_running{0};

// The descriptor a child gets its inherited lock on; ours are all above it (opened close-on-exec
// at kOwnFdFloor or higher), so the dup2 never lands on the descriptor it copies.
constexpr int kInheritedFd = 3;
constexpr int kOwnFdFloor = 10;

// The children not yet reaped. A child leaves the set, under the lock, before it is reaped: while
// it is in the set its id (and with it its process group's) cannot have gone to another process.
std::mutex g_liveLock;
std::set<pid_t> g_live;

// How long the rest of a child's process group gets to go once it has been ended (SIGKILL cannot
// be held off, but a process in the middle of a disk write ends only when the write is done).
constexpr auto kGroupEndBound = std::chrono::seconds(5);
constexpr auto kGroupLook = std::chrono::milliseconds(5);

// Calls each(pid) for every process the system shows, until it returns false.
void eachProcess(const std::function<bool(long pid)>& each) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && !each(pid)) break;
    }
    ::closedir(proc);
}

// The text of a small file of /proc (empty when it cannot be read).
std::string procText(const std::string& path) {
    std::string text;
    char buf[512];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) text.assign(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// True while a process other than the leader, not yet ended, belongs to the leader's group.
bool groupMembersRun(pid_t leader) {
    bool found = false;
    eachProcess([&](long pid) {
        if (pid == leader) return true;
        const std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
        // "pid (name) state ppid pgrp ...": the name may hold anything, the last ')' ends it.
        const std::string::size_type close = stat.rfind(')');
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (close == std::string::npos ||
            std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3)
            return true;
        found = pgrp == leader && state != 'Z' && state != 'X';
        return !found;
    });
    return found;
}

// The leader has ended (not yet reaped, so its group's id is still its own): what remains of the
// group is ended, and waited for within a bound.
void endRestOfGroup(pid_t leader) {
    if (!groupMembersRun(leader)) return;
    ::kill(-leader, SIGKILL);
    const auto until = std::chrono::steady_clock::now() + kGroupEndBound;
    while (groupMembersRun(leader) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kGroupLook);
}

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 255;
}

}  // namespace

long startProcess(const std::vector<std::string>& argv, const std::string& workDir,
                  const std::string& outputPath, WindowHandle window, std::uint32_t msg, WParam tag,
                  std::string* error, int inheritFd) {
    auto fail = [&](const std::string& why, int err) {
        if (error) *error = why + ": " + std::strerror(err);
        return static_cast<long>(kProcessNotStarted);
    };
    if (argv.empty()) return fail("no program", EINVAL);
    // The output file is opened here rather than in the child so that a bad path is reported now.
    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return fail("cannot create " + outputPath, errno);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        const int err = errno;
        ::close(out);
        return fail("cannot open /dev/null", err);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    // dup2 clears close-on-exec on the copy, so the child keeps it across exec.
    if (inheritFd >= 0) posix_spawn_file_actions_adddup2(&actions, inheritFd, kInheritedFd);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that the build's children can be told apart from ours.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in);
    ::close(out);
    if (rc != 0) return fail("cannot run " + argv[0], rc);

    ++g_running;
    {
        const std::lock_guard<std::mutex> lock(g_liveLock);
        g_live.insert(pid);
    }
    std::thread([pid, window, msg, tag] {
        // Wait for the end without reaping, so that endProcessGroup never signals a reused id.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        endRestOfGroup(pid);
        int st = 0;
        pid_t r;
        {
            const std::lock_guard<std::mutex> lock(g_liveLock);
            g_live.erase(pid);
            do {
                r = ::waitpid(pid, &st, 0);
            } while (r < 0 && errno == EINTR);
        }
        const int status = r == pid ? statusOf(st) : 255;
        --g_running;
        postMessage(window, msg, tag, status);
    }).detach();
    return pid;
}

bool endProcessGroup(long pid) {
    const std::lock_guard<std::mutex> lock(g_liveLock);
    if (pid <= 0 || !g_live.count(static_cast<pid_t>(pid))) return false;
    return ::kill(-static_cast<pid_t>(pid), SIGKILL) == 0;
}

std::vector<FileHolder> fileHolders(const std::string& path) {
    std::vector<FileHolder> out;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return out;
    const pid_t self = ::getpid();
    eachProcess([&](long pid) {
        if (pid == self) return true;
        const std::string base = "/proc/" + std::to_string(pid);
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (fds == nullptr) return true;  // another user's, or gone
        bool holds = false;
        while (dirent* f = ::readdir(fds)) {
            struct stat st {};
            if (f->d_name[0] == '.' || ::stat((base + "/fd/" + f->d_name).c_str(), &st) != 0) continue;
            if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (!holds) return true;
        std::string name = procText(base + "/comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        out.push_back({pid, name});
        return true;
    });
    return out;
}

bool processExists(long pid) {
    if (pid <= 0 || pid > static_cast<long>(std::numeric_limits<pid_t>::max())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {

// What a process's executable link names, without the mark the system adds once the file is gone
// (a build that replaced the program while a copy of it ran).
std::string executableLinkText(const std::string& link) {
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string text(buf, static_cast<std::size_t>(n));
    constexpr std::string_view kGone = " (deleted)";
    if (text.size() > kGone.size() && text.compare(text.size() - kGone.size(), kGone.size(), kGone) == 0)
        text.resize(text.size() - kGone.size());
    return text;
}

}  // namespace

bool processRunsThisProgram(long pid) {
    if (!processExists(pid)) return false;
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat self {};
    struct stat other {};
    if (::stat("/proc/self/exe", &self) != 0) return true;  // nothing to compare with: it may be a copy
    if (::stat((proc + "/exe").c_str(), &other) != 0) {
        // Another user's process, or one the system hides: it may be a copy. A process that shows
        // but has no executable (one that has ended and awaits its parent) runs no program.
        const int err = errno;
        struct stat dir {};
        return err == EACCES || err == EPERM || ::stat(proc.c_str(), &dir) != 0;
    }
    if (other.st_dev == self.st_dev && other.st_ino == self.st_ino) return true;
    const std::string own = executableLinkText("/proc/self/exe");
    return !own.empty() && own == executableLinkText(proc + "/exe");
}

int runningProcesses() {
    return g_running.load();
}

bool childRunning(long pid) {
    const std::lock_guard<std::mutex> lock(g_liveLock);
    return pid > 0 && g_live.count(static_cast<pid_t>(pid)) != 0;
}

namespace {

std::string readAll(int fd) {
    std::string text;
    char buf[512];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, at)) > 0 && text.size() < 4096; at += n)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// The descriptor moved above kOwnFdFloor, close-on-exec; -1 (and fd closed) on failure.
int lifted(int fd) {
    if (fd < 0) return -1;
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, kOwnFdFloor);
    ::close(fd);
    return high;
}

}  // namespace

bool FileLock::tryLock(const std::string& path, std::string* holder, std::string* error, unsigned mode) {
    release();
    if (holder) holder->clear();
    const int fd = lifted(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) < 0 && errno == EINTR) {
    }
    if (rc < 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            if (holder) *holder = readAll(fd);
        } else if (error) {
            *error = "cannot lock " + path + ": " + std::strerror(err);
        }
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool FileLock::setText(const std::string& text) {
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;
    return ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

void FileLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);  // our hold ends; a child given the descriptor holds on until it ends
    fd_ = -1;
}

bool fileLocked(const std::string& path, std::string* holder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) < 0 && errno == EINTR) {
    }
    const bool held = rc < 0 && errno == EWOULDBLOCK;
    if (held && holder) *holder = readAll(fd);
    ::close(fd);  // a lock taken for the look goes with the descriptor
    return held;
}

bool FileChangeWatch::start(const std::string& path, std::string* error) {
    stop();
    changed_ = false;
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    fd_ = lifted(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (fd_ >= 0) {
        // The folder tells of the name (written, replaced, removed, made); the file, while it is
        // the one the name names, of writes into it from any folder it is linked in.
        folderWatch_ = ::inotify_add_watch(fd_, folder.c_str(),
                                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                               IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        fileWatch_ = ::inotify_add_watch(fd_, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    }
    if (fd_ < 0 || folderWatch_ < 0) {
        if (error) *error = "cannot watch " + path + ": " + std::strerror(errno);
        stop();
        return false;
    }
    return true;
}

bool FileChangeWatch::changed() {
    if (fd_ < 0) return true;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while (!changed_ && ((n = ::read(fd_, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))) {
        for (ssize_t at = 0; n > 0 && at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF)) changed_ = true;
            // The file's own watch goes with the file: its removal shows in the folder.
            else if (e->wd == fileWatch_ && (e->mask & (IN_MODIFY | IN_CLOSE_WRITE)))
                changed_ = true;
            // Names are matched as the program finds files, without regard to case.
            else if (e->wd == folderWatch_ && e->len > 0 && ::strcasecmp(e->name, name_.c_str()) == 0)
                changed_ = true;
            else if (e->wd == folderWatch_ && (e->mask & IN_IGNORED))
                changed_ = true;  // the folder is gone
        }
    }
    return changed_;
}

void FileChangeWatch::stop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = folderWatch_ = fileWatch_ = -1;
}

}  // namespace platform
