#include "service/fm_diag.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "link/tcol.h"
#include "mainwindow/program_state.h"

TFmDiag* FmDiag = nullptr;
trez* rez_diag = nullptr;

TFmDiag::TFmDiag(QWidget* parent)
    : platform::Form("FmDiag", QString::fromUtf8("Диагностика датчика"), parent) {
    auto* grid = new QGridLayout(this);
    sbEmul = new QPushButton(QString::fromUtf8("ЭМУЛ."), this);
    sbEmul->setObjectName(QStringLiteral("sbEmul"));
    sbEmul->setCheckable(true);
    lbl = new QLabel(this);
    LBH = new QLabel(this);
    edl = new QLineEdit(this);
    edH = new QLineEdit(this);
    edl->hide();
    edH->hide();
    grid->addWidget(sbEmul, 0, 0);
    grid->addWidget(lbl, 1, 0);
    grid->addWidget(edl, 1, 1);
    grid->addWidget(LBH, 2, 0);
    grid->addWidget(edH, 2, 1);
}

int TFmDiag::StartDiag() {
    // The polling comes with the window's status display; nothing was started.
    return -1;
}

int TFmDiag::StopDiag() {
    if (dev_link) dev_link->DelAll();
    fl_diag = false;
    if (MainWindowFace* f = mainWindow()) f->setMonitorEnabled(true);
    return 0;
}

void TFmDiag::cleandiag() {
    lbl->clear();
    LBH->clear();
}
