#include "lmaline/lma_tools.h"

#include "link/tlog.h"
#include "platform/messages.h"

double lma_timescale = 1.0;

void lmaPause(int ms) {
    platform::pauseWithMessages(static_cast<int>(ms * lma_timescale));
}

void lmaLog(const std::string& line) {
    if (oplog != nullptr) oplog->Add(line);
}
