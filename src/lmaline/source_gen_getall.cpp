// Gathering one sensor's inputs into the window and deciding whether they are complete.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "factory/station.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "lmaline/source_gen.h"
#include "lmaline/source_gen_fields.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/silent_check.h"

namespace fs = std::filesystem;

namespace {

using srcgenfields::text;

// Empty or unparsable text gives 0. The result is truncated to 16 bits, so "70000" becomes 4464.
std::uint16_t number(const QLineEdit* e) {
    return static_cast<std::uint16_t>(platform::StrToIntDef(text(e), 0));
}

}  // namespace

void TSourceGen::GetZl0() {
    // Cleared first so that every early return leaves the flag false.
    data.dataready[1] = false;
    const srcgen::Zl0Source src = srcgen::zl0Source(sensorDir(), cbpyxch->isChecked());
    std::vector<std::string> lines;
    if (!fs::is_regular_file(src.path) || !platform::readTextLines(src.path, lines) ||
        lines.size() <= static_cast<std::size_t>(src.line))
        return;
    const int v = srcgen::zl0FromLine(lines[static_cast<std::size_t>(src.line)]);
    // zl0FromLine gives only 201..9999 or -1, so an out-of-range value empties the field and
    // leaves the flag clear.
    edzl0->setText(v > 0 ? QString::number(v) : QString());
    data.dataready[1] = v > 0;
}

// Flag 2 is set only when both lines of cur.txt are digits (spaces and tabs are ignored).
// Otherwise the two fields keep their earlier text.
void TSourceGen::GetCur() {
    data.dataready[2] = false;
    if (const auto p = srcgen::readDigitPair(srcgen::subPath(sensorDir(), "cur.txt"))) {
        edc4->setText(QString::fromStdString(p->first));
        edc18->setText(QString::fromStdString(p->second));
        data.dataready[2] = true;
    }
}

// Same rule as GetCur, applied to incl.txt and flag 3.
void TSourceGen::GetInclin() {
    data.dataready[3] = false;
    if (const auto p = srcgen::readDigitPair(srcgen::subPath(sensorDir(), "incl.txt"))) {
        edx0->setText(QString::fromStdString(p->first));
        edy0->setText(QString::fromStdString(p->second));
        data.dataready[3] = true;
    }
}

void TSourceGen::GetRTC() {
    // With the RTC box clear the flag counts as met, and no file is read.
    data.dataready[7] = !cbrtc->isChecked() || srcgen::readRtcOk(srcgen::subPath(sensorDir(), "rtc.txt"));
}

void TSourceGen::GetFZag() {
    data.dataready[9] = false;
    if (!cbwfz->isChecked()) {
        data.dataready[9] = true;
        return;
    }
    // The selection and fzg are cleared before reading, so a failed read leaves no stale choice
    // behind.
    fzg.clear();
    cbfz->setCurrentIndex(-1);
    std::vector<std::string> lines;
    const std::string path = srcgen::subPath(sensorDir(), "fzag.txt");
    if (!fs::is_regular_file(path) || !platform::readTextLines(path, lines) || lines.size() < 2) return;
    if (!srcgen::fzagIsFor(lines[0], text(cbVn))) {
        platform::showMessage("Fzag.txt от другого датчика: " + lines[0]);
        return;
    }
    std::vector<std::string> items;
    for (int i = 0; i < cbfz->count(); ++i) items.push_back(cbfz->itemText(i).toStdString());
    const int at = srcgen::matchFzItem(items, lines[1]);
    if (at < 0) return;
    cbfz->setCurrentIndex(at);
    fzg = platform::resolveCaseInsensitive(text(dirsource)).string() + "/" + lines[1];
    data.dataready[9] = true;
}

int TSourceGen::getzn(int n, bool cond) {
    const srcgen::GetznResult r = srcgen::getzn(
        {n, cond, cbvnzn->isChecked(), cbznt->isChecked(), n >= 0 ? sensorDir(n) : std::string()});
    // The ZNum field's own handler recomputes the manual values once the sensor's files are in.
    if (r.showInEdit) edzn->setText(QString::number(r.zn));
    // When cmp/znum.txt exists the snapshot box is cleared, whether or not the file parsed.
    if (r.fileExists) SetCheckedSilent(cbfot, false);
    return r.zn;
}

void TSourceGen::AutoZnum() {
    // An empty field keeps zn0's previous value.
    if (!edzn0->text().isEmpty()) zn0 = platform::StrToIntDef(text(edzn0), 0);
    if (zn0 == 0) {
        SetTextSilent(edzn0, {});
        return;
    }
    // The VN combo index offsets the start: zn0=100 with index 3 gives 103. Index -1 (no
    // selection) gives zn0 itself.
    const srcgen::AutoZnumResult r = srcgen::AutoZnum(zn0, cbVn->currentIndex(), cbNoFF->isChecked());
    zn = r.zn;
    if (r.clearZn0) {
        SetTextSilent(edzn0, {});
        return;
    }
    edzn->setText(QString::number(zn));
    // Flag 8 is set only on the success path; the clearing paths return before this line.
    data.dataready[8] = true;
}

void TSourceGen::GetInterface() {
    zn0 = platform::StrToIntDef(text(edzn0), 0);
    getzn(VN, true);
    bool complete = true;
    // All thirteen fields must be non-empty for flag 4. edh0 is read below but is not among them.
    for (const QLineEdit* e :
         {edreg, edn0, ednm, edlm, ednsp, ed4ma, ed20ma, edld, edc4, edc18, edx0, edy0, edzl0})
        complete = complete && !e->text().isEmpty();
    data.dataready[4] = complete;
    const std::string src = platform::resolveCaseInsensitive(text(dirsource)).string();
    const std::string vn = text(cbVn);
    sih = src + "/";
    si = cbin->isChecked() ? text(dirsource2) + "/" + vn + "/" : src + "/";
    // "CMP" is used unless who is 2 and the results-file box is clear; in that case it is
    // "cmp/fot".
    so = srcgen::subPath(sensorDir(), who != 2 || cbpyxch->isChecked() ? "CMP" : "cmp/fot");
    so2 = cbout->isChecked() ? text(dirsource2) + "/" + vn : std::string();
    reg = number(edreg);
    use = cbuse->currentIndex() + 1;
    model = getdevcode(text(cbDT));
    zn = platform::StrToIntDef(text(edzn), 0);
    // A ZNum whose low byte is 0xFF moves up one, for example 511 to 512, and the field is updated
    // to show it.
    if (cbNoFF->isChecked() && zn != srcgen::skipFF(zn)) {
        zn = srcgen::skipFF(zn);
        SetTextSilent(edzn, QString::number(zn));
    }
    n0 = number(edn0);
    nm = number(ednm);
    lm = number(edlm);
    nsp = number(ednsp);
    h0 = number(edh0);
    c4 = number(ed4ma);
    c20 = number(ed20ma);
    ld = number(edld);
    cur4 = number(edc4);
    cur18 = number(edc18);
    x0 = number(edx0);
    y0 = number(edy0);
    zl0 = number(edzl0);
    // Flag 8 holds when zn is positive or when the ZNum box is unchecked.
    data.dataready[8] = zn > 0 || !cbzn->isChecked();
}

void TSourceGen::GetNmax1file() {
    std::vector<std::string> lines;
    const fs::path path = platform::resolveCaseInsensitive(exesubdir("configs") + "/nmax1.txt");
    if (!fs::is_regular_file(path) || !platform::readTextLines(path, lines)) {
        // A missing file leaves an all-zero table.
        NMax1 = {};
        log("НЕТ NMAX1.txt !");
        return;
    }
    NMax1 = srcgen::parseNmax1(lines);
}

namespace {

// The summary lines of the flags that are clear, in the order they are checked.
const std::pair<int, std::vector<const char*>> kMissing[] = {
    {0, {"Нет FOT для формирования sm() sn() во всех режимах", "или пролазы не учтены"}},
    {1, {"Нет ampl.txt или странный ZL0"}},
    {2, {"Нет или неправильный cur.txt"}},
    {3, {"Нет или неправильный incl.txt"}},
    {5, {"Нет nmax1"}},
    {6, {"Собраны не все фотографии"}},
    {7, {"Нет данных по RTC"}},
    {8, {"Нет ZNum"}},
    {9, {"Нет fzag.txt"}},
};

}  // namespace

// whoArg below 2 reads every results file. whoArg 2 is snapshot mode, which reads files here only
// for k83FCH with the results-file box checked. Only the final readiness check enables the source
// button again.
bool TSourceGen::GetAll(int whoArg) {
    setDoSrcEnabled(false);
    log(platform::Format("===== VNum=%s; %s =====", text(cbVn), nowText()));
    fot_->ZeroData();
    fot_->SetModel(model);
    initvar();
    InitDir();
    const auto logFn = [this](const std::string& l) { log(l); };
    const srcgen::FotScan scan{model, sensorDir()};
    auto& ready = data.dataready;
    if (whoArg < 2) {
        srcgen::CheckFot(data, *fot_, scan, cbDT->currentIndex() == 2, logFn);
        // This model takes fixed inclinometer zeros and current codes instead of reading them.
        // GetInterface runs at once so that the members pick up the new field texts.
        if (model == srcgen::model::k57K2_MS) {
            ready[2] = ready[3] = true;
            edx0->setText("0");
            edy0->setText("0");
            edc4->setText("4000");
            edc18->setText("18000");
            GetInterface();
        } else {
            GetInclin();
            GetCur();
        }
        GetZl0();
        GetRTC();
        AutoZnum();
        srcgen::GetFots(data, *fot_, scan, logFn);
        GetFZag();
    }
    if (whoArg == 2 && model == srcgen::model::k83FCH && cbpyxch->isChecked()) {
        GetInclin();
        GetCur();
        GetZl0();
    }
    // Each source is tried only while zn is still below 1: znum.txt first, then init.cpp in
    // cmp/fot when the snapshot box is checked, or in cmp when not processing all sensors.
    if (zn < 1) zn = getzn(VN, true);
    if (zn < 1) {
        const std::string cmp = srcgen::subPath(sensorDir(), "cmp");
        if (cbfot->isChecked())
            zn = srcgen::GetZnFromInit(srcgen::subPath(cmp, "fot/init.cpp"));
        else if (!fl_doallprocess)
            zn = srcgen::GetZnFromInit(srcgen::subPath(cmp, "init.cpp"));
    }
    // In batch processing a missing ZNum ends the call. Otherwise the call goes on so the summary
    // can list every gap.
    if (zn < 1) {
        Res_All = 257;
        log("No ZNUM for VN" + text(cbVn));
        log("Check \"..\\cmp\\znum.txt\" or \"..\\init.cpp\"");
        ready[8] = false;
        if (fl_doallprocess) return false;
    } else if (zn < 65535) {
        ready[8] = true;
    }
    // vbp_fot is still 0 from initvar when no snapshot gave a version, and 290 is then used.
    if (data.vbp_fot == 0) regmap_init(290);
    if (whoArg == 1 || whoArg == 2) GetInterface();
    const bool result = whoArg == 2 ? snapshotModeReady() : resultsReady();
    log(result ? "_________________________ ВСЁ ЕСТЬ ________________________"
               : "----------------- НЕ ХВАТАЕТ ИСХОДНЫХ ДАННЫХ -----------------");
    if (result) setDoSrcEnabled(true);
    return result;
}

bool TSourceGen::snapshotModeReady() {
    const bool threeD = (model == srcgen::model::k3d && cbf3d->isChecked()) ||
                        (model == srcgen::model::k83FCH && cbpyxch->isChecked());
    // A failed snapshot scan returns false before any flag is touched.
    if (!srcgen::getFot2(data, *fot_, {model, sensorDir()}, threeD, [this](const std::string& l) { log(l); }))
        return false;
    so2 = cbout->isChecked() ? text(dirsource2) + "/" + text(cbVn) : std::string();
    // Success sets every flag, because this mode takes nothing from the results files.
    data.dataready.fill(true);
    return true;
}

bool TSourceGen::resultsReady() {
    const auto& ready = data.dataready;
    log(std::string(70, '-'));
    if (!cbIgnore->isChecked())
        for (const auto& [entry, lines] : kMissing)
            if (!ready[static_cast<std::size_t>(entry)])
                for (const char* l : lines) log(l);
    // Flags 0 to 4 are always required and 6 to 9 only outside god mode. Flag 5 is logged when
    // clear but never required.
    bool result = ready[0] && ready[1] && ready[2] && ready[3] && ready[4];
    if (!godMode()) result = result && ready[6] && ready[7] && ready[8] && ready[9];
    if (cbIgnore->isChecked()) result = true;
    // Comes after the ignore box, so batch processing still needs a ZNum even when everything else
    // is ignored.
    if (fl_doallprocess) result = result && ready[8];
    return result;
}
