// The amplitude calibration, the amplitude file and its error summary as the production window's
// boxes set them, the live zero-level readout and the flange field.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include "factory/ampl.h"
#include "link/devtypes.h"
#include "platform/ui/field_events.h"
#include "production/fm_manufacture.h"

// Empties the unit's amplitude record held by the station (AmplRecord refers to
// station.run.AmplRecord).
void TfmManufacture::AmplRecordClean() {
    factory::AmplRecordClean(station);
}

bool TfmManufacture::WriteAmplFile(const std::string& AmplFileDir, const std::string& AmplFileName,
                                   const TAmplRecord& record) {
    return factory::WriteAmplFile(station, AmplFileDir, AmplFileName, record);
}

StepResult TfmManufacture::AmplWriteErrors() {
    return factory::AmplWriteErrors(station, cbl0->isChecked());
}

// Gathers the window's choices for the amplitude step. The model code comes from the model box's
// text, and the Oslo flag from the direction box's index. The callbacks let the factory step raise
// DEV, finish a capture through AfterFot and start the live zero-level readout on tl.
StepResult TfmManufacture::GetAmpL0() {
    factory::AmplOptions o;
    o.chosenModel = getdevcode(cbDevType->currentText().toStdString());
    o.osloChosen = cbDir->currentIndex() == kOslo;
    o.l0 = cbl0->isChecked();
    o.raiseDev = [this] { return raiseDev(); };
    o.afterFot = [this] { return AfterFot(); };
    o.startReadout = [this] { tl->start(); };
    return factory::GetAmpL0(station, o);
}

void TfmManufacture::tlTimer() {
    // man_tlbusy skips a tick that arrives while the previous readout is still running.
    if (run.man_tlbusy) return;
    // A tick that finds L0 unticked stops the timer but still takes this one last reading.
    if (!cbl0->isChecked()) tl->stop();
    run.man_tlbusy = true;
    // A failed reading stops the readout, so the operator must restart it through the step.
    if (const std::optional<std::string> line = factory::zeroLevelReadout(station)) {
        factory::memoLast(station, *line);
    } else {
        // The line keeps what the last good reading showed.
        tl->stop();
    }
    run.man_tlbusy = false;
}

void TfmManufacture::edflangeExit() {
    // Text that setFlange refuses is cleared and focus is kept in the field, so the operator
    // retypes it before moving on.
    if (factory::setFlange(station, edflange->text().toStdString())) return;
    edflange->clear();
    edflange->setFocus();
}

void TfmManufacture::wireZeroLevel() {
    // The flange distance starts at 9.5 until the operator types another value.
    edflange->setText(QStringLiteral("9.5"));
    edflange->setToolTip(QString::fromUtf8("Расстояние между нулевыми плоскостями датчика и лейки"));
    connect(tl, &QTimer::timeout, this, [this] { tlTimer(); });
    // The key handler accepts every key; only leaving the field validates the value.
    platform::FieldEvents::attach(
        edflange, [](platform::KeyChar&) {}, [this] { edflangeExit(); });
}
