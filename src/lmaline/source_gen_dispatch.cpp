// The source generator's common change handler and the small event handlers of its controls.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <system_error>

#include "link/devtypes.h"
#include "lmaline/source_gen.h"
#include "lmaline/source_gen_fields.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/silent_check.h"

namespace fs = std::filesystem;

namespace {

using srcgenfields::text;

// Exact, case-sensitive comparison against each name.
bool oneOf(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

}  // namespace

void TSourceGen::SetControls(const QObject* Sender) {
    // A null sender gives an empty name, which matches no branch but still runs the common part:
    // folders, readiness and focus.
    SetControls(Sender ? platform::LowerCase(Sender->objectName().toStdString()) : std::string());
}

// The named branches run first; then si, so and the state of "Создать INIT.CPP" are recomputed for
// every sender.
void TSourceGen::SetControls(const std::string& s) {
    InitDir();
    // setText is not silent here, so edregChange also moves the use list to its first item.
    if (s == "cbonemode" && !cbonemode->isChecked() && srcgen::isHighFrequencyModel(model))
        edreg->setText("2");
    if (s == "cbvn" || (s == "cbwfz" && cbwfz->isChecked())) {
        GetFZag();
    } else if (s == "cbwfz") {
        fzg.clear();
        cbfz->setCurrentIndex(-1);
    }
    if (s == "cbfz" && !cbfz->currentText().isEmpty())
        fzg = platform::resolveCaseInsensitive(text(dirsource)).string() + "/" + text(cbfz);
    if (s == "sourcegen" && model >= 0) Fill_cbVn();
    // The sensor's own fields are emptied here; cbVnChange then rereads them with GetAll.
    if (s == "cbvn") Cleandata();
    if (oneOf(s, {"cbdt", "cbdtpath", "cbdirtmp", "cbpatern"})) applyModelDefaults(s);
    if (oneOf(s, {"dirsource", "dirwork", "dirsource2", "dirrab"})) folderChanged(s);
    si = platform::resolveCaseInsensitive(text(dirsource)).string() + "/";
    // who 2, set by checking cbfot, cbf3d or cbpyxch, takes the outputs from cmp/fot; otherwise
    // they come from CMP.
    so = srcgen::subPath(sensorDir(), who == 2 ? "cmp/fot" : "CMP");
    // Every sender whose name starts with "ed" rereads the interface.
    if (s.rfind("ed", 0) == 0 || s == "cbzn" || s == "dirsource") GetInterface();
    const auto& ready = data.dataready;
    const bool tree = !cbsrc->currentText().isEmpty() || cbin->isChecked();
    // Example: results 0, 4 and 8 ready with a source tree chosen still leave the button off while
    // result 6 is missing, unless godMode holds.
    bool enable = ready[0] && ready[4] && ready[8] && tree;
    if (!godMode() && !ready[6]) enable = false;
    setDoSrcEnabled(enable);
    if (s == "cbrtc") SavePar();
    // cbIgnore enables the button whatever the checks gave.
    if (cbIgnore->isChecked()) setDoSrcEnabled(true);
    if (cbsrc->currentText().isEmpty()) cbsrc->setFocus();
}

void TSourceGen::applyModelDefaults(const std::string& s) {
    if (model == srcgen::model::k7k20) {
        cbuse->setCurrentIndex(1);
        for (QCheckBox* b : {cbzpl, cbprlz, cbkr3, cbkr31, cbwfz, cbznt, cbNoFF, cbfot, cbf3d, cbpyxch})
            SetCheckedSilent(b, false);
        for (QCheckBox* b : {cbvnzn, cbother, cbvnm, cbIgnore}) SetCheckedSilent(b, true);
    }
    if (model == srcgen::model::k3d || model == srcgen::model::k7k20) cb3g->setChecked(false);
    if (s != "cbpatern") cbdt2->setCurrentIndex(cbDT->currentIndex());
    srcgen::ManualValues v{text(edreg), text(edn0), text(ednm), text(edlm), text(ednsp)};
    srcgen::modelDefaults(model, cbonemode->isChecked(), v);
    const std::pair<QLineEdit*, const std::string*> fields[] = {
        {edreg, &v.reg}, {edn0, &v.n0}, {ednm, &v.nmax}, {edlm, &v.lmin}, {ednsp, &v.nsp}};
    for (const auto& [e, value] : fields)
        if (text(e) != *value) e->setText(QString::fromStdString(*value));
    // The sensor list is refilled last, so it follows the new model and folder boxes.
    Fill_cbVn();
}

// The roots fall back to the program's folder; the build area and the release root are made.
void TSourceGen::folderChanged(const std::string& s) {
    if (s == "dirsource" || s == "dirwork") {
        platform::DirectoryEdit* e = s == "dirsource" ? dirsource : dirwork;
        if (!fs::is_directory(platform::resolveCaseInsensitive(text(e)))) {
            // The settings file keeps the folder put in its place: the operator is told which one
            // went, rather than finding another root saved.
            if (!text(e).empty())
                log("Folder not found: " + text(e) + "; the program's folder is taken in its place");
            // For dirsource this setText runs its change handler and so this function once more,
            // now with a folder that exists.
            e->setText(QString::fromStdString(platform::executableDir().string()));
        }
        if (s == "dirsource") {
            Fill_cbSrc();
            Fill_cbFZ();
        } else {
            InitDir();
            Fill_cbVn();
        }
    } else {
        platform::DirectoryEdit* e = s == "dirsource2" ? dirsource2 : dirrab;
        const fs::path dir = platform::resolveCaseInsensitive(text(e));
        std::error_code ec;
        // A failed creation is reported, but the field keeps the path and it is still saved below.
        if (!fs::is_directory(dir) && !fs::create_directories(dir, ec))
            platform::showMessage("Could not create " + text(e));
        e->InitialDir = e->text();
    }
    SavePar();
}

void TSourceGen::cbVnChange(const QObject* Sender) {
    // The dispatch comes first, so InitDir has the new VN and Cleandata has emptied the fields
    // before GetAll reads.
    SetControls(Sender);
    GetAll(who);
}

void TSourceGen::edznChange() {
    SavePar();
    SetControls(edzn);
}

void TSourceGen::edh0Exit() {
    ed4ma->setText("0");
    // Example: H0 3000 and LMin 200 put 2800 into 20 mA; H0 at or below LMin leaves 20 mA as it
    // was.
    const int diff = platform::StrToIntDef(text(edh0), 0) - platform::StrToIntDef(text(edlm), 0);
    if (diff >= 1 && diff <= 65535) ed20ma->setText(QString::number(diff));
    SavePar();
    SetControls(edh0);
}

void TSourceGen::edregChange() {
    // REG 1 selects use item 2, REG 2 or 3 item 0, REG 4 or 5 item 1; any other value leaves the
    // list alone.
    const int r = platform::StrToIntDef(text(edreg), 0);
    if (r == 1) cbuse->setCurrentIndex(2);
    if (r == 2 || r == 3) cbuse->setCurrentIndex(0);
    if (r == 4 || r == 5) cbuse->setCurrentIndex(1);
}

void TSourceGen::edx0Exit(QLineEdit* e) {
    // A non-number reads as 0, which fails every range below and empties the field.
    const int v = platform::StrToIntDef(text(e), 0);
    bool ok = true;
    if (e == edx0 || e == edy0) ok = v >= 1000 && v <= 64000;
    if (e == edc4) ok = v >= 3000 && v <= 5000;
    if (e == edc18) ok = v >= 17000 && v <= 19000;
    if (!ok) e->clear();
}

void TSourceGen::edzn0KeyPress(platform::KeyChar& key) {
    if ((key >= u'0' && key <= u'9') || key == platform::kBackspace) return;
    if (key == platform::kEnter) {
        SetTextSilent(edzn, {});
        cbvnzn->setChecked(false);
        AutoZnum();
    }
    // Every other key, Enter included, is dropped.
    key = 0;
}

void TSourceGen::edzn0Exit() {
    SetTextSilent(edzn, {});
    AutoZnum();
}

void TSourceGen::edsseKeyPress(platform::KeyChar& key) {
    if ((key >= u'0' && key <= u'2') || key == platform::kBackspace) return;
    if (key == platform::kEnter) {
        const int v = platform::StrToIntDef(text(edsse), 0);
        // Example: typing "12" and Enter gives dsse 2 and the field then shows "2".
        dsse = static_cast<std::uint16_t>(v > 2 ? 2 : v);
        if (v > 2) edsse->setText("2");
    }
    key = 0;
}

void TSourceGen::cbvnznClick() {
    if (!cbvnzn->isChecked()) return;
    SetTextSilent(edzn0, {});
    // Unchecking cbznt runs cbzntClick, which returns at once because the box is now clear.
    cbznt->setChecked(false);
    cbNoFF->setChecked(false);
    getzn(VN, true);
}

void TSourceGen::cbzntClick() {
    if (!cbznt->isChecked()) return;
    cbvnzn->setChecked(false);
    getzn(VN, true);
    // If cbfot was checked, unchecking it runs cbfotClick, which sets who 0 and rereads the
    // results.
    cbfot->setChecked(false);
}

void TSourceGen::cbfotClick(QCheckBox* box) {
    if (box->isChecked()) {
        (box == cbfot ? cbf3d : cbfot)->setChecked(false);
        cbznt->setChecked(false);
        who = 2;
    } else {
        // Clearing any of the three sets who 0 even while cbf3d or cbpyxch, which do not clear
        // each other, stays checked.
        who = 0;
    }
    GetAll(who);
}
