// The DSP tool chain's stand-in as the source generator's build tests name it.
#pragma once

#include <filesystem>
#include <string>

#include "common/temp_dir.h"

namespace srcbuild_test {

// configs/gmake.txt beside the executable in folder t names the stand-in the way gmake.txt names a
// tool chain, with an environment line of its own that hands it its plan, t/plan.txt.
inline void writeStandinGmake(const std::filesystem::path& t) {
    testutil::writeBytes(t / "exe/configs/gmake.txt", "\"" + std::string(KAV_DSP_STANDIN) +
                                                          "\"\r\nexport DSP_STANDIN_PLAN='" +
                                                          (t / "plan.txt").string() + "'\r\n");
}

}  // namespace srcbuild_test
