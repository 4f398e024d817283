// The program's windows: each is created once, in a fixed order with the main window first, and
// afterwards only shown and hidden. Those whose making the start relies on are made at start; the
// others when first used.
#pragma once

#include <vector>

class QWidget;

// Creates the windows made at start and sets every global (the others make their window when first
// used). The main window's creation builds the shared objects, so it comes first; the others may
// read them.
void CreateAllWindows();
// Frees the windows, the last created first, so the main window (which owns the link, the logs and
// the snapshot object) goes last.
void DestroyAllWindows();
// Every window in the program's order, for a look at them all (those not used yet are made).
const std::vector<QWidget*>& AllWindows();
