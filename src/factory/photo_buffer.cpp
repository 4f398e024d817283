#include "factory/photo_buffer.h"

#include <cstdint>
#include <filesystem>
#include <vector>

#include "factory/man_io.h"
#include "factory/station.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/paths.h"

namespace factory {

namespace {
constexpr std::uint16_t kRequest = 1;
// The sensor reports the buffer's length in its first word once the snapshot is made.
constexpr int kLengthPolls = 101;
constexpr int kLengthPollMs = 50;
constexpr int kBeams = 64;
}  // namespace

int readBufferFot(TFotFile& fot, const std::string& folder, int baud,
                  const std::function<void(const std::string&)>& log, const std::function<bool()>& stopped) {
    const auto stop = [&stopped] { return stopped && stopped(); };
    if (stop()) return kPhotoStopped;
    fot.SetPath(folder);
    if (!writeRegister(regmap::buffer_fot, 0, manio::kMapped)) {
        log("error w buffer_fot");
        return -1;
    }
    if (!writeRegister(regmap::fl_request_buffer_fot, kRequest, manio::kMapped)) {
        log("error w fl_request_buffer_fot");
        return -1;
    }
    std::uint16_t length = 0;
    for (int i = 0; i < kLengthPolls && length == 0; ++i) {
        if (stop()) return kPhotoStopped;
        const bool read = readRegister(regmap::buffer_fot, length, manio::kMapped);
        manPause(kLengthPollMs);
        if (!read) break;
    }
    // A stop that came while the length was read begins no transfer.
    if (stop()) return kPhotoStopped;
    if (length == 0) {
        log("Wait fot timeout");
        return -2;
    }
    std::vector<std::uint16_t> data(length);
    std::string report;
    // The transfer looks at the stop before each frame and each speed change: stopped, it ends
    // there with the line's speed put back.
    const int transfer = regmap::buffer_fot == 0
                             ? 1
                             : ReadBlockFast(static_cast<std::uint16_t>(regmap::buffer_fot), length, data,
                                             report, baud, manio::kAttempts, -1, stop);
    if (transfer == kBlockStopped) return kPhotoStopped;
    if (transfer != 0) {
        log(report);
        log("R buffer_fot error");
        log("ERROR: NO FOT read");
        return -3;
    }
    fot.data7k20 = std::move(data);
    log("R buffer_fot: OK");
    log(">>Baudrate: " + report);
    // A buffer that does not hold the beams would be written as 64 empty snapshots.
    if (const int rc = fot.GetBeamFot(1); rc != 0) {
        log(platform::Format("R buffer_fot: no beams in the buffer (%d)", rc));
        log("ERROR: NO FOT read");
        return -3;
    }
    // A stop that came during the transfer files nothing.
    if (stop()) return kPhotoStopped;
    fot.SearchFot();
    for (int beam = 1; beam <= kBeams; ++beam) {
        fot.GetBeamFot(beam);
        fot.WriteToFile(fot.LastIndex + 1);
    }
    // The files as they are named in the folder.
    const auto name = [&fot](int n) {
        const std::string zap = platform::Format("ZAP%d.FOT", n);
        return platform::resolveCaseInsensitive(std::filesystem::path(fot.path) / zap).filename().string();
    };
    log(fot.path + name(fot.LastIndex - (kBeams - 1)) + ".." + name(fot.LastIndex));
    return 0;
}

}  // namespace factory
