// The 64-beam sensor's snapshot of all its beams: the sensor fills its buffer on request, the
// buffer is read at a raised line speed into the snapshot object and written as one snapshot
// file per beam, numbered after the snapshots the folder already holds.
#pragma once

#include <functional>
#include <string>

class TFotFile;

namespace factory {

// 0 when the 64 files were written; -1 a request write failed, -2 the buffer never filled, -3
// the transfer failed, -4 `stopped` held (the run it belongs to was stopped) before the files
// were written. Nothing is written into the folder on a failure.
constexpr int kPhotoStopped = -4;
int readBufferFot(TFotFile& fot, const std::string& folder, int baud,
                  const std::function<void(const std::string&)>& log,
                  const std::function<bool()>& stopped = {});

}  // namespace factory
