// The link fields the main window's life cycle needs, behind small calls, and the snapshot
// object's creation, so that this unit does not depend on how the link's queue and search store
// them.
#pragma once

class tcol;

// Bounds of the link's polling period.
constexpr int kLinkPeriodMinMs = 40, kLinkPeriodMaxMs = 100;

// Bounds of the polling period in milliseconds.
void setLinkPeriods(tcol& link, int periodMinMs, int periodMaxMs);
// Requests still queued on the link.
int linkQueueCount(tcol& link);
// Tells long link operations (a bus search) to stop.
void setLinkExitFlag(tcol& link);
// Highest address a search tries, and the search's time setting.
int linkMaxNum(const tcol& link);
void setLinkMaxNum(tcol& link, int maxNum);
int linkTimeSearch(const tcol& link);
void setLinkTimeSearch(tcol& link, int timeSearch);

// The program's one snapshot object.
void createSnapshotObject();
void freeSnapshotObject();
