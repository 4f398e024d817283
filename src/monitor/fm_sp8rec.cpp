/*
 * Builds the 7-bit spectrum recorder on the shared recorder window, running as a series, with its
 * result flag in sp8_rec_ok.
 */
#include "monitor/fm_sp8rec.h"

platform::LazyWindow<TfmSP8Rec> fmSP8Rec;
int sp8_rec_ok = 0;

TfmSP8Rec::TfmSP8Rec(QWidget* parent)
    : EchoRecorderWindow("fmSP8Rec", QString::fromUtf8("7 бит спектр"),
                         {echorecord::Kind::Spectrum8, 50, 14, 1000, true}, sp8_rec_ok, parent) {}

bool TfmSP8Rec::RecordSpectrum8() {
    return recordOnce() == echorecord::Outcome::Written;
}
