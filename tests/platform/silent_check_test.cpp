// Boxes set from code: no handler runs, neither the box's nor that of a radio button that
// changes with it.
#include "platform/ui/silent_check.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QWidget>

namespace {

struct Counts {
    int toggled = 0, clicked = 0, group = 0;
};

// Every signal of the button a handler could be hung on, counted.
void count(QAbstractButton* b, Counts& c) {
    QObject::connect(b, &QAbstractButton::toggled, [&c] { ++c.toggled; });
    QObject::connect(b, &QAbstractButton::clicked, [&c] { ++c.clicked; });
}

TEST(SilentCheck, ABoxChangesWithoutItsHandlers) {
    QCheckBox box;
    Counts c;
    count(&box, c);
    SetCheckedSilent(&box, true);
    EXPECT_TRUE(box.isChecked());
    SetCheckedSilent(&box, false);
    EXPECT_FALSE(box.isChecked());
    SetCheckedSilent(nullptr, true);
    EXPECT_EQ(c.toggled + c.clicked, 0);
    box.setChecked(true);
    EXPECT_EQ(c.toggled, 1) << "the handler is still there for the user's change";
}

TEST(SilentCheck, TheRadioGroupsOtherButtonFollowsSilently) {
    // Buttons side by side under one parent, and buttons in a group object.
    for (const bool inGroup : {false, true}) {
        QWidget parent;
        auto* a = new QRadioButton("a", &parent);
        auto* b = new QRadioButton("b", &parent);
        QButtonGroup group;
        if (inGroup) {
            group.addButton(a);
            group.addButton(b);
        }
        a->setChecked(true);
        Counts ca, cb;
        count(a, ca);
        count(b, cb);
        QObject::connect(&group, &QButtonGroup::buttonToggled, [&ca] { ++ca.group; });
        SetRadioSilent(b, true);
        EXPECT_TRUE(b->isChecked()) << inGroup;
        EXPECT_FALSE(a->isChecked()) << inGroup;
        EXPECT_EQ(ca.toggled + ca.clicked + cb.toggled + cb.clicked + ca.group, 0) << inGroup;
        a->setChecked(true);
        EXPECT_EQ(ca.toggled, 1) << inGroup;
        EXPECT_EQ(cb.toggled, 1) << inGroup;
    }
}

}  // namespace
