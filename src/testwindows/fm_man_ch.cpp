#include "testwindows/fm_man_ch.h"

#include <QCheckBox>
#include <QPushButton>

platform::LazyWindow<TfmManCh> fmManCh;

namespace {
constexpr int kWidth = 601, kHeight = 502;
}

TfmManCh::TfmManCh(QWidget* parent)
    : testwin::TestFrame("fmManCh", QString::fromUtf8("Manufacture"), testwin::kManChRow, {}, parent) {
    // No chain in this window: SIGNAL TEST is the test alone.
    cbdoall->setChecked(false);
    // The F-RAM test is on the form and never offered.
    for (QWidget* w : std::initializer_list<QWidget*>{btTok, btrang, btwang, cbdoall, cbDoBT, Cbsdon, bthrst,
                                                      btrep, btfram, anglesBox})
        w->hide();
    resize(kWidth, kHeight);
}
