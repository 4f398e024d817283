// The DSP tool chain's stand-in as the source generator's build tests name it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace srcbuild_test {

// configs/gmake.txt beside the executable in folder t names the stand-in the way gmake.txt names a
// tool chain, with an environment line of its own that hands it its plan, t/plan.txt.
inline void writeStandinGmake(const std::filesystem::path& t) {
    testutil::writeBytes(t / "exe/configs/gmake.txt", "\"" + std::string(KAV_DSP_STANDIN) +
                                                          "\"\r\nexport DSP_STANDIN_PLAN='" +
                                                          (t / "plan.txt").string() + "'\r\n");
}

// The processes of the process group that have not ended (a process that has ended and awaits its
// parent does not count).
inline std::vector<long> groupRunning(long group) {
    std::vector<long> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        std::getline(std::ifstream(it->path() / "stat"), stat);  // empty for one gone meanwhile
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 &&
            pgrp == group && state != 'Z' && state != 'X')
            found.push_back(std::stol(pid));
    }
    return found;
}

}  // namespace srcbuild_test
