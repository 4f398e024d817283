// The source generator's control dispatcher, its lists, the settings file and the presets.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <system_error>

#include "link/devtypes.h"
#include "lmaline/source_gen.h"
#include "lmaline/source_gen_fields.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace {

using srcgenfields::text;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string exeFolder() {
    return platform::executableDir().string();
}

}  // namespace

// Refreshes root, model, VN and the three model folders from the controls; handlers call it first
// so these fields match what the window shows.
void TSourceGen::InitDir() {
    root = text(dirwork);
    // The trailing '/' lets the folder rules append names directly; an empty field gives "/".
    if (root.empty() || root.back() != '/') root += '/';
    model = getdevcode(text(cbDT));
    // An empty model list forces -1, which keeps Fill_cbVn from listing any sensors.
    if (text(cbDT).empty()) model = -1;
    std::int32_t v = 0;
    // A sensor text that is not a number gives VN 0.
    VN = platform::TryStrToInt(text(cbVn), v) ? static_cast<std::uint16_t>(v) : 0;
    const srcgen::FolderRule r = folderRule();
    dir1 = srcgen::modelDir(r);
    dir2 = srcgen::acceptedDir(r);
    dir3 = srcgen::tmpDir(r);
}

srcgen::FolderRule TSourceGen::folderRule() const {
    return {root, text(cbDT), cbDTPath->isChecked(), cbdirtmp->isChecked()};
}

std::string TSourceGen::sensorDir(int n) const {
    return srcgen::sensorFolder(folderRule(), n);
}

void TSourceGen::FillDTList() {
    cbDT->clear();
    // The list starts at table entry 5, so list index i stands for table entry i + 5.
    for (int i = 5; i < kDevTypeCount; ++i) cbDT->addItem(q(devtypes[static_cast<std::size_t>(i)].dir_name));
    cbDT->setCurrentIndex(-1);
}

void TSourceGen::Fill_cbSrc() {
    cbsrc->clear();
    cbsrc->setEditText({});
    std::error_code ec;
    // The error_code form stops at the first error, so a missing or unreadable folder leaves the
    // list empty instead of throwing.
    for (fs::directory_iterator it(text(dirsource), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names without a dot are listed: "src7" is, while "init.cpp" and "v1.2" are not.
        if (name.find('.') == std::string::npos) cbsrc->addItem(q(name));
    }
    cbsrc->setCurrentIndex(-1);
}

void TSourceGen::Fill_cbFZ() {
    cbfz->clear();
    // The blank first item lets the operator choose no file.
    cbfz->addItem({});
    std::error_code ec;
    for (fs::directory_iterator it(text(dirsource), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The match ignores case, so "A.FZG" is listed too.
        if (platform::LowerCase(name).ends_with(".fzg")) cbfz->addItem(q(name));
    }
    cbfz->setCurrentIndex(-1);
}

void TSourceGen::Fill_cbVn() {
    InitDir();
    cbVn->clear();
    if (model >= 0)
        for (int n : srcgen::sensorNumbers(srcgen::sensorsDir(folderRule()),
                                           [this](const std::string& line) { log(line); }))
            cbVn->addItem(QString::number(n));
    cbVn->setCurrentIndex(-1);
    // A new sensor list keeps "Создать INIT.CPP" disabled until the next readiness check.
    setDoSrcEnabled(false);
}

void TSourceGen::initvar() {
    std::int32_t v = 0;
    if (platform::TryStrToInt(text(edsse), v)) {
        dsse = static_cast<std::uint16_t>(v);
    } else {
        dsse = 0;
        // A non-number, an empty field included, is shown as "0".
        if (text(edsse) != "0") edsse->setText("0");
    }
    zn = zn0 = 0;
    srcgen::initvar(data);
}

void TSourceGen::Cleandata() {
    // Silent, so emptying ZNum does not run its save-and-dispatch handler.
    for (QLineEdit* e : {edzn, edc4, edc18, edx0, edy0}) SetTextSilent(e, {});
}

// ---------------------------------------------------------------- settings file

std::string TSourceGen::settingsPath() const {
    return exesubdir("configs") + "/srcdir.txt";
}

srcgen::Settings TSourceGen::settingsFromControls() const {
    return {text(dirsource),  text(dirwork),     text(edreg),        text(edn0),
            text(ednm),       text(edlm),        text(ednsp),        text(edh0),
            text(ed4ma),      text(ed20ma),      text(edld),         cbrtc->isChecked(),
            text(dirsource2), cbin->isChecked(), cbout->isChecked(), cballvnum->isChecked(),
            text(dirrab),     cbrv->isChecked()};
}

void TSourceGen::SavePar() {
    // Held while LoadPar fills the controls, so each single assignment there does not rewrite the
    // file with half-loaded values.
    if (savingHeld_) return;
    srcgen::Settings s = settingsFromControls();
    const std::vector<std::string> lines = srcgen::SavePar(s);
    // The clamped values go back into the fields without running their handlers again.
    const std::pair<QLineEdit*, const std::string*> back[] = {
        {edreg, &s.reg},   {edn0, &s.n0},   {ednm, &s.nmax},   {edlm, &s.lmin},    {ednsp, &s.nsp},
        {edh0, &s.height}, {ed4ma, &s.ma4}, {ed20ma, &s.ma20}, {edld, &s.leveldac}};
    // Only the fields whose text the clamp changed are rewritten.
    for (const auto& [e, v] : back)
        if (text(e) != *v) SetTextSilent(e, q(*v));
    std::string error;
    // A write failure goes to the log only.
    if (!platform::writeTextLines(platform::resolveCaseInsensitive(settingsPath()), lines, &error))
        log(error);
}

void TSourceGen::LoadPar() {
    std::vector<std::string> lines;
    // With no file, both roots start at the program's folder.
    if (!platform::readTextLines(platform::resolveCaseInsensitive(settingsPath()), lines))
        lines = srcgen::defaultSettingsLines(exeFolder());
    // Since s starts from the controls' own values and each line is applied only when present, a
    // short file leaves the later controls as they are: a five-line file sets the two roots, REG,
    // N0 and NMax only.
    srcgen::Settings s = settingsFromControls();
    srcgen::LoadPar(lines, s);
    savingHeld_ = true;
    const auto folder = [&](platform::DirectoryEdit* e, std::size_t i, const std::string& v) {
        if (lines.size() <= i) return;
        // InitialDir follows, so the folder browser opens at the stored folder.
        e->InitialDir = q(v);
        e->setText(q(v));
    };
    const auto edit = [&](QLineEdit* e, std::size_t i, const std::string& v) {
        if (lines.size() > i) e->setText(q(v));
    };
    const auto box = [&](QCheckBox* b, std::size_t i, bool v) {
        if (lines.size() > i) b->setChecked(v);
    };
    folder(dirsource, 0, s.dirsource);
    folder(dirwork, 1, s.dirwork);
    // The sensors' root answers the operator only as the field is left: a stored one that is gone
    // is put right and named here, as the source root is by its change handler, rather than kept
    // in the field and saved again.
    std::error_code ec;
    // Only when the file held the work root, that is, more than one line.
    if (lines.size() > 1 && !fs::is_directory(platform::resolveCaseInsensitive(s.dirwork), ec))
        folderChanged("dirwork");
    edit(edreg, 2, s.reg);
    edit(edn0, 3, s.n0);
    edit(ednm, 4, s.nmax);
    edit(edlm, 5, s.lmin);
    edit(edh0, 7, s.height);
    edit(ed4ma, 8, s.ma4);
    edit(ed20ma, 9, s.ma20);
    edit(edld, 10, s.leveldac);
    box(cbrtc, 11, s.rtc);
    folder(dirsource2, 13, s.dirsource2);
    box(cbin, 14, s.cbin);
    box(cbout, 15, s.cbout);
    box(cballvnum, 16, s.cballvnum);
    folder(dirrab, 17, s.dirrab);
    box(cbrv, 18, s.cbrv);
    // Saving once at the end writes back the clamped values as a full 19-line file.
    savingHeld_ = false;
    SavePar();
}

// ---------------------------------------------------------------- presets

void TSourceGen::applyPreset(int index) {
    // No preset chosen (-1) or an index past the table does nothing.
    if (index < 0 || index >= static_cast<int>(srcgen::kPresets.size())) return;
    const srcgen::Preset& p = srcgen::kPresets[static_cast<std::size_t>(index)];
    SetTextSilent(edzn, {});
    edsse->setText(QString::fromUtf8(p.dsse));
    // An empty or unknown name makes findText give -1 and leaves the list unselected.
    cbDT->setCurrentIndex(cbDT->findText(QString::fromUtf8(p.model)));
    cbdt2->setCurrentIndex(cbdt2->findText(QString::fromUtf8(p.model2)));
    cbuse->setCurrentIndex(cbuse->findText(QString::fromUtf8(p.use)));
    cbMydef->setCurrentIndex(cbMydef->findText(QString::fromUtf8(p.define)));
    const std::pair<QCheckBox*, bool> boxes[] = {
        {cbNoFF, p.cbNoFF},     {cbznt, p.cbznt},   {cbvnzn, p.cbvnzn}, {cbf3d, p.cbf3d},
        {cbpyxch, p.cbpyxch},   {cbUuse, p.cbUuse}, {cbrtc, p.cbrtc},   {cbother, p.cbother},
        {cbIgnore, p.cbIgnore}, {cbwfz, p.cbwfz},   {cbzpl, p.cbzpl}};
    // These are not silent: each box's toggled handler runs, for example cbrtc rereads the results
    // and checking cbvnzn clears ZNum0.
    for (const auto& [b, on] : boxes) b->setChecked(on);
    // The always-off names are applied before the always-on ones, so a name in both lists ends
    // checked.
    for (const char* name : srcgen::kPresetOff) findChild<QCheckBox*>(name)->setChecked(false);
    for (const char* name : srcgen::kPresetOn) findChild<QCheckBox*>(name)->setChecked(true);
}

void TSourceGen::cbpaternChange() {
    applyPreset(cbpatern->currentIndex());
    // The "cbpatern" sender runs the model defaults but keeps the preset's second model rather
    // than copying cbDT's index into it.
    SetControls(cbpatern);
}
