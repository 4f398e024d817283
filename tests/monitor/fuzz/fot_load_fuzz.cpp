// libFuzzer target: any bytes as a ZAP<n>.FOT file. Loading must never crash or read past a
// buffer, and whatever loads must write and load again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/globals.h"
#include "monitor/feature_flags.h"
#include "monitor/fot_file.h"

namespace {

std::filesystem::path folder() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("fot_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFotFile fot;
    fot.SetPath(folder().string());
    // The link's model and the decimal mark change how a file is decoded.
    const int linkModel = size > 0 ? data[0] % 45 : 0;
    setCurrentDevice(350, linkModel, 0);
    dec_sep = (size > 1 && (data[1] & 1)) ? ',' : '.';
    fl_xxx = (size > 2 && (data[2] & 1)) ? xxxflag::ampsig : 0;
    {
        std::ofstream out(folder() / "ZAP0.FOT", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (fot.LoadFromFile(0) == 0 && fot.WriteToFile(1) == 0) fot.LoadFromFile(1);
    fot.NextFot();
    fot.PrevFot10();
    return 0;
}
