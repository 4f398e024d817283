#include "testwindows/fm_man83fch.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "factory/man_io.h"
#include "factory/signal_kit.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "platform/delphi.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "platform/ui/silent_check.h"
#include "testwindows/man83_signal.h"

platform::LazyWindow<TfmMan83fch> fmMan83fch;

namespace {
constexpr int kWidth = 597, kHeight = 251;
// The memo keeps a few lines while the absorber prompt takes the row under it.
constexpr int kMemoMinHeight = 48;
// Lines of mconf83fch.txt beyond the frame's five: the bench and the model's zero level.
constexpr std::size_t kBenchLine = 5, kZeroLevelLine = 6;
const char* const kCorridor = "ko";
const char* const kCeiling = "ceil";
}  // namespace

TfmMan83fch::TfmMan83fch(QWidget* parent)
    : testwin::TestFrame("fmMan83fch", QString::fromUtf8("Manufacture 83F_ch"), testwin::kMan83fchRow, {},
                         parent) {
    // No chain in this window: SIGNAL TEST is the test alone.
    cbdoall->setChecked(false);
    // The 3D window's other controls are on the form and never shown.
    for (QWidget* w : std::initializer_list<QWidget*>{
             btlink,  bthrst, bt4ma,    bt18ma, btcurdef, btclimat,    cbrel1,   cbrel2,
             cbdoall, cbDoBT, btTok,    btrtc,  btfram,   btSetBTName, btInclin, btrang,
             btwang,  cbreg,  btSetReg, btrep,  Cbsdon,   anglesBox,   Image1})
        w->hide();
    btsvn = platform::ui::named(new QPushButton(QStringLiteral("Set"), this), "btsvn");
    rbko = platform::ui::named(new QRadioButton(QString::fromUtf8("коридор"), this), "rbko");
    rbceil = platform::ui::named(new QRadioButton(QString::fromUtf8("потолок"), this), "rbceil");
    rbceil->setChecked(true);
    auto* bench = new QHBoxLayout;
    bench->addWidget(new QLabel(QStringLiteral("VN"), this));
    bench->addWidget(btsvn);
    bench->addWidget(rbko);
    bench->addWidget(rbceil);
    bench->addStretch(1);
    if (auto* all = qobject_cast<QBoxLayout*>(layout())) {
        // Its three buttons close the bench's row, so that the fixed window leaves the memo room
        // for its lines while the absorber prompt shows under it.
        for (int i = 0; i < all->count(); ++i)
            if (auto* grid = qobject_cast<QGridLayout*>(all->itemAt(i)->layout()))
                for (QWidget* b : {btcon, btStop, btget}) grid->removeWidget(b);
        for (QWidget* b : {btcon, btStop, btget}) bench->addWidget(b);
        all->insertLayout(2, bench);
    }
    mlog->setMinimumHeight(kMemoMinHeight);
    QObject::connect(btsvn, &QPushButton::clicked, this, [this] { btsvnClick(); });
    QObject::connect(rbko, &QRadioButton::clicked, this, [this] { rbkoClick(); });
    QObject::connect(rbceil, &QRadioButton::clicked, this, [this] { rbceilClick(); });
    setFixedSize(kWidth, kHeight);
}

void TfmMan83fch::FormShow() {
    TestFrame::FormShow();
    testwin::readZeroLevels(*this);
}

void TfmMan83fch::takeConf(const testwin::ConfValues& v) {
    // Only "ko" is the corridor; anything else is the ceiling, so that the bench follows the file.
    run.corridor = v[kBenchLine].text == kCorridor;
    SetRadioSilent(run.corridor ? rbko : rbceil, true);
    if (const auto zl0 = static_cast<std::uint16_t>(v[kZeroLevelLine].number); zl0 != 0) run.zldefOwn = zl0;
}

void TfmMan83fch::giveConf(testwin::ConfValues& v) const {
    v[kBenchLine].text = rbko->isChecked() ? kCorridor : kCeiling;
    v[kZeroLevelLine].number =
        run.zldefOwn != 0 ? run.zldefOwn : factory::kitMan83fch().zldefDefaults[devmodel::k83fch];
}

void TfmMan83fch::rbkoClick() {
    run.corridor = rbko->isChecked();
    if (rbko->isChecked()) wconf();
}

void TfmMan83fch::rbceilClick() {
    run.corridor = !rbceil->isChecked();
    if (rbceil->isChecked()) wconf();
}

void TfmMan83fch::btsvnClick() {
    // A number outside the register's range is refused, not cut to its low 16 bits.
    std::int64_t typed = 0;
    if (!platform::TryStrToInt64(edVN->text().toStdString(), typed)) typed = 0;
    if (typed < 1 || typed > 0xFFFF) {
        station.log("Error: Vnum should be 1..65535");
        edVN->clear();
        edVN->setFocus();
        return;
    }
    run.id.sens_vn = static_cast<std::uint16_t>(typed);
    if (!writeRegister(regmap::vnum, run.id.sens_vn, manio::kMapped)) {
        station.log("Error: w Vnum");
        return;
    }
    station.log(station.sbp() != 0 ? std::string("Error: SBP after W VNum")
                                   : platform::Format("W VNum = %d ok;", run.id.sens_vn));
}
