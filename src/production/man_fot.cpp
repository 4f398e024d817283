// The capture step as the production window's boxes set it.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include "factory/capture.h"
#include "production/fm_manufacture.h"

StepResult TfmManufacture::DoFot() {
    factory::FotOptions o;
    o.range1 = cbrange1->isChecked();
    o.range2 = cbrange2->isChecked();
    o.amp = cbAmp->isChecked();
    o.l0 = cbl0->isChecked();
    // Only the first two characters are compared, so any direction whose text begins with "ko"
    // sets koPosition.
    o.koPosition = cbDir->currentText().left(2) == QLatin1String("ko");
    o.kuText = EdKU->text().toStdString();
    // The factory step calls back into the window through these two lambdas: one raises the unit's
    // settings, the other starts the readout timer tl.
    o.raiseDev = [this] { return raiseDev(); };
    o.startReadout = [this] { tl->start(); };
    return factory::DoFot(station, o);
}
