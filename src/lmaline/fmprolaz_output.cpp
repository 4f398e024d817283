// The editor's line to snapshot files, CNF scripts and the DSP listing, and the batch that
// repeats a calculation over every snapshot of the folder.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "link/msgtab.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/initgen_dsp.h"
#include "lmaline/lma_tools.h"
#include "mainwindow/program_state.h"
#include "monitor/fot_file.h"
#include "monitor/line_tools_face.h"
#include "platform/delphi.h"
#include "platform/ui/silent_check.h"

namespace {

constexpr int kBatchTickMs = 20;

bool production() {
    return lmamonitor::manufactureMode() > 0;
}

}  // namespace

bool Tfmprolaz::writefot() {
    if (fot_file == nullptr) return false;
    TFotFile& f = *fot_file;
    AmpLineToFot(true);
    if (!lmaWrittenByEditor(f.comment)) f.comment += std::string(" ") + kLmaWrittenMark;
    const int index = f.LastIndex + 1;
    const int rc = f.WriteToFile(index);
    f.comment.clear();
    // The batch's own steps find the new file through LastIndex; the folder is read again once
    // the batch ends.
    if (!tallfot->isActive()) f.SearchFot();
    if (rc != 0) {
        status(QStringLiteral("Disk write error ") + QStringLiteral("ZAP%1.FOT").arg(index),
               platform::colors::clRed);
        return false;
    }
    return true;
}

void Tfmprolaz::btcnfClick() {
    writecnf();
    writecnf3d();
}

void Tfmprolaz::btdspClick() {
    if (fot_file == nullptr) return;
    DspInput in;
    for (std::size_t i = 0; i < in.edres.size(); ++i) in.edres[i] = edres[i]->text().toStdString();
    in.edresk3 = edresk3->text().toStdString();
    in.edresk31 = edresk31->text().toStdString();
    in.prlz_nkr3 = platform::Word(prlzState.prlz_line.nkr3);
    in.prlz_kk01 = prlzState.prlz_line.kk01;
    in.cbsrc = cbsrc->currentText().toStdString();
    in.monitorOn = lmaLive();
    const DspResult r = writedsp(in, *fot_file);
    if (r.converted) {
        prlzState.prlz_line.kr3 = r.prlz_kr3;
        prlzState.prlz_line.kr31 = r.prlz_kr31;
    }
    if (!r.status.empty()) status(QString::fromStdString(r.status), platform::colors::clRed);
}

void Tfmprolaz::btWriteResClick() {
    // No snapshot is loaded below format version 0.1.
    if (fot_file == nullptr || fot_file->NVer < 0.1) return;
    double version = 0;
    platform::TryStrToFloat(kProgramVersion, version, '.');
    fot_file->NVer = version;
    writefot();
    writecnf();
    writecnf3d();
    // The monitor's own batch writes no listing for each snapshot it steps through.
    const bool monitorBatchStep = lmamonitor::batchStep();
    if (production() && !monitorBatchStep) btdspClick();
    fot_file->fl_pomeha_lock = false;
}

void Tfmprolaz::tallfotTimer() {
    if (prlzState.prlz_batchbusy) return;
    prlzState.prlz_batchbusy = true;
    if (prlzState.prlz_batchkind != 1 && prlzState.prlz_batchkind != 2) prlzState.prlz_batchstate = 3;
    tallfot->setInterval(kBatchTickMs);
    switch (prlzState.prlz_batchstate) {
        case 0:
            prlzState.prlz_batchstate = 1;
            break;
        case 1:
            if (fot_file == nullptr || lmaWrittenByEditor(fot_file->comment)) {
                prlzState.prlz_batchstate = 3;
                break;
            }
            if (prlzState.prlz_batchkind == 1) {
                kr3_clk();
                writefot();
                writecnf();
                writecnf3d();
            } else {
                btautoClick(tallfot);
            }
            prlzState.prlz_batchstate = 2;
            break;
        case 2: {
            // The monitor's next-snapshot button also reloads the editor, sets its undo point and
            // its cursor. The batch ends when there is no next snapshot: the last one was worked.
            prlzState.prlz_batchstate = lmamonitor::nextSnapshot() ? 1 : 3;
            break;
        }
        default:
            if (fot_file != nullptr) fot_file->SearchFot();
            prlzState.prlz_batchkind = 0;
            prlzState.prlz_batchstate = 0;
            tallfot->stop();
            SetCheckedSilent(cballfot, false);
            break;
    }
    prlzState.prlz_batchbusy = false;
}
