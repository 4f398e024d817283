// The zero-level recalculation at the report distance as the production window's boxes set it.
#include <QComboBox>

#include "factory/zero_level.h"
#include "link/devtypes.h"
#include "production/fm_manufacture.h"

StepResult TfmManufacture::remakezl0() {
    factory::ZeroLevelOptions o;
    o.chosenModel = getdevcode(cbDevType->currentText().toStdString());
    o.setSoftConf = [this](std::uint16_t sc, std::uint16_t reg) { return SetSoftConfReg(sc, reg); };
    return factory::remakezl0(station, o);
}
