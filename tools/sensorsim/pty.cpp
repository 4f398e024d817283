/*
 * Opens a pseudo-terminal pair set to raw 9600 Bd and publishes device names through symlinks that
 * are swapped in by rename.
 */
#include "sensorsim/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace sensorsim {

bool openRawPty(RawPty& pty) {
    int master = -1, slave = -1;
    char name[256] = {};
    // On failure pty is left as it was.
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, fcntl(master, F_GETFD) | FD_CLOEXEC);
    fcntl(slave, F_SETFD, fcntl(slave, F_GETFD) | FD_CLOEXEC);
    pty = RawPty{master, slave, name};
    return true;
}

void linkStably(const std::string& target, const std::string& linkPath) {
    const std::string tmp = linkPath + ".new";
    ::unlink(tmp.c_str());
    // A stale .new link is removed first so that symlink can create it; rename then replaces an
    // existing link in one step, and if symlink fails the old link stays.
    if (::symlink(target.c_str(), tmp.c_str()) == 0) std::rename(tmp.c_str(), linkPath.c_str());
}

}  // namespace sensorsim
