// What a user can reach in a window: every visible control lies inside its container and the
// window, and no two visible controls cover each other. The walk goes through containers (plain
// widgets, frames, group boxes, tab pages) down to the controls; a control's own insides (a combo
// box's list, a memo's scroll bars) are its own business. Empty labels draw nothing and are left
// out, and so are controls wholly beyond their container's edge. Under a real display (xvfb-run) a
// picture of the window can be kept for a look.
#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabBar>
#include <QWidget>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace layoutcheck {

// Pairs of object names allowed to overlap (a panel laid over a picture on purpose).
using Allowed = std::set<std::pair<std::string, std::string>>;

inline bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QLabel*>(w);
}

inline bool drawsNothing(const QWidget* w) {
    const auto* l = qobject_cast<const QLabel*>(w);
    return l != nullptr && l->text().isEmpty() && l->pixmap().isNull();
}

inline std::string nameOf(const QWidget* w) {
    const QString n = w->objectName();
    return (n.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : n).toStdString();
}

inline std::string rectText(const QRect& r) {
    return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height()) + ")";
}

inline void walk(const QWidget* parent, const QWidget* window, const Allowed& allowed,
                 std::vector<std::string>& faults) {
    std::vector<const QWidget*> shown;
    for (QObject* o : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (w == nullptr || w->isWindow() || !w->isVisibleTo(window) || drawsNothing(w)) continue;
        shown.push_back(w);
    }
    const QRect inner = parent->rect();
    const QRect windowRect = window->rect();
    // A control wholly beyond its container's edge is one the container hides on purpose (a
    // collapsed panel's lower lines); one cut in part is a fault.
    std::erase_if(shown, [&](const QWidget* w) { return !inner.intersects(w->geometry()); });
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QWidget* a = shown[i];
        const QRect g = a->geometry();
        const QRect inWindow(a->mapTo(window, QPoint(0, 0)), g.size());
        if (!inner.contains(g) || !windowRect.contains(inWindow))
            faults.push_back(nameOf(a) + " " + rectText(g) + " outside " + nameOf(parent) + " " +
                             rectText(inner) + " or the window " + rectText(windowRect));
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const QWidget* b = shown[j];
            if (!g.intersects(b->geometry())) continue;
            if (allowed.count({nameOf(a), nameOf(b)}) || allowed.count({nameOf(b), nameOf(a)})) continue;
            faults.push_back(nameOf(a) + " " + rectText(g) + " overlaps " + nameOf(b) + " " +
                             rectText(b->geometry()));
        }
        if (!isControl(a)) walk(a, window, allowed, faults);
    }
}

// Every fault found, one line each; empty when every visible control can be seen and reached.
inline std::vector<std::string> faults(const QWidget* window, const Allowed& allowed = {}) {
    std::vector<std::string> found;
    walk(window, window, allowed, found);
    return found;
}

// Keeps a picture of the window in $KAV_SHOT_DIR/<name>.png when that is set (a look at the
// window under xvfb-run); ordinary runs keep none.
inline void keepPicture(QWidget* window, const char* name) {
    const char* dir = std::getenv("KAV_SHOT_DIR");
    if (dir == nullptr) return;
    window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) +
                        QLatin1String(".png"));
}

}  // namespace layoutcheck
