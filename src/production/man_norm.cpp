// The post-processing page's boxes as the options of the factory's normalisation, comparison and
// gain-step test.
#include "production/man_norm.h"

#include <QCheckBox>
#include <QComboBox>

#include "link/devtypes.h"
#include "platform/delphi.h"
#include "production/fm_manufacture.h"

factory::NormOptions TfmManufacture::normOptions() const {
    factory::NormOptions o;
    // Every entry of the VNum list becomes a unit number. An entry that does not parse is still
    // added, as 0.
    for (int i = 0; i < cbVnum->count(); ++i)
        o.units.push_back(
            static_cast<std::uint16_t>(platform::StrToIntDef(cbVnum->itemText(i).toStdString(), 0)));
    o.all = CheckBoxAll->isChecked();
    o.fast = CheckBoxFast->isChecked();
    o.fullList = CheckBoxCmpFullList->isChecked();
    o.selectedModel = getdevcode(cbDevType->currentText().toStdString());
    // Fills a 4×4 table of gain steps u from 0 to 3 by REG r from 1 to 4, stored at r-1. It uses
    // the template of run.man_tip, the model GetPar last stored, not the combo's current
    // selection.
    for (int u = 0; u <= 3; ++u)
        for (int r = 1; r <= 4; ++r)
            o.oknoTemplate[static_cast<std::size_t>(u)][static_cast<std::size_t>(r - 1)] =
                oknoTemplateMarks(run.man_tip, u, r);
    return o;
}

StepResult TfmManufacture::Norm() {
    return factory::Norm(station, normOptions());
}

StepResult TfmManufacture::Test() {
    return factory::Test(station, normOptions());
}
