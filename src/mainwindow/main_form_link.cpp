// The link state in the main window, and the operations of the connection and calibration units
// that the life cycle calls.
#include <QPushButton>

#include "link/globals.h"
#include "link/msgtab.h"
#include "link/tcol.h"
#include "mainwindow/main_form.h"
#include "service/fm_diag.h"

void TKavCfgMainForm::showlinkstate() {
    const bool fsk = dev_link && dev_link->fl_fsk > 0;
    const bool modbusView = !fsk || currentNoHartFsk() > 0;
    QString caption = QString::fromStdString(msg(3)) + QString::fromLatin1(kProgramVersion);
    if (modbusView) {
        bitbtn1->setEnabled(true);
        Button4->setEnabled(!fsk);
        btgotohart->hide();
        caption += QStringLiteral(" : Modbus");
    } else {
        bitbtn1->setEnabled(!(dev_link->t_connect >= 2));
        Button4->setEnabled(false);
        btgotohart->show();
        caption += QStringLiteral(" : HART");
    }
    setWindowTitle(caption);
}

std::uint16_t TKavCfgMainForm::Emuloff() {
    // Switching the emulation off is a register write of the connection unit; until it is there
    // the emulation is reported as still on.
    return fl_emul ? 1 : 0;
}

void TKavCfgMainForm::closediag() {
    if (FmDiag) FmDiag->StopDiag();
    if (fl_emul) Emuloff();
}

void TKavCfgMainForm::reset_cur_cal() {
    // No current-output calibration can be under way before the calibration page exists.
}

void TKavCfgMainForm::stop_cur_emul() {
    // Likewise no test current can have been set.
}

std::uint16_t TKavCfgMainForm::TestFL() {
    // The sum of the operation words.
    return static_cast<std::uint16_t>(fl_readconf + fl_writeconf + fl_sbpconf);
}

void TKavCfgMainForm::COM_Click() {
    // The chosen port is taken when the connection controls handle the menu.
}
