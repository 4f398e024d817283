// The program's windows: each is created once at start, in a fixed order with the main window
// first, and afterwards only shown and hidden.
#pragma once

#include <vector>

class QWidget;

// Creates every window and sets its global. The main window's creation builds the shared
// objects, so it comes first; the others may read them.
void CreateAllWindows();
// Frees the windows, the last created first, so the main window (which owns the link, the logs and
// the snapshot object) goes last.
void DestroyAllWindows();
// The windows in creation order, for a look at what exists.
const std::vector<QWidget*>& AllWindows();
