// The current output's calibration on the production window's station, and the set-current
// field of the start-up page.
#include <QLineEdit>
#include <QRadioButton>

#include "factory/calibration.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/field_events.h"
#include "production/fm_manufacture.h"

bool TfmManufacture::GetTok() {
    return factory::GetTok(station, {.identify = [this] { return ConBroadcast(); }});
}

void TfmManufacture::setCurrent(std::uint16_t value) {
    factory::setCurrent(station, value);
}

void TfmManufacture::edsetcurEnter() {
    edsetcur->clear();
}

void TfmManufacture::edsetcurKeyPress(char16_t& key) {
    if ((key >= u'0' && key <= u'9') || key == platform::kBackspace) return;
    if (key != platform::kEnter) {
        key = 0;
        return;
    }
    key = 0;
    const std::string text = edsetcur->text().toStdString();
    const std::int32_t v = text.empty() ? 0 : platform::StrToIntDef(text, -1);
    // The register holds 16 bits: a larger current would be written as another one.
    if (v < 0 || v > 0xFFFF) {
        platform::showMessage("Value must belong to range 0..65535");
        return;
    }
    if (v == 0 && !rbi0->isChecked()) {
        rbi0->setChecked(true);
        rbi0Click();
        return;
    }
    setCurrent(static_cast<std::uint16_t>(v));
}
