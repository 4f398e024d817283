// The diagnostics display: the redraw after every answer and the lines the start draws once.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <cmath>

#include "link/msgtab.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/ui/qt_platform.h"
#include "service/fm_diag.h"
#include "service/fm_diag_ui.h"

namespace {

using diagui::colourOf;
using diagui::setColour;
using diagui::u8;
using platform::Format;
namespace colors = platform::colors;

// The label colours double as state: grey marks a value its model or configuration does not
// provide, and several steps test for it so their clearing runs only once.
constexpr std::uint32_t kBlack = colors::clBlack, kRed = colors::clRed, kBlue = colors::clBlue,
                        kGrey = colors::clGray, kGreen = colors::clGreen;
// The colour a set status bit gives its row.
constexpr std::uint32_t kBitColour[12] = {kBlue, kRed, kBlue, kBlue, kBlue, kBlue,
                                          kRed,  kRed, kBlue, kBlue, kRed,  kBlue};
// The device types that carry an SD card.
constexpr int kSdTypes[] = {7, 8, 12, 13, 14, 15, 17, 18, 19, 20, 23, 24, 25, 26, 27, 28, 34, 39, 41, 42};
// The SD label's tooltip while the card reports a state below kSdWorking.
constexpr const char* kSdHint =
    "1. microSD карта не установлена.\r\n2. Отформатируйте SD карту в fat32 со стандартным размером "
    "кластера.\r\n3. Идёт инициализация SD карты (занимает до 20сек)";
// The tail of every bit-line format passed to diagBitLine: sixteen %s slots in two bracketed
// groups of eight.
constexpr const char* kBits16 = "[%s%s%s%s%s%s%s%s %s%s%s%s%s%s%s%s]";
// The SD state that reports recording working.
constexpr int kSdWorking = 7;

// True for a label painted grey, meaning it has already been cleared as unavailable.
bool grey(const QLabel* l) {
    return colourOf(l) == kGrey;
}

std::string num(std::uint64_t v) {
    return std::to_string(v);
}

}  // namespace

// Redraws everything from ds after each answer; ver is 0 without a link, so every version check
// then takes its lowest branch. Values are divided by 10 when diagCmMode holds. The group title
// shows the output as a percent of 4-20 mA, so an iout of 12 gives 50.000%.
void TFmDiag::refreshdiag() {
    const int ver = dev_link ? dev_link->VerBP : 0;
    setColour(lbVbp, kBlack);
    setVersionCaption();
    if (ds.swc < 1) {
        // A label repaints on every clear, empty or not.
        if (!lbswc->text().isEmpty()) lbswc->clear();
    } else {
        lbswc->setText(u8(msg(109)));
        setColour(lbswc, kRed);
    }
    const bool sdType = std::find(std::begin(kSdTypes), std::end(kSdTypes), ds.devtip) != std::end(kSdTypes);
    lbsd->setVisible(sdType);
    // With recording on and a state above kSdWorking, the label keeps its previous text and
    // colour.
    if (ds.sd_on == 1) {
        if (ds.sd_state == kSdWorking) {
            lbsd->setText(u8("SD: запись отладки ОК"));
            setColour(lbsd, kGreen);
            lbsd->setToolTip(QString());
        } else if (ds.sd_state < kSdWorking) {
            lbsd->setText(u8("SD: ошибка карты"));
            setColour(lbsd, kRed);
            lbsd->setToolTip(u8(kSdHint));
        }
    } else {
        lbsd->setText(u8("SD: запись отладки отключена"));
        setColour(lbsd, kBlack);
        lbsd->setToolTip(QString());
    }
    const bool cm = diagCmMode(ds, ver);
    const double L = cm ? ds.L / 10 : ds.L;
    const double lmin = cm ? ds.lmin / 10 : ds.lmin;
    const double lmax = cm ? ds.lmax / 10 : ds.lmax;
    GroupBox6->setTitle(groupCaption_ + u8(" " + Format("%5.3f", (ds.iout - 4) / 16 * 100) + "%"));
    drawBar(ver, L, lmin, lmax);
    refreshValues(ver, cm, L);
    refreshLimits(ver);
    refreshCounters();
    refreshStatus(ver);
    refresh3d(ver);
}

// An error picture is set only when lbIerr is hidden, so it is drawn once; after that every error
// answer leaves the box alone until a valid picture hides the text again.
void TFmDiag::drawBar(int ver, double L, double lmin, double lmax) {
    DiagBarPicture p = diagBarPicture(ds, L, lmin, lmax, ver);
    if (p.error) {
        // Drawn once; while the text shows nothing more is drawn.
        if (lbIerr->isHidden()) {
            PbIout->setPicture(std::move(p));
            lbIerr->show();
            PBReser->setValue(0);
        }
        return;
    }
    if (!lbIerr->isHidden()) lbIerr->hide();
    PBReser->setMaximum(ds.barMax);
    // The position is clamped to 0..barMax, since a level beyond H0 gives a negative value.
    if (PBReser->value() != p.barPosition) PBReser->setValue(std::clamp(p.barPosition, 0, ds.barMax));
    PbIout->setPicture(std::move(p));
}

void TFmDiag::refreshValues(int ver, bool cm, double L) {
    // The relay boxes show only from version 80, and only when the sensor reports relays.
    const bool relays = ver >= 80 && ds.relays != 0;
    for (QWidget* w :
         {static_cast<QWidget*>(Label24), static_cast<QWidget*>(cbrel1), static_cast<QWidget*>(cbrel2)})
        w->setVisible(relays);
    if (relays) {
        cbrel1->setChecked(ds.rele1 == 1);
        cbrel2->setChecked(ds.rele2 == 1);
    }
    lbfk->setText(u8(Format("%-8.1f ", ds.fk) + msg(66)));
    lbamp->setText(QString::number(ds.amp));
    // An amplitude below the kr4 limit is written red and loses its OK mark.
    setColour(lbamp, ds.amp < ds.kr4 ? kRed : kBlack);
    lbampok->setVisible(ds.amp >= ds.kr4);
    lbTransfer->setText(u8(num(ds.transfers)));
    const std::string unit = msg(67, cm ? 1 : 0);
    // The height reads 0 once L reaches H0; the unit comes from msg 67 and follows the cm choice.
    LBH->setText(u8((L >= ds.h0 ? std::string("0 ") : Format("%6.1f ", ds.h0 - L)) + unit));
    lbl->setText(u8(Format("%6.1f ", L) + unit));
    if (ds.leveldac == 3) lbv->setText(u8(Format("%6.1f%s", ds.volume, msg(115))));
    LBSled->setText(QString::number(ds.sled));
    if (ver >= 42) {
        setColour(LBSled, ds.sled > ds.kr_nsled ? kRed : kBlack);
        lbsledOK->setVisible(ds.sled <= ds.kr_nsled);
    }
    lbvc->setVisible(ds.leveldac == 3);
    lbv->setVisible(ds.leveldac == 3);
    // Below version 54 the output current is not shown. The grey test makes the caption's greying
    // and the clearing run only once.
    if (ver < 54) {
        if (!grey(Label(6))) {
            setColour(Label(6), kGrey);
            lbIOut->clear();
        }
    } else {
        setColour(Label(6), kBlack);
        lbIOut->setText(u8(Format("%2.3f mA.", ds.iout)));
    }
    if (ver >= 42) lbreg->setText(u8(msg(ds.mode != 0 ? 69 : 68)));
    // Stability needs both stab0 and stab1 to be nonzero.
    const bool stable = ds.stab0 != 0 && ds.stab1 != 0;
    lbstab->setText(u8(msg(stable ? 71 : 70)));
    setColour(lbstab, stable ? kBlack : kRed);
}

void TFmDiag::refreshLimits(int ver) {
    if (ver >= 42) {
        // Bit 0x80 of setstatus gates the upower value; without it the caption is greyed and the
        // value and its limit are cleared once.
        if (ds.setstatus & 0x80) {
            lbu->setText(u8(Format("%2.1f %s", ds.upower, msg(72))));
        } else if (!grey(Label(12))) {
            setColour(Label(12), kGrey);
            lbu->clear();
            lbkrpower->clear();
        }
        // A NaN in either the value or its limit counts as below the limit: red, no OK mark.
        const bool low = ds.kr_power > ds.upower || std::isnan(ds.kr_power) || std::isnan(ds.upower);
        setColour(lbu, low ? kRed : kBlack);
        lbuok->setVisible(!low);
    }
    // The temperature needs both bits 0x0400 and 0x0040 of setstatus.
    const bool tempBits = (ds.setstatus & 0x0440) == 0x0440;
    if (ver >= 52) {
        if (tempBits) {
            // With t_err set, the temperature is cleared and its caption greyed once, while its
            // limit stays shown.
            if (ds.t_err == 1) {
                if (!grey(Label(13))) {
                    lbt->clear();
                    setColour(Label(13), kGrey);
                    lbtOK->hide();
                }
            } else {
                lbt->setText(u8(Format("%2.1f", ds.temper)));
                setColour(Label(13), kBlack);
            }
        } else if (!grey(Label(13))) {
            lbt->clear();
            setColour(Label(13), kGrey);
            lbkrt->clear();
        }
        // From version 54 a shown temperature is checked against kr_tmin..kr_tmax, both ends
        // included.
        if (ver >= 54 && !lbt->text().isEmpty()) {
            const bool within = ds.temper >= ds.kr_tmin && ds.temper <= ds.kr_tmax;
            setColour(lbt, within ? kBlack : kRed);
            lbtOK->setVisible(within);
        }
    } else if (ver == 50) {
        if (tempBits) {
            lbt->setText(u8(Format("%2.1f", ds.temper)));
            setColour(Label(13), kBlack);
        } else if (!grey(Label(13))) {
            lbt->clear();
            setColour(Label(13), kGrey);
            lbkrt->clear();
        }
    }
    if (ver >= 50) {
        if ((ds.setstatus & 0x40) && ds.incl_ok != 0) {
            lbx->setText(u8(Format("%2.1f", ds.angx)));
            lby->setText(u8(Format("%2.1f", ds.angy)));
            if (colourOf(Label(14)) != kBlack) {
                setColour(Label(14), kBlack);
                setColour(Label(15), kBlack);
            }
            // Written as a negated comparison, so a NaN angle counts as within kr_angle.
            const bool xOk = !(std::fabs(ds.angx) > ds.kr_angle), yOk = !(std::fabs(ds.angy) > ds.kr_angle);
            setColour(lbx, xOk ? kBlack : kRed);
            setColour(lby, yOk ? kBlack : kRed);
            lbangok->setVisible(xOk && yOk);
        } else if (ds.setstatus & 0x40) {
            if (!lbx->text().isEmpty()) {
                lbx->clear();
                lby->clear();
                setColour(Label(14), kGrey);
                setColour(Label(15), kGrey);
                lbangok->hide();
            }
        } else if (!grey(Label(14))) {
            lbx->clear();
            lby->clear();
            setColour(Label(14), kGrey);
            setColour(Label(15), kGrey);
            lbkrangle->clear();
        }
    }
}

void TFmDiag::refreshCounters() {
    lbcrc->setText(u8(num(ds.crcerrors)));
    lbErr->setText(u8(num(ds.errors)));
    // Errors still rising: the caption and the count blink red and black from answer to answer.
    const bool errorsStill = ds.errors == ds.prevErrors || colourOf(lbErr) == kRed;
    setColour(Label(2), errorsStill ? kBlack : kRed);
    setColour(lbErr, errorsStill ? kBlack : kRed);
    const bool crcStill = ds.crcerrors == ds.prevCrc || colourOf(lbcrc) == kRed;
    setColour(lbcrc, crcStill ? kBlack : kRed);
    // Any change in either count hides all five OK marks; refreshValues and refreshLimits show
    // them again at the next answer whose checks pass.
    if (ds.errors != ds.prevErrors || ds.crcerrors != ds.prevCrc)
        for (QLabel* ok : {lbsledOK, lbuok, lbangok, lbtOK, lbampok}) ok->hide();
    ds.prevErrors = ds.errors;
    ds.prevCrc = ds.crcerrors;
}

void TFmDiag::refreshStatus(int ver) {
    // From version 30 the set_3 and set_21 lines turn blue when status shares a bit with their
    // mask.
    if (ver >= 30) {
        setColour(lbset3, ds.status & ds.set_3 ? kBlue : kBlack);
        setColour(lbset21, ds.status & ds.set_21 ? kBlue : kBlack);
    }
    if (ver < 56) {
        if (!grey(lbflstatus)) {
            lbflstatus->setText(u8(msg(73) + "              :"));
            setColour(lbflstatus, kGrey);
        }
    } else if (ds.status != ds.lastStatus) {
        ds.lastStatus = ds.status;
        lbflstatus->setText(
            u8(diagBitLine(msg(73), std::string("%s              : %5d ") + kBits16, ds.status)));
        setColour(lbflstatus, kBlack);
        setColour(lbset4, ds.status & ds.set_4 ? kBlue : kBlack);
        for (int i = 0; i < 12; ++i) {
            QLabel* row = lbfl[static_cast<std::size_t>(i)];
            if (!grey(row)) setColour(row, ds.status >> i & 1 ? kBitColour[i] : kBlack);
        }
    }
    if (ver < 50) {
        if (!grey(lbflstatusm)) {
            lbflstatusm->setText(u8(msg(74) + "     :"));
            setColour(lbflstatusm, kGrey);
        }
    } else if (ds.status_m != ds.lastStatusM) {
        lbflstatusm->setText(u8(diagBitLine(msg(74), std::string("%s     : %5d ") + kBits16, ds.status_m)));
        setColour(lbflstatusm, kBlack);
        // Versions 50 to 55 colour rows 0 to 10 from status_m in red; from version 56 the rows
        // follow status instead.
        if (ver < 56)
            for (int i = 0; i <= 10; ++i) {
                QLabel* row = lbfl[static_cast<std::size_t>(i)];
                if (!grey(row)) setColour(row, ds.status_m >> i & 1 ? kRed : kBlack);
            }
        ds.lastStatusM = ds.status_m;
    }
}

void TFmDiag::refresh3d(int ver) {
    if (!is3dDiag(ver, ds.devtip)) return;
    if (ds.remote < 1) {
        if (!lbvol->text().isEmpty()) lbvol->clear();
    } else {
        lbvol->setText(u8(Format(msg(216), ds.volume)));
    }
    lbhavr->setText(u8(Format(msg(217), ds.havr)));
    // h0 rounded to tens, with the same rounding: 2995 gives 300; row 6 then holds this minus the
    // beam's level.
    const int hCm = static_cast<int>(platform::Trunc(ds.h0 / 10.0 + 0.5));
    for (int c = 1; c <= kDiagBeams; ++c) {
        const std::size_t b = static_cast<std::size_t>(c - 1);
        auto cell = [&](int row, int value) {
            // Cells are created on first use, since the table may not have items in these rows
            // yet.
            if (!sg3d->item(row, c)) sg3d->setItem(row, c, new QTableWidgetItem);
            sg3d->item(row, c)->setText(QString::number(value));
        };
        cell(3, ds.fault[b]);
        cell(4, ds.dist[b]);
        cell(5, ds.level[b]);
        cell(6, hCm - ds.level[b]);
        // sg3dDrawCell: a beam's fault count at or above the tracking limit is written red.
        sg3d->item(3, c)->setForeground(platform::toQColor(ds.fault[b] >= ds.kr_nsled ? kRed : kBlack));
    }
}

void TFmDiag::drawStaticLabels() {
    // Drawn once at the start: the control mode, the zero angles, H0 and the 3D grid's fixed rows;
    // the volume and average height wait for refresh3d.
    lbctrl->setText(u8(msg(ds.remote != 0 ? 215 : 214)));
    lbangx0->setText(u8(Format("%s = %2.1f;", msg(219), ds.x0)));
    lbangy0->setText(u8(Format("%s = %2.1f;", msg(220), ds.y0)));
    lbh0->setText(u8(Format("%s %d %s;", msg(126), (ds.h0 + 5) / 10, msg(67, 1))));
    lbvol->clear();
    lbhavr->clear();
    fill3dGrid();
}

void TFmDiag::fill3dGrid() {
    // Column c shows beam number c in row 0 and the name from this table in row 1. Rows 3 to 6 are
    // cleared until refresh3d fills them, and row 8 shows the angle stored in tenths.
    static const char* kBeamNames[kDiagBeams] = {"1", "4", "3", "2", "5"};
    for (int c = 1; c <= kDiagBeams; ++c) {
        const std::size_t b = static_cast<std::size_t>(c - 1);
        auto cell = [&](int row, const QString& text) {
            if (!sg3d->item(row, c)) sg3d->setItem(row, c, new QTableWidgetItem);
            sg3d->item(row, c)->setText(text);
        };
        cell(0, QString::number(c));
        cell(1, QString::fromLatin1(kBeamNames[b]));
        cell(2, QString::number(ds.enable[b]));
        for (int r = 3; r <= 6; ++r) cell(r, QString());
        cell(7, QString::number(ds.minlevel[b]));
        cell(8, u8(Format("%3.1f", ds.angle[b] / 10.0)));
    }
}

void TFmDiag::drawConfigLines() {
    const int ver = dev_link ? dev_link->VerBP : 0;
    // Below version 30 the configuration lines keep only their captions, greyed, with no values.
    if (ver < 30) {
        for (QLabel* l : {lbsetstatus, lbset3, lbset21}) setColour(l, kGrey);
        lbsetstatus->setText(u8(msg(78) + "       :"));
        lbset3->setText(u8(msg(79) + " 3  mA  :"));
        lbset21->setText(u8(msg(79) + " 21 mA :"));
    } else {
        for (QLabel* l : {lbsetstatus, lbset3, lbset21}) setColour(l, kBlack);
        lbsetstatus->setText(
            u8(diagBitLine(msg(78), std::string("%s       : %5d ") + kBits16, ds.setstatus)));
        lbset3->setText(u8(diagBitLine(msg(79), std::string("%s 3  mA : %5d ") + kBits16, ds.set_3)));
        lbset21->setText(u8(diagBitLine(msg(79), std::string("%s 21 mA : %5d ") + kBits16, ds.set_21)));
    }
    if (ver < 56) {
        setColour(lbset4, kGrey);
        lbset4->setText(u8(msg(79) + " 4  mA  :"));
    } else {
        setColour(lbset4, kBlack);
        lbset4->setText(u8(diagBitLine(msg(79), std::string("%s 4  mA : %5d ") + kBits16, ds.set_4)));
    }
    for (int i = 0; i < 12; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // A row whose setstatus bit is clear is greyed here, and refreshStatus then leaves it
        // grey. An M marks each row whose user_status bit is clear.
        setColour(lbfl[k], ds.setstatus >> i & 1 ? kBlack : kGrey);
        lbm[k]->setText(ds.user_status >> i & 1 ? QString() : QStringLiteral("M"));
    }
}

void TFmDiag::drawLimitLabels() {
    const int ver = dev_link ? dev_link->VerBP : 0;
    // All value and limit labels start grey; the version checks below turn black only the ones the
    // model provides.
    for (QLabel* l :
         {lbIOut, lbreg, lbstab, lbt, lbx, lby, lbu, lbkrangle, lbkrnsled, lbkrpower, lbkr4def, lbkrt})
        setColour(l, kGrey);
    LBZNum->setText(u8(msg(80) + " " + std::to_string(ds.znum)));
    lbnd->setText(u8("ModBus #" + std::to_string(dev_link ? dev_link->nd0 : 0)));
    if (ver < 30)
        lbkr4->clear();
    else
        lbkr4->setText(u8(msg(81) + ":" + std::to_string(ds.kr4)));
    if (ver < 42) {
        // Below version 42, captions 9 and 12 to 15 are greyed with their values.
        for (int n : {9, 12, 13, 14, 15}) setColour(Label(n), kGrey);
    } else {
        for (QLabel* l : {lbstab, lbt, lbx, lby, lbreg, lbkrangle, lbkrnsled, lbkrpower})
            setColour(l, kBlack);
        lbkrangle->setText(u8(Format("+/- %2.1f %s", ds.kr_angle, msg(82))));
        lbkrnsled->setText(u8(msg(83) + ":" + std::to_string(ds.kr_nsled)));
        lbkrpower->setText(u8(Format("%s: %2.1f %s", msg(81), ds.kr_power, msg(72))));
    }
    if (ver >= 54) {
        for (QLabel* l : {lbIOut, lbkr4def, lbkrt}) setColour(l, kBlack);
        lbkr4def->setText(u8(msg(84) + ":" + std::to_string(ds.kr4_def)));
        lbkrt->setText(u8(Format("[%2.1f +%2.1f]", ds.kr_tmin, ds.kr_tmax)));
    }
}
