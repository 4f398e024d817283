#include "mainwindow/link_owner.h"

#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "link/tcol.h"

namespace {

// How often a retired link is looked at again while something still runs on it.
constexpr int kRetiredCheckMs = 100;

std::vector<std::unique_ptr<tcol>>& retired() {
    static std::vector<std::unique_ptr<tcol>> links;
    return links;
}

bool inUse(const tcol& link) {
    return link.fl_con != 0 || link.users > 0;
}

void scheduleRelease() {
    QTimer::singleShot(kRetiredCheckMs, [] {
        releaseRetiredLinks();
        if (!retired().empty()) scheduleRelease();
    });
}

}  // namespace

void replaceLink(tcol* fresh) {
    tcol* old = dev_link;
    dev_link = fresh;
    if (!old) return;
    if (!inUse(*old)) {
        delete old;
        return;
    }
    // Whatever runs on the old link ends at its next check; its port is freed for the new one.
    old->fl_stopSearch = 1;
    old->fl_exit = 1;
    old->closecom();
    retired().emplace_back(old);
    scheduleRelease();
}

void releaseRetiredLinks(bool force) {
    auto& links = retired();
    // Freeing a link pauses; take the ones to free out of the list first, so that a re-entrant
    // call sees a consistent list.
    std::vector<std::unique_ptr<tcol>> done;
    for (auto it = links.begin(); it != links.end();) {
        if (force || !inUse(**it)) {
            done.push_back(std::move(*it));
            it = links.erase(it);
        } else {
            ++it;
        }
    }
}

int retiredLinkCount() {
    return static_cast<int>(retired().size());
}
