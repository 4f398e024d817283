#include "monitor/line_tools_face.h"

#include <QCheckBox>
#include <QPushButton>

#include "monitor/feature_flags.h"
#include "monitor/form7.h"
#include "platform/ui/silent_check.h"

namespace lmamonitor {

namespace {

// The monitor if it is made: asking about it, or redrawing it, makes none.
TForm7* monitor() {
    return Form7.built();
}

}  // namespace

int sbp() {
    // The save is the monitor's, status line and all: it is made for it.
    return Form7.get() != nullptr ? Form7->sbp() : 1;
}

void Draw() {
    if (TForm7* m = monitor()) m->Draw();
}

void SetAmpSigNorm(bool norm) {
    if (TForm7* m = monitor()) m->SetAmpSigNorm(norm);
}

void mmPomDev() {
    if (TForm7* m = monitor()) m->mmPomDev();
}

bool live() {
    const TForm7* m = monitor();
    return m != nullptr && m->fl_MonitorOn;
}

int manufactureMode() {
    const TForm7* m = monitor();
    return m != nullptr ? m->manufacture_mode : 0;
}

bool godMode() {
    const TForm7* m = monitor();
    return m != nullptr && m->fl_godmode;
}

int featureFlags() {
    return fl_xxx;
}

bool cursorTracking() {
    const TForm7* m = monitor();
    return m != nullptr && m->cbCursorTracking->isChecked();
}

void setCursorTracking(bool on) {
    if (TForm7* m = monitor()) SetCheckedSilent(m->cbCursorTracking, on);
}

bool batchStep() {
    const TForm7* m = monitor();
    return m != nullptr && m->fl_prlzbusy;
}

void showSnapshot(int index) {
    TForm7* m = monitor();
    if (m == nullptr) return;
    m->index = index;
    m->load(index);
}

bool nextSnapshot() {
    TForm7* m = monitor();
    if (m == nullptr) return false;
    const int was = m->index;
    m->BTNext->click();
    return m->index != was;
}

}  // namespace lmamonitor
