// The pseudo-terminals the simulator offers its clients.
#pragma once

#include <string>

namespace sensorsim {

// A pair raw from the start (so a client that does not configure the line still gets bytes as
// sent) at 9600 Bd, the master side non-blocking, neither side inherited by child processes.
struct RawPty {
    int master = -1;
    int slave = -1;
    std::string path;  // the slave side's device
};
bool openRawPty(RawPty& pty);

// Points linkPath at target, replacing an existing link in one step, so a client never finds the
// name missing while it moves.
void linkStably(const std::string& target, const std::string& linkPath);

}  // namespace sensorsim
