/*
 * Shows a wait line in a station's memo and takes it out again. showWaiting writes or deletes the
 * row's text and starts or stops tlog, and addWaitDot rewrites the memo's last line with one more
 * dot.
 */
#include "testwindows/wait_indicator.h"

#include <QTimer>

#include "factory/station.h"
#include "platform/log_view.h"

namespace testwin {

void showWaiting(factory::Station& st, QTimer* tlog, const WaitRow& row, bool on, bool removeAll) {
    if (on) {
        st.memo(row.text);
        if (row.dots) tlog->start();
        return;
    }
    tlog->stop();
    LogView* memo = st.memoView();
    if (!memo) return;
    // The loop walks up from the last line. Without removeAll it returns after that line, whether
    // or not the line held the text.
    for (int i = memo->GetCount() - 1; i >= 0; --i) {
        const bool holds = memo->Get(i).find(row.text) != std::string::npos;
        if (holds) memo->Delete(i);
        if (!removeAll) return;
    }
}

void addWaitDot(factory::Station& st) {
    LogView* memo = st.memoView();
    if (memo && memo->GetCount() > 0) st.replaceMemoLast(memo->Get(memo->GetCount() - 1) + ".");
}

}  // namespace testwin
