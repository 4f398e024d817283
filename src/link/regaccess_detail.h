// What the register access routines share among their own files: the address rule, the operation
// log line and the wait for one request.
#pragma once

#include <cstdint>
#include <string>

namespace regaccess_detail {

// 0 means the broadcast address, -1 the current device nd0; any other address stays.
int resolveAddress(int nd);
// A line in the operation log, when there is one.
void logOp(const std::string& line);
// Waits for the request; copies n words on success (words may be null). The status (0 ok).
int exchange(std::int64_t id, std::uint16_t* words, int n);

}  // namespace regaccess_detail
