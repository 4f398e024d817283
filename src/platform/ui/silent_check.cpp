#include "platform/ui/silent_check.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QSignalBlocker>
#include <QWidget>
#include <vector>

namespace {

// The buttons that change when box is checked: its button group, or the auto-exclusive buttons
// beside it under one parent.
// The group object itself is among them: it has signals of its own.
std::vector<QObject*> groupOf(QAbstractButton* box) {
    std::vector<QObject*> group;
    if (QButtonGroup* g = box->group(); g != nullptr && g->exclusive()) {
        group.push_back(g);
        for (QAbstractButton* b : g->buttons()) group.push_back(b);
    } else if (box->autoExclusive() && box->parentWidget() != nullptr) {
        for (QAbstractButton* b :
             box->parentWidget()->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (b->autoExclusive()) group.push_back(b);
    }
    if (group.empty()) group.push_back(box);
    return group;
}

}  // namespace

void SetCheckedSilent(QAbstractButton* box, bool state) {
    if (box == nullptr) return;
    std::vector<QSignalBlocker> quiet;
    const std::vector<QObject*> group = groupOf(box);
    quiet.reserve(group.size());
    for (QObject* o : group) quiet.emplace_back(o);
    box->setChecked(state);
}
