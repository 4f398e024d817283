#include "monitor/line_tools_face.h"

#include <QCheckBox>
#include <QPushButton>

#include "monitor/feature_flags.h"
#include "monitor/form7.h"
#include "platform/ui/silent_check.h"

namespace lmamonitor {

int sbp() {
    return Form7 != nullptr ? Form7->sbp() : 1;
}

void Draw() {
    if (Form7 != nullptr) Form7->Draw();
}

void SetAmpSigNorm(bool norm) {
    if (Form7 != nullptr) Form7->SetAmpSigNorm(norm);
}

void mmPomDev() {
    if (Form7 != nullptr) Form7->mmPomDev();
}

bool live() {
    return Form7 != nullptr && Form7->fl_MonitorOn;
}

int manufactureMode() {
    return Form7 != nullptr ? Form7->manufacture_mode : 0;
}

bool godMode() {
    return Form7 != nullptr && Form7->fl_godmode;
}

int featureFlags() {
    return fl_xxx;
}

bool cursorTracking() {
    return Form7 != nullptr && Form7->cbCursorTracking->isChecked();
}

void setCursorTracking(bool on) {
    if (Form7 != nullptr) SetCheckedSilent(Form7->cbCursorTracking, on);
}

bool batchStep() {
    return Form7 != nullptr && Form7->fl_prlzbusy;
}

void showSnapshot(int index) {
    if (Form7 == nullptr) return;
    Form7->index = index;
    Form7->load(index);
}

bool nextSnapshot() {
    if (Form7 == nullptr) return false;
    const int was = Form7->index;
    Form7->BTNext->click();
    return Form7->index != was;
}

}  // namespace lmamonitor
