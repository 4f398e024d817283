/*
 * Reads the connection state and device type from the global dev_link, asks the monitor whether it
 * is live, and looks for the editor's mark in a comment.
 */
#include "lmaline/lma_tools.h"

#include "link/tcol.h"
#include "monitor/line_tools_face.h"

bool lmaConnected() {
    return dev_link != nullptr && dev_link->t_connect >= 2;
}

int lmaDeviceType() {
    return dev_link != nullptr ? dev_link->dTip & 0xFF : 0;
}

bool lmaLive() {
    return lmamonitor::live();
}

bool lmaWrittenByEditor(const std::string& comment) {
    return comment.find(kLmaWrittenMark) != std::string::npos;
}
