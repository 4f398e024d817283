#include "lmaline/lma_tools.h"

#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/form7.h"
#include "platform/messages.h"

int lmaScaled(int ms) {
    return platform::scaledMs(ms);
}

void lmaPause(int ms) {
    platform::pauseWithMessages(lmaScaled(ms));
}

void lmaLog(const std::string& line) {
    if (oplog != nullptr) oplog->Add(line);
}

bool lmaConnected() {
    return dev_link != nullptr && dev_link->t_connect >= 2;
}

int lmaDeviceType() {
    return dev_link != nullptr ? dev_link->dTip & 0xFF : 0;
}

bool lmaLive() {
    return Form7 != nullptr && Form7->fl_MonitorOn;
}

bool lmaWrittenByEditor(const std::string& comment) {
    return comment.find(kLmaWrittenMark) != std::string::npos;
}
