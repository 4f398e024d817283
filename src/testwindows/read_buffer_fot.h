// The 64-beam snapshot buffer of the 64-channel sensor, read into 64 snapshot files.
#pragma once

#include <string>

// 0 when the 64 files were written; -1 a command write failed, -2 the buffer never filled,
// -3 the transfer failed.
int ReadBufferFot(const std::string& folder, int baud);
