// The "Waiting..." line a window shows while a long step runs: the row's text into the memo, one
// more dot each second while the window's timer runs, and the line taken out again.
#pragma once

#include "testwindows/frame_tables.h"

class QTimer;

namespace factory {
class Station;
}

namespace testwin {

// On: the row's text into the station's memo and, for a row with dots, the timer started. Off: the
// timer stopped and the memo's last line taken out when it holds the text, or with removeAll every
// line that holds it.
void showWaiting(factory::Station& st, QTimer* tlog, const WaitRow& row, bool on, bool removeAll = false);
// The timer's tick: the memo's last line once more with a dot after it.
void addWaitDot(factory::Station& st);

}  // namespace testwin
