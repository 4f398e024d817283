#include "lmaline/lma_tools.h"

#include "link/tlog.h"
#include "platform/messages.h"

double lma_timescale = 1.0;

int lmaScaled(int ms) {
    return static_cast<int>(ms * lma_timescale);
}

void lmaPause(int ms) {
    platform::pauseWithMessages(lmaScaled(ms));
}

void lmaLog(const std::string& line) {
    if (oplog != nullptr) oplog->Add(line);
}
