// The editor's side of the CNF writers: its fields and working values, the snapshot and the
// drawing's interference line gathered for them.
#include <QCheckBox>
#include <QLineEdit>

#include "lmaline/fmprolaz.h"
#include "lmaline/lma_tools.h"
#include "mainwindow/cnf_writer.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"

namespace {

// Snapshot fields are copied only while a snapshot is open, and the interference line only while
// the drawing exists; otherwise the input's defaults reach the writer. The line's counts come from
// prlzState, and the levels come from the editor's result fields.
CnfWriterInput gatherInput(const Tfmprolaz& editor) {
    CnfWriterInput in;
    if (fot_file) {
        in.nd = fot_file->nd;
        in.VerBP = fot_file->VerBP;
        in.model = fot_file->model;
        in.path = fot_file->path;
        in.per = fot_file->per;
        in.fl_pomuse = fot_file->fl_pomuse;
        in.pack_pom = fot_file->pack_pom;
        in.packpom_ln = fot_file->packpom_ln;
    }
    if (fotwiev.get() != nullptr) in.pomeha = fotwiev->pomeha;
    in.monitorOn = lmaLive();
    for (std::size_t i = 0; i < in.edres.size(); ++i) in.edres[i] = editor.edres[i]->text().toStdString();
    in.edresk3 = editor.edresk3->text().toStdString();
    in.edresk31 = editor.edresk31->text().toStdString();
    in.nkr3 = prlzState.prlz_line.nkr3;
    in.n01 = prlzState.prlz_line.n01;
    in.cbCutBall = editor.cbCutBall->isChecked();
    in.cballfot = editor.cballfot->isChecked();
    in.date = cnfToday();
    return in;
}

void keepValues(const CnfEditorValues& values) {
    prlzState.prlz_line.kk01 = values.kk01;
    prlzState.prlz_line.kr3 = values.kr3;
    prlzState.prlz_line.kr31 = values.kr31;
}

}  // namespace

void Tfmprolaz::writecnf() {
    CnfEditorValues values;
    const int rc = ::writecnf(gatherInput(*this), prlzState.fl_newcnf, values);
    // The computed kk01, kr3 and kr31 return to prlzState's line when the CNF was written or its
    // saving failed; other results leave the line as it was.
    if (rc == kCnfWritten || rc == kCnfSaveFailed) keepValues(values);
}

void Tfmprolaz::writecnf3d() {
    CnfEditorValues values;
    // Only a written 3D CNF updates the line.
    if (::writecnf3d(gatherInput(*this), values) == kCnfWritten) keepValues(values);
}
