/*
 * Builds the 3D production window on the shared test frame. The constructor gives the frame its
 * row and a five-step do-all chain, and shows the module picture at 200×150. Each showing runs the
 * frame's own FormShow first, then reads the zero levels into the run's signal settings for this
 * station's kit.
 */
#include "testwindows/fm_man3d.h"

#include <QLabel>

#include "factory/signal_kit.h"
#include "testwindows/module_picture.h"

platform::LazyWindow<TfmMan3d> fmMan3d;

namespace {
using F = testwin::TestFrame;
// SIGNAL TEST, the current calibration, the clock, the M-RAM and, when chosen, the Bluetooth name.
const std::vector<F::ChainLink> kChain = {
    {"SIGNAL TEST", &F::signalTestStep, nullptr, true},
    {"Current DAC calibration", &F::tokStep},
    {"Real time clock test", &F::rtcStep},
    {"M-RAM test", &F::mramStep},
    {"Set Bluetooth name", &F::btNameStep, &F::btNameChosen},
};
}  // namespace

TfmMan3d::TfmMan3d(QWidget* parent)
    : testwin::TestFrame("fmMan3d", QString::fromUtf8("Manufacture"), testwin::kMan3dRow, kChain, parent) {
    Image1->setPixmap(testwin::modulePicture(QSize(200, 150)));
    Image1->show();
}

void TfmMan3d::FormShow() {
    TestFrame::FormShow();
    factory::readzldef(station, run.signal, kit());
}
