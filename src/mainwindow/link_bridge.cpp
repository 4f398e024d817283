#include "mainwindow/link_bridge.h"

#include <map>

#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "monitor/fot_file.h"

namespace {

// Search settings of a link, kept beside it until the link carries them.
struct PendingLinkFields {
    int maxNum = 255;
    int timeSearch = 1;
    int exitFlag = 0;
};

std::map<const tcol*, PendingLinkFields>& pending() {
    static std::map<const tcol*, PendingLinkFields> fields;
    return fields;
}

}  // namespace

void setLinkPeriods(tcol& link, int periodMinMs, int periodMaxMs) {
    // A link made at the address of a freed one starts from the constructor's values.
    pending()[&link] = PendingLinkFields{};
    link.periodmin(periodMinMs);
    link.periodmax(periodMaxMs);
}

int linkQueueCount(tcol& link) {
    std::lock_guard q(link.cs_queue);
    return link.count1;
}

void setLinkExitFlag(tcol& link) {
    pending()[&link].exitFlag = 1;
}

int linkMaxNum(const tcol& link) {
    auto it = pending().find(&link);
    return it == pending().end() ? 255 : it->second.maxNum;
}

void setLinkMaxNum(tcol& link, int maxNum) {
    pending()[&link].maxNum = maxNum;
}

int linkTimeSearch(const tcol& link) {
    auto it = pending().find(&link);
    return it == pending().end() ? 1 : it->second.timeSearch;
}

void setLinkTimeSearch(tcol& link, int timeSearch) {
    pending()[&link].timeSearch = timeSearch;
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
