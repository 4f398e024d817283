// The working line between the editor's fields, the snapshot and the monitor's drawing.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdlib>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/regmap.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/fmprolaz_fields.h"
#include "lmaline/lma_tools.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/line_tools_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/qt_platform.h"

// The lazily created window and the single editor state that both the handlers and these methods
// read and change.
platform::LazyWindow<Tfmprolaz> fmprolaz;
lma::EditorState prlzState;

namespace {

using lmafields::fmt;
using lmafields::intOf;
using lmafields::realOf;

void paintText(QLineEdit* e, std::uint32_t colour) {
    QPalette p = e->palette();
    p.setColor(QPalette::Text, platform::toQColor(colour));
    e->setPalette(p);
}

// Sets the field's background (Base role), while paintText sets the text colour.
void setBack(QLineEdit* e, std::uint32_t colour) {
    QPalette p = e->palette();
    p.setColor(QPalette::Base, platform::toQColor(colour));
    e->setPalette(p);
}

}  // namespace

// A single undo level: each save overwrites the last one with the line and the monitor's noise
// data.
void saveprlzundo() {
    prlzState.prlz_undo.line = prlzState.prlz_line;
    if (fotwiev.get() != nullptr) prlzState.prlz_undo.pomeha = fotwiev->pomeha;
}

void restoreprlzundo() {
    prlzState.prlz_line = prlzState.prlz_undo.line;
    if (fotwiev.get() != nullptr) {
        fotwiev->pomeha = prlzState.prlz_undo.pomeha;
        // After the noise data is restored, packpom is called on the view.
        fotwiev->packpom();
    }
}

void Tfmprolaz::redrawMonitor() {
    lmamonitor::Draw();
}

void Tfmprolaz::reloadDrawing() {
    if (fotwiev.get() != nullptr && fot_file != nullptr) fotwiev->LoadData(fot_file);
}

// The bin ranges come from n01, the view's bin length and zl0. n01 is then replaced by the value
// Getkk returns, so later code sees the adjusted start.
void Tfmprolaz::Getkk() {
    const int oneKoef = fotwiev.get() != nullptr ? fotwiev->OneKoef : 0;
    const int zl0 = fot_file != nullptr ? fot_file->zl0 : 0;
    prlzState.prlz_kk = lma::Getkk(prlzState.prlz_line.n01, oneKoef, zl0);
    prlzState.prlz_line.n01 = prlzState.prlz_kk.n01;
}

// Unreadable result fields become 0 in the line.
void Tfmprolaz::getinterface() {
    for (int i = 0; i < 16; ++i) prlzState.prlz_line.kk01[i] = platform::Word(intOf(edres[i], 0));
    prlzState.prlz_line.kr3 = intOf(edresk3, 0);
    prlzState.prlz_line.kr31 = intOf(edresk31, 0);
}

void Tfmprolaz::AmpLineToFot(bool fl_frominterface) {
    if (fot_file == nullptr) return;
    // While live, the snapshot's noise data is locked before the line is written. A failed write
    // returns before any redraw, and a live snapshot is not redrawn here.
    if (lmaLive()) fot_file->fl_pomeha_lock = true;
    if (fl_frominterface) getinterface();
    if (!lma::lineToSnapshot(prlzState.prlz_line, *fot_file)) return;
    if (!lmaLive()) {
        reloadDrawing();
        redrawMonitor();
    }
}

lma::Spectrum Tfmprolaz::spectrum() const {
    lma::Spectrum s;
    if (fotwiev.get() != nullptr) {
        s.len = fotwiev->len;
        // At most len+1 samples are copied, never more than the view holds.
        s.data.assign(fotwiev->data.begin(),
                      fotwiev->data.begin() + std::min<std::size_t>(fotwiev->data.size(), s.len + 1u));
        s.kspNorm = fotwiev->KSPNorm;
        s.pomeha = fotwiev->pomeha;
    }
    if (fot_file != nullptr) {
        s.N0 = fot_file->N0;
        s.n0mbuf = fot_file->n0_mbuf;
    }
    return s;
}

lma::AutoParams Tfmprolaz::autoParams() const {
    lma::AutoParams p;
    p.kyellow = prlzState.prlz_kyellow;
    p.kdec = prlzState.prlz_kdec;
    p.nkoef = prlzState.prlz_nkoef;
    p.cutsig = Cbcutsig->isChecked();
    p.cutw = intOf(edcutsigw, 1);
    p.cutn0 = intOf(edcutsign0, 0);
    return p;
}

void Tfmprolaz::GetData(bool fl_kk) {
    if (fot_file == nullptr || fotwiev.get() == nullptr) return;
    TFotFile& f = *fot_file;
    if (cbReReadn01->isChecked() && f.hasPar(regmap::xn01))
        prlzState.prlz_line.n01 = platform::Word(f.parWord(regmap::xn01));
    Getkk();
    prlzState.prlz_kr3src = fotwiev->kr3;
    prlzState.prlz_kr31src = fotwiev->kr3_1;
    // fl_kk true loads kk01, kr3 and kr31 from the snapshot into the line; false keeps the line
    // and fills only the source copy kksrc.
    if (fl_kk) {
        prlzState.prlz_line.kr3 = prlzState.prlz_kr3src;
        prlzState.prlz_line.kr31 = prlzState.prlz_kr31src;
    }
    if (cbReReadnkr3->isChecked() && f.hasPar(regmap::n_kr3))
        prlzState.prlz_line.nkr3 = f.parWord(regmap::n_kr3);
    if (f.hasPar(regmap::xn01)) prlzState.prlz_n01src = platform::Word(f.parWord(regmap::xn01));
    prlzState.prlz_nkr3src = fotwiev->n_kr3;
    prlzState.prlz_scheme.sp.fill(0);
    if (!fl_kk) prlzState.prlz_kksrc.fill(0);
    // The bins are read only when kk01 lies after znum in the register map; the word index is
    // kk01-znum+i, and an index past per reads 0.
    if (regmap::kk01 > regmap::znum) {
        const lma::Spectrum s = spectrum();
        for (int i = 0; i < 16; ++i) {
            const std::size_t at = static_cast<std::size_t>(regmap::kk01 - regmap::znum + i);
            const std::uint16_t word = at < f.per.size() ? f.per[at] : 0;
            if (fl_kk)
                prlzState.prlz_line.kk01[i] = word;
            else
                prlzState.prlz_kksrc[i] = word;
            float& sp = prlzState.prlz_scheme.sp[i];
            // A bin that starts before n0_mbuf keeps sp -1, and ShowData disables its field.
            // Otherwise sp is the bin's peak of scaled spectrum minus noise; a peak below 0 is
            // shown as 1.
            sp = -1;
            const lma::Bins b = prlzState.prlz_kk.range[i];
            if (b.first >= f.n0_mbuf) {
                double mx = -1e300;
                for (int x = b.first; x <= b.last; ++x) {
                    const int j = x - f.n0_mbuf;
                    mx = std::max(mx, s.at(j) * s.kspNorm - s.pom(j));
                }
                sp = static_cast<float>(mx < 0 ? 1 : mx);
            }
        }
    }
    // The operator's value is overwritten only when the snapshot's AKor differs from its default.
    // For example, AKor 2 with KUsil 1.5 gives asp 3.
    if (f.AKor != f.akor_def)
        prlzState.prlz_scheme.asp = static_cast<std::int32_t>(platform::Round(f.AKor * f.KUsil));
}

void Tfmprolaz::clckr3_1_max() {
    // kr3max is the GrData peak over n01..nkr3-1, and kr31max the peak over nkr3..gl, both scaled
    // by KSPNorm. Bins outside GrData read 0; an empty first range gives gr(n01).
    if (prlzState.prlz_line.nkr3 <= 0 || fot_file == nullptr || fotwiev.get() == nullptr) return;
    const std::vector<std::int32_t>& g = fot_file->GrData;
    auto gr = [&g](int b) {
        return b >= 0 && b < static_cast<int>(g.size()) ? g[static_cast<std::size_t>(b)] : 0;
    };
    int m = gr(prlzState.prlz_line.n01);
    for (int b = prlzState.prlz_line.n01; b < prlzState.prlz_line.nkr3; ++b) m = std::max(m, gr(b));
    prlzState.prlz_scheme.kr3max = static_cast<float>(m * fotwiev->KSPNorm);
    m = gr(prlzState.prlz_line.nkr3);
    for (int b = prlzState.prlz_line.nkr3; b <= fot_file->gl; ++b) m = std::max(m, gr(b));
    prlzState.prlz_scheme.kr31max = static_cast<float>(m * fotwiev->KSPNorm);
}

double Tfmprolaz::GetSrAmp(int n0, int pr) {
    if (fot_file == nullptr || fotwiev.get() == nullptr) return 0;
    return lma::GetSrAmp(lma::meanValues(fotwiev->data, fot_file->gl, n0, fotwiev->KSPNorm), pr);
}

void Tfmprolaz::CalcPrlz() {
    if (fot_file == nullptr) return;
    TFotFile& f = *fot_file;
    prlzState.prlz_scheme.tl.fill(0);
    const bool tipIn = f.hasPar(regmap::tip);
    const int type = tipIn ? f.parWord(regmap::tip) & 0xFF : -1;
    // Template values are filled only when a template is chosen (index 0 means none, so entry
    // index-1 is used) and the snapshot has the tip parameter; otherwise tl stays zero.
    if (cbline->currentIndex() > 0 && tipIn) {
        const lma::SnapshotScale scale{static_cast<double>(f.ANorm_def), static_cast<double>(f.AKor),
                                       f.KUsil};
        // For type 16, u is 1 instead of the snapshot's usil word.
        const int u = type == 16 ? 1 : f.parWord(regmap::usil);
        const int r = f.parWord(regmap::reg);
        for (int i = 0; i < 16; ++i)
            prlzState.prlz_scheme.tl[i] =
                lma::calclinevalue(prlzState.prlz_lines, cbline->currentIndex() - 1,
                                   prlzState.prlz_kk.range[i].first, u, r, prlzState.prlz_line.n01, scale);
    }
    // Only the low byte of nkr3 is passed as the start bin.
    prlzState.prlz_scheme.asr = GetSrAmp(prlzState.prlz_line.nkr3 & 0xFF, prlzState.prlz_srpr);
    prlzState.prlz_scheme.deviceType = type;
    prlzState.prlz_scheme.kr3src = prlzState.prlz_kr3src;
    prlzState.prlz_scheme.kr31src = prlzState.prlz_kr31src;
    lma::CalcPrlz(prlzState.prlz_scheme, prlzState.prlz_line);
}

int Tfmprolaz::calc_One(int n, bool fl_inc, bool fl_first) {
    // Each call builds a new spectrum copy, and ShowData calls this 16 times.
    return lma::calc_One(n, fl_inc, fl_first, prlzState.prlz_line, spectrum(), autoParams());
}

void Tfmprolaz::CutBall() {
    int i = 0, e = 0;
    // On failure the range CutBall reached is shown, and the batch kind is reset to 0.
    if (!lma::CutBall(prlzState.prlz_line, i, e)) {
        platform::showMessage(platform::Format("Could not cut ball in range: X0=%d, X1=%d ERR", i, e));
        prlzState.prlz_batchkind = 0;
    }
}

void Tfmprolaz::showNoise() {
    if (fotwiev.get() == nullptr || fot_file == nullptr) return;
    // This is the same noise figure calc_kr3 uses, shown once scaled by kpns and once by kpnsKr3.
    const double noise = fotwiev->CalcNoise(fot_file->N0, 60);
    lbNoise->setText(QString::fromStdString(platform::Format(msg(189), noise * fotwiev->kpns)));
    lbnoiseKr3->setText(QString::fromStdString(platform::Format(msg(189), noise * fotwiev->kpnsKr3)));
}

int Tfmprolaz::calc_kr3(std::int32_t& kr3out, std::int32_t& kr31out) {
    // Without a view or a snapshot, -1 is passed in place of the threshold.
    const double x = fotwiev.get() != nullptr && fot_file != nullptr
                         ? fotwiev->CalcNoise(fot_file->N0, 60) * fotwiev->kpnsKr3
                         : -1;
    return lma::calc_kr3(x, cbinc->isChecked(), prlzState.prlz_line.kr3, prlzState.prlz_line.kr31, kr3out,
                         kr31out);
}

void Tfmprolaz::kr3_clk() {
    std::int32_t a = 0, b = 0;
    // The return value is ignored. The fields are filled first, and AmpLineToFot(true) then reads
    // them back into the line.
    calc_kr3(a, b);
    edresk3->setText(QString::number(a));
    edresk31->setText(QString::number(b));
    AmpLineToFot(true);
    ShowData();
}

void Tfmprolaz::ShowData() {
    Eddist->setText(prlzState.prlz_dist == 0 ? QString() : QString::number(prlzState.prlz_dist));
    ednkoef->setText(prlzState.prlz_nkoef < 1 ? QString() : QString::number(prlzState.prlz_nkoef));
    edasr->setText(fmt("%4.2f", prlzState.prlz_scheme.asr));
    edasp0->setText(QString::number(prlzState.prlz_scheme.asp));
    cbdec->setChecked(prlzState.prlz_scheme.fldec);
    cba1->setChecked(prlzState.prlz_scheme.fla1);
    cba2->setChecked(prlzState.prlz_scheme.fla2);
    CBda->setChecked(prlzState.prlz_scheme.flda);
    cbkr3clc->setChecked(prlzState.prlz_scheme.kr3clc);
    const int oneKoef = fotwiev.get() != nullptr ? fotwiev->OneKoef : 0;
    const int zl0 = fot_file != nullptr ? fot_file->zl0 : 0;
    for (int i = 0; i < 16; ++i) {
        const lma::Bins b = prlzState.prlz_kk.range[i];
        // Above 16, n01 means grouped bins, so labels come from the ranges. Bins 0 and 10..15 show
        // first-last, and bins 1..9 show only first.
        if (prlzState.prlz_line.n01 > 16) {
            if (i < 15)
                lbdist[i]->setText(fmt("%4.2f..", prlzState.prlz_kk.dist[i][0]));
            else
                lbdist[i]->setText(QString::fromStdString(
                    platform::Format("%3.1f-%3.1f", static_cast<double>(prlzState.prlz_kk.dist[i][0]),
                                     static_cast<double>(prlzState.prlz_kk.dist[i][1]))));
            const QString bins = (i == 0 || i >= 10)
                                     ? QString::fromStdString(platform::Format("%2d-%2d", b.first, b.last))
                                     : QString::fromStdString(platform::Format("%2d", b.first));
            lbbinK[i]->setText(bins);
            lbbinR[i]->setText(bins);
        } else {
            // One bin per field: the distance is (i*oneKoef - zl0)/10000. For example, oneKoef
            // 500, zl0 1000 and i = 4 give 0.10.
            lbdist[i]->setText(fmt("%4.2f", (i * static_cast<double>(oneKoef) - zl0) / 10000.0));
            lbbinK[i]->setText(QString::fromStdString(platform::Format("%2d", i)));
            lbbinR[i]->setText(lbbinK[i]->text());
        }
        const float sp = prlzState.prlz_scheme.sp[i];
        // Only bins with a positive peak (see GetData) can be edited.
        edsp[i]->setEnabled(sp > 0);
        edsp[i]->setText(sp > 0 ? fmt("%3.1f", sp) : QString());
        edk[i]->setText(fmt("%3.1f", prlzState.prlz_scheme.k[i]));
        edres[i]->setText(QString::number(prlzState.prlz_line.kk01[i]));
        paintText(edres[i],
                  lma::resultColour(sp, calc_One(i, cbinc->isChecked(), false), prlzState.prlz_line.kk01[i]));
    }
    edn01->setText(QString::number(prlzState.prlz_line.n01));
    ednkr->setText(QString::number(prlzState.prlz_line.nkr3));
    edresk3->setText(QString::number(prlzState.prlz_line.kr3));
    edresk31->setText(QString::number(prlzState.prlz_line.kr31));
    ednasp->setText(QString::number(prlzState.prlz_scheme.nasp));
    edkr3max->setText(fmt("%3.1f", prlzState.prlz_scheme.kr3max));
    edkr31max->setText(fmt("%3.1f", prlzState.prlz_scheme.kr31max));
    edkkr3->setText(fmt("%3.1f", prlzState.prlz_scheme.kr3k));
    edkkr31->setText(fmt("%3.1f", prlzState.prlz_scheme.kr31k));
    edkyellow->setText(fmt("%3.1f", prlzState.prlz_kyellow));
    edkosl->setText(fmt("%3.1f", prlzState.prlz_scheme.kosl));
    Edkda->setText(fmt("%3.1f", prlzState.prlz_scheme.da));
    showNoise();
}

void Tfmprolaz::SetFullZone() {
    if (fot_file == nullptr || fotwiev.get() == nullptr) return;
    // The zone covers the snapshot's range that the buffer holds. For example, N0 5, n0_mbuf 10,
    // NMax 300 and gl 200 give 10..209.
    int x0 = std::max<int>(fot_file->N0, fot_file->n0_mbuf);
    int x1 = std::min<int>(fot_file->NMax, fot_file->gl + fot_file->n0_mbuf - 1);
    fotwiev->SetPomZone(x0, x1);
    edp0->setText(QString::number(x0));
    edp1->setText(QString::number(x1));
}

void Tfmprolaz::setpomzone(int x0, int x1) {
    if (fotwiev.get() == nullptr) return;
    // The zone counts as set by the operator only when an end changed, which SetSpWidth checks
    // before it resets to the full zone.
    if (x0 != fotwiev->pom_start || x1 != fotwiev->pom_end) prlzState.prlz_zoneset = true;
    fotwiev->SetPomZone(x0, x1);
    edp0->setText(QString::number(x0));
    edp1->setText(QString::number(x1));
    WriteUserControls();
    showNoise();
    redrawMonitor();
}

void Tfmprolaz::placeZoneStart(int x) {
    // A one-bin zone is placed at once, then focus moves to the end field so the operator can type
    // the end.
    setpomzone(x, x + 1);
    if (edp1->isVisible()) {
        edp1->setFocus();
        edp1->selectAll();
    }
}

void Tfmprolaz::moveNearerZoneEnd(int x) {
    const int p0 = edp0->text().toInt(), p1 = edp1->text().toInt();
    // The nearer end moves, and a tie moves the end. For example, p0 10, p1 30 and x 20 make the
    // zone 10..20.
    if (std::abs(x - p0) < std::abs(x - p1))
        setpomzone(x, p1);
    else
        setpomzone(p0, x);
}

void Tfmprolaz::Getpomzone() {
    setpomzone(intOf(edp0, 0), intOf(edp1, 0));
}

void Tfmprolaz::SetSpWidth(int w) {
    if (fotwiev.get() == nullptr || fot_file == nullptr) return;
    // The line is pushed to the snapshot first so reloadDrawing shows the present values. The
    // shown width is capped at 216 bins.
    AmpLineToFot(true);
    fotwiev->NSpShow = std::min(w, 216);
    reloadDrawing();
    fotwiev->SetAutoSizeLn1(3);
    fotwiev->SetAutoSizeLn2(fotwiev->NSpShow - 1);
    if (!prlzState.prlz_zoneset) SetFullZone();
    const int end = fot_file->n0_mbuf + fotwiev->NSpShow;
    // The zone end is kept inside the shown bins. For example, n0_mbuf 10 and NSpShow 100 give end
    // 110, so a pom_end of 110 or more becomes 109.
    if (fotwiev->pom_end >= end) {
        int x0 = fotwiev->pom_start, x1 = end - 1;
        fotwiev->SetPomZone(x0, x1);
        edp0->setText(QString::number(x0));
        edp1->setText(QString::number(x1));
    }
    fotwiev->ZoomNone();
    // Amplitude normalising is switched on only around CalcWin.
    lmamonitor::SetAmpSigNorm(true);
    fotwiev->CalcWin();
    lmamonitor::SetAmpSigNorm(false);
    fotwiev->Paint();
}

int Tfmprolaz::SetCursor() {
    // The search runs only with the auto cursor checked. The start defaults to N0, the range to 5
    // and the gain to 3.0; minh3d is 0 when absent. The result is always 0.
    if (fotwiev.get() == nullptr || fot_file == nullptr || !cbAutoCur->isChecked()) return 0;
    const int start = intOf(edcurn0, fot_file->N0);
    const int range = intOf(edcurdn, 5);
    const double gain = realOf(edcurkf3, 3.0);
    const int minh3d = fot_file->hasPar(regmap::minh3d) ? fot_file->parWord(regmap::minh3d) : 0;
    prlzState.prlz_nkoef =
        lma::findcursor(fotwiev->data, fotwiev->len, start, range, gain, prlzState.prlz_nkoef, minh3d);
    fotwiev->SetCurLn(prlzState.prlz_nkoef);
    ednkoef->setText(QString::number(prlzState.prlz_nkoef));
    fotwiev->Paint();
    drawcursor();
    return 0;
}

void Tfmprolaz::takeCursorLine(int line, bool show) {
    prlzState.prlz_nkoef = line;
    if (show && line > 0) ednkoef->setText(QString::number(line));
}

void Tfmprolaz::followMonitorCursor() {
    if (cbcurln->isChecked() && fotwiev.get() != nullptr) takeCursorLine(fotwiev->CurLn);
}

void Tfmprolaz::followSnapshotCursor() {
    if (!cbcurln->isChecked()) return;
    // The auto cursor searches anew, while the plain mode copies the monitor's cursor line.
    if (cbAutoCur->isChecked())
        SetCursor();
    else
        followMonitorCursor();
}

void Tfmprolaz::cursorPlaced(int line) {
    // Unlike takeCursorLine, a line of 0 or below is shown too: drawcursor takes the field's value.
    if (cbcurln->isChecked()) ednkoef->setText(QString::number(line));
    drawcursor();
}

void Tfmprolaz::autoCursorOff() {
    // cbAutoCur's signals are blocked until the end of this scope, so unchecking it here fires
    // none of its signal connections.
    const QSignalBlocker quiet(cbAutoCur);
    cbAutoCur->setChecked(false);
}

void Tfmprolaz::drawcursor() {
    // The field is the operator's while the window shows; a hidden editor's field follows the
    // cursor the monitor handed over, so that the copy is not lost.
    if (isVisible())
        prlzState.prlz_nkoef = intOf(ednkoef, 0);
    else if (prlzState.prlz_nkoef > 0)
        ednkoef->setText(QString::number(prlzState.prlz_nkoef));
    const int cur = fotwiev.get() != nullptr ? fotwiev->CurLn : -1;
    auto colour = [&](int first, int last) {
        // The bin holding the editor's line is money green, which takes precedence over light blue
        // for the monitor's cursor; any other bin is white.
        std::uint32_t c = cur >= first && cur <= last ? lma::kLightBlue : lma::kWhite;
        if (prlzState.prlz_nkoef >= first && prlzState.prlz_nkoef <= last) c = lma::kMoneyGreen;
        return c;
    };
    for (int i = 0; i < 16; ++i)
        setBack(edres[i], colour(prlzState.prlz_kk.range[i].first, prlzState.prlz_kk.range[i].last));
    // kr3 covers n01..nkr3-1, and kr31 runs from nkr3 with 1<<30 as its open end.
    setBack(edresk3, colour(prlzState.prlz_line.n01, prlzState.prlz_line.nkr3 - 1));
    setBack(edresk31, colour(prlzState.prlz_line.nkr3, 1 << 30));
}

int Tfmprolaz::SearchLast64() {
    if (fot_file == nullptr) return -1;
    TFotFile& f = *fot_file;
    f.SearchFot();
    // Walking back from the last snapshot, reg must keep falling; snapshots written by the editor
    // are skipped. The first reg at or above the one after it ends the run, and NextFot's result
    // is returned. Starting prev at 65 ends the run at once on a reg of 65 or more.
    int prev = 65;
    int at = f.LastIndex;
    for (;;) {
        f.LoadFromFile(at);
        const int back = f.PrevFot();
        if (!lmaWrittenByEditor(f.comment)) {
            const int reg = f.parWord(regmap::reg);
            if (reg >= prev) return f.NextFot();
            prev = reg;
        }
        // When PrevFot no longer moves, the first snapshot has been reached and is returned.
        if (back == at) return at;
        at = back;
    }
}
