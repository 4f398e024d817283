// The monitor as the line tools (src/lmaline) see it: its save to flash, its view's redraw and
// amplitude norm, whether it runs live, its manufacture and developer modes, its cursor tracking,
// its place in the snapshot folder and its step to the next snapshot. Beside this face the tools
// use the monitor's data objects only: the snapshot (fot_file.h) and the view's data (fot_wiev.h).
// Without a monitor window made, every call does nothing and every answer is the idle one: asking
// or redrawing makes no monitor. The save to flash is the one use that makes it, as the save is
// the monitor's own.
#pragma once

namespace lmamonitor {

// Saves the sensor's parameter block to flash: 0 when saved (1 without a monitor).
int sbp();
// Recalculates and repaints the view.
void Draw();
// The amplitude norm the view's window is calculated with.
void SetAmpSigNorm(bool norm);
// The interference line's drawing style, as the monitor's "Линия" switches it.
void mmPomDev();
// Live acquisition runs.
bool live();
// 0 none, 1 production, 2 channel production.
int manufactureMode();
// Developer mode.
bool godMode();
// The feature-flag word the monitor's options were read with.
int featureFlags();
// The monitor's cursor tracking box; set from here it runs no handler.
bool cursorTracking();
void setCursorTracking(bool on);
// One step of the monitor's all-snapshots line batch runs.
bool batchStep();
// Shows snapshot index; the monitor's place in the folder moves there.
void showSnapshot(int index);
// The monitor's next-snapshot button: true when it moved on to another snapshot.
bool nextSnapshot();

}  // namespace lmamonitor
