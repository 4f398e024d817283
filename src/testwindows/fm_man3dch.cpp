/*
 * Sets up the 3D stand window on the shared stand frame, driven by one row: the stand, the bench,
 * the m3dconf.txt layout with four required lines, the models and an eight-step chain whose last
 * two steps carry a false flag. The constructor adds what the frame lacks, which is four angle
 * fields and a module picture, then rebuilds the whole form layout around the frame's controls and
 * wires the two angle buttons. Reading angles can set the sensor type, and writing them first
 * needs the board's folder. The Bluetooth name button runs on its own and holds the busy flag
 * while it writes znum.txt and names the module.
 */
#include "testwindows/fm_man3dch.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "factory/identify.h"
#include "factory/stand3d_sigtest.h"
#include "link/devtypes.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/angles.h"
#include "testwindows/module_picture.h"

platform::LazyWindow<TfmMan3dch> fmMan3dch;

namespace {
using testwin::LineKind;
using testwin::StandTest;

// The dialog's client area.
constexpr int kClientWidth = 798, kClientHeight = 456;
constexpr int kAngleFieldWidth = 60;
// The module picture beside the angle fields.
constexpr int kPictureWidth = 110, kPictureHeight = 84;

// Bench part of the row: the board is sought at the stand address, and the kit comes from
// kitMan3dch.
const testwin::WindowRow kMan3dchBench = {{.address = factory::kStandBoardAddress},
                                          testwin::kMan3dControls,
                                          testwin::kMan3dchMram,
                                          nullptr,
                                          testwin::kWaitDots,
                                          false,
                                          factory::kitMan3dch};

// Consumption, signal, 4-20 mA, clock, M-RAM, inclinometer, SD card and the hardware reset.
const testwin::StandWindowRow kMan3dchRow = {
    .stand = factory::kMan3dchStand,
    .bench = kMan3dchBench,
    .conf = {"m3dconf.txt",
             {{LineKind::Text, ""},
              {LineKind::Integer, "%d"},
              {LineKind::Integer, "%d"},
              {LineKind::Integer, "%d"}},
             4,
             "There are only %d parameters in m3dconf.txt, must be %d."},
    .models = {7, 8, 10, devmodel::k3d, 28},
    .doAllCaption = "Do all (except BT,SW)",
    .btlinkWhenReady = false,
    .folderByModelName = false,
    .crcReport = false,
    .waitOffAll = false,
    .raiseWhileBusy = false,
    .chain = {{StandTest::Consumption, "Consumption current"},
              {StandTest::Signal, "Signal"},
              {StandTest::Tok, "4-20mA"},
              {StandTest::Rtc, "Real time clock test"},
              {StandTest::Mram, "M-RAM test"},
              {StandTest::Incl, "Inclinometer"},
              {StandTest::Sd, "SD test", false},
              {StandTest::Hrst, "Hardware reset", false}},
    .signalTest = factory::stand3dSigtest};

// The angle buttons search the board at the stand address and keep the memo's earlier lines.
const testwin::Angles3dRow kStandAngles = {.address = factory::kStandBoardAddress, .clearMemo = false};
}  // namespace

// The frame builds its own controls from the row; the angle fields and picture are made here
// because layOut below places them.
TfmMan3dch::TfmMan3dch(QWidget* parent)
    : testwin::StandFrame("fmMan3dch", QString::fromUtf8("Manufacture"), kMan3dchRow, parent) {
    using platform::ui::named;
    anglesBox = named(new QWidget(this), "anglesBox");
    // The four angle fields are created inside anglesBox, each under its own object name, with a
    // capped width so they fit beside the picture.
    for (auto [e, name] : {std::pair{&eda2, "eda2"}, {&eda3, "eda3"}, {&eda4, "eda4"}, {&eda5, "eda5"}}) {
        *e = named(new QLineEdit(anglesBox), name);
        (*e)->setMaximumWidth(kAngleFieldWidth);
    }
    Image1 = named(new QLabel(this), "Image1");
    Image1->setPixmap(testwin::modulePicture(QSize(kPictureWidth, kPictureHeight)));
    // Must follow the widget creation above, since the layout places anglesBox and Image1.
    layOut();
    // Only the angle buttons are connected here; the frame's other buttons are left to the frame.
    QObject::connect(btrang, &QPushButton::clicked, this, [this] { btrangClick(); });
    QObject::connect(btwang, &QPushButton::clicked, this, [this] { btwangClick(); });
}

// The form: the folder and the unit number across the top, the memo with the switch panel under
// it on the left, the buttons in two columns on the right above the angles and the picture.
void TfmMan3dch::layOut() {
    // A widget holds one layout, and the new QVBoxLayout on this would not be installed over an
    // existing one, so the frame's layout is deleted first; its widgets stay alive and are
    // re-placed below.
    delete layout();
    auto* folder = new QHBoxLayout;
    folder->addWidget(lbpath);
    folder->addWidget(dired1, 1);
    auto* fields = new QHBoxLayout;
    // Label3 has no member here and is found by its object name among the frame's children.
    fields->addWidget(findChild<QLabel*>(QStringLiteral("Label3")));
    fields->addWidget(edVN);
    fields->addStretch(1);
    fields->addWidget(lbStep);
    auto* left = new QVBoxLayout;
    left->addWidget(mlog, 1);
    left->addWidget(pnsw);
    auto* grid = new QGridLayout;
    // Each pair is one grid row: first in column 0, second in column 1, and a null second leaves
    // the right cell empty, as for the Bluetooth name row.
    const std::vector<std::pair<QWidget*, QWidget*>> rows = {
        {btcon, btlink},  {btDoAll, btConsumption}, {btsig, bttok},
        {btrtc, btfram},  {btInclin, btsd},         {bthrst, cbSDon},
        {btAdrSw, btRsw}, {btSetBTName, nullptr},   {btrang, btwang},
    };
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        grid->addWidget(rows[static_cast<std::size_t>(r)].first, r, 0);
        if (rows[static_cast<std::size_t>(r)].second)
            grid->addWidget(rows[static_cast<std::size_t>(r)].second, r, 1);
    }
    // The four fields are arranged inside anglesBox before the box joins the layout under the
    // buttons.
    testwin::layAngleFields(anglesBox, {eda2, eda3, eda4, eda5});
    auto* below = new QHBoxLayout;
    below->addWidget(anglesBox);
    below->addWidget(Image1, 0, Qt::AlignRight);
    auto* right = new QVBoxLayout;
    right->addLayout(grid);
    right->addLayout(below);
    right->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right);
    auto* all = new QVBoxLayout(this);
    all->addLayout(folder);
    all->addLayout(fields);
    all->addLayout(body, 1);
    // The client size is set after the layout is built, so the layout works from the stated
    // 798×456.
    resize(kClientWidth, kClientHeight);
}

void TfmMan3dch::btrangClick() {
    const int model = testwin::getAngles3dch(kStandAngles, {{eda2, eda3, eda4, eda5}, mlog});
    // Only a non-negative result is taken as the model: 7 sets sens_tip to 7, while a negative
    // result leaves the earlier type in place.
    if (model >= 0) ident.sens_tip = static_cast<std::uint16_t>(model);
}

void TfmMan3dch::btwangClick() {
    // A nonzero setdir means the board's folder is not ready, so no angles are written anywhere.
    if (setdir() != 0) return;
    // Each angle line is kept in a file under the run's sensor folder through keepAnglesFile.
    testwin::setAngles3dch(
        station, kStandAngles, {{eda2, eda3, eda4, eda5}, mlog},
        [this](const std::string& line) { return testwin::keepAnglesFile(station, run.sensdir, line); });
}

void TfmMan3dch::btSetBTNameClick() {
    // Inside a do-all run the busy flag is already held, so the step goes on; run alone, it
    // refuses while another action is busy.
    if (!run.fl_doall && run.fl_busy()) return;
    run.fl_busy() = true;
    // Without the board's folder its lines go to the log only, never to another board's report.
    const bool folder = setdir() == 0;
    bool written = false;
    try {
        // With no folder, the && skips writeZnumFile and written stays false, so the log shows
        // "znum.txt err".
        written = folder && testwin::writeZnumFile(run.sensdir, ident.sens_zn);
    } catch (const std::exception& e) {
        // A failed write is logged, and the module name is still set below.
        station.log(e.what());
    }
    station.log(written ? "znum.txt ok" : "znum.txt err");
    try {
        factory::StandBench b = stand();
        const auto report = [this, folder](const std::string& line) {
            if (folder) addrep(line);
        };
        // The name is set only when standConnect reaches the stand board.
        if (factory::standConnect(b, true, false))
            factory::SetBTName(station, testwin::btNameRow(ident.sens_zn, row.bench.steps, report));
    } catch (const std::exception& e) {
        station.log(e.what());
    }
    // Both try blocks catch std::exception themselves, so such an error still reaches this line
    // and the window does not stay busy.
    run.fl_busy() = false;
}
