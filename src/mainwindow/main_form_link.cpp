// The calibration unit's operations that the life cycle and the connection controls call.
#include "mainwindow/main_form.h"

void TKavCfgMainForm::reset_cur_cal() {
    // No current-output calibration can be under way before the calibration page exists.
}

void TKavCfgMainForm::stop_cur_emul() {
    // Likewise no test current can have been set.
}
