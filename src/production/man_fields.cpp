// Key filters and exit handlers of the production window's typed fields.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "link/devtypes.h"
#include "link/globals.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/field_events.h"
#include "production/fm_manufacture.h"

namespace {

using platform::KeyChar;

using platform::isDigit;

// Digits, Backspace and one decimal mark, the program's numeric-field rule. Enter passes on to
// the caller.
void numericKey(const QLineEdit* e, KeyChar& key) {
    // Enter is let through, so the caller decides what it stores.
    if (isDigit(key) || key == platform::kBackspace || key == platform::kEnter) return;
    // decimalKey decides from the field's current text whether a decimal mark may be added.
    if (platform::decimalKey(key, e->text(), dec_sep)) return;
    // Any other key is swallowed.
    key = 0;
}

}  // namespace

// Each entry gives the field, its key filter and its exit handler. nullptr means the field has no
// exit handler.
void TfmManufacture::bindFieldHandlers() {
    platform::bindFields<TfmManufacture>(
        this, {{cbDir->lineEdit(), &TfmManufacture::cbDirKeyPress, nullptr},
               {EdKU, &TfmManufacture::EdKUKeyPress, nullptr},
               {edvn, &TfmManufacture::edvnKeyPress, nullptr},
               {edL, &TfmManufacture::edLKeyPress, &TfmManufacture::edLExit},
               {edlrep, &TfmManufacture::edlrepKeyPress, &TfmManufacture::edlrepExit}});
}

// A character that a folder name cannot hold is swallowed.
void TfmManufacture::cbDirKeyPress(KeyChar& key) {
    // The position is a folder name.
    for (KeyChar bad : {u'"', u'*', u'/', u':', u'<', u'>', u'?', u'\\'})
        if (key == bad) key = 0;
}

void TfmManufacture::EdKUKeyPress(KeyChar& key) {
    if (key == platform::kEnter) {
        // Enter stores the field in ku, with 1 passed to strtofloatdefx, and is swallowed.
        ku = strtofloatdefx(EdKU->text().toStdString(), 1);
        key = 0;
        return;
    }
    numericKey(EdKU, key);
}

void TfmManufacture::edvnKeyPress(KeyChar& key) {
    if (key == platform::kEnter) {
        key = 0;
        const std::int32_t v = platform::StrToIntDef(edvn->text().toStdString(), 0);
        // A prefix above 65 empties the field and resets man_vnpref to 0.
        if (v > 65) {
            edvn->clear();
            run.man_vnpref = 0;
            platform::showMessage("Vnum prefix must be in 0..65");
        } else {
            run.man_vnpref = static_cast<std::uint16_t>(v);
        }
        return;
    }
    if (!isDigit(key) && key != platform::kBackspace) key = 0;
}

void TfmManufacture::edLKeyPress(KeyChar& key) {
    if (key == platform::kEnter) {
        key = 0;
        // Enter stores the distance without the range check; edLExit applies that check.
        run.man_dist = static_cast<float>(strtofloatdefx(edL->text().toStdString(), 0));
        return;
    }
    numericKey(edL, key);
}

void TfmManufacture::edLExit() {
    double v = 0;
    // Text that does not parse, or lies outside 0..50000, is reset to 0. For example, "60000"
    // becomes "0".
    if (!strtofloatx(edL->text().toStdString(), v) || v < 0 || v > 50000) {
        edL->setText(QStringLiteral("0"));
        v = 0;
    }
    run.man_dist = static_cast<float>(v);
}

void TfmManufacture::edlrepKeyPress(KeyChar& key) {
    if (key == platform::kEnter) {
        key = 0;
        // Enter and leaving the field store man_lrep the same way.
        edlrepExit();
        return;
    }
    numericKey(edlrep, key);
}

void TfmManufacture::edlrepExit() {
    run.man_lrep = static_cast<float>(strtofloatdefx(edlrep->text().toStdString(), 0));
}
