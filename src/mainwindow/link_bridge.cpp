#include "mainwindow/link_bridge.h"

#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "monitor/fot_file.h"

void setLinkPeriods(tcol& link, int periodMinMs, int periodMaxMs) {
    link.periodmin(periodMinMs);
    link.periodmax(periodMaxMs);
}

int linkQueueCount(tcol& link) {
    std::lock_guard q(link.cs_queue);
    return link.count1;
}

void createSnapshotObject() {
    fot_file = new TFotFile;
    // The search applies a found sensor's model through the snapshot object, which also
    // rebuilds the register map for it.
    snapshotSetModel = [](int dTip) {
        if (!fot_file) return;
        fot_file->SetModel(dTip);
        // The snapshot object builds the map for the version of the snapshot it holds; the
        // windows talk to the sensor just found, so its own version decides the registers.
        regmap_init(currentVerBP());
    };
}

void freeSnapshotObject() {
    snapshotSetModel = nullptr;
    delete fot_file;
    fot_file = nullptr;
}
