// The link's polling bounds and queue count behind small calls, and the snapshot object's
// creation, so that the main window's life cycle does not depend on how they are stored.
#pragma once

class tcol;

// Bounds of the link's polling period.
constexpr int kLinkPeriodMinMs = 40, kLinkPeriodMaxMs = 100;

// Bounds of the polling period in milliseconds.
void setLinkPeriods(tcol& link, int periodMinMs, int periodMaxMs);
// Requests still queued on the link.
int linkQueueCount(tcol& link);

// The program's one snapshot object.
void createSnapshotObject();
void freeSnapshotObject();
