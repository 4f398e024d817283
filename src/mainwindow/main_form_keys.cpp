// The main window's hidden keys: the search, the address field, the board tests and the monitor.
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>

#include "link/tcol.h"
#include "mainwindow/main_form.h"
#include "mainwindow/program_state.h"
#include "monitor/feature_flags.h"

// Looks up the pressed key with its modifiers in a fixed table and runs the matching handler;
// returns false for any other key. For example, Ctrl+P reaches mandistClick.
bool TKavCfgMainForm::mainShortcut(int keyWithModifiers) {
    struct Row {
        int key;
        void (TKavCfgMainForm::*handler)();
    };
    static const Row rows[] = {
        {Qt::Key_M, &TKavCfgMainForm::mmmonitorClick},
        {Qt::Key_Q, &TKavCfgMainForm::mmSearchClick},
        {Qt::Key_D, &TKavCfgMainForm::mmNDClick},
        {(Qt::CTRL | Qt::Key_P).toCombined(), &TKavCfgMainForm::mandistClick},
    };
    for (const Row& row : rows) {
        if (row.key != keyWithModifiers) continue;
        (this->*row.handler)();
        return true;
    }
    return false;
}

void TKavCfgMainForm::mmSearchClick() {
    // Search is refused in view mode or while fl_cnf is nonzero. Button4 is clicked only when it
    // is enabled, and the HART interface disables it.
    if (fl_viewmode || fl_cnf != 0) return;
    if (Button4->isEnabled()) Button4->click();
}

void TKavCfgMainForm::mmNDClick() {
    if (fl_viewmode || fl_cnf != 0 || !MaskEdit1->isEnabled()) return;
    // Puts the last used address into the field, but only when one is known (greater than 0).
    if (dev_link != nullptr && dev_link->nd_lust > 0) MaskEdit1->setText(QString::number(dev_link->nd_lust));
    MaskEdit1->selectAll();
    MaskEdit1->setFocus();
}

void TKavCfgMainForm::mandistClick() {
    // Without the board-test flag, Ctrl+P does nothing.
    if ((fl_xxx & xxxflag::pcbtest) == 0) return;
    btmandistClick();
}

bool TKavCfgMainForm::FormKeyPress() {
    // Reports true while TestFL finds the program busy.
    return TestFL() != 0;
}
