/*
 * Runs the 3D sensor's angles window. It reads and writes the four radial modules' angles through
 * the shared angle helpers and zeroes the inclinometer, and each line it keeps is appended to
 * "angles 3d.txt" beside the executable. A non-spontaneous show sets the inclinometer button's
 * visibility and the file path and starts a timer that raises the window every 100 ms; hiding
 * stops that timer.
 */
#include "testwindows/fm3dch.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <vector>

#include "factory/man_io.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "monitor/station_face.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/angles.h"
#include "testwindows/module_picture.h"

namespace fs = std::filesystem;

platform::LazyWindow<Tfm3dch> fm3dch;

namespace {
constexpr int kRaiseMs = 100;
constexpr std::uint16_t kAveraging = 20;
constexpr int kSettleMs = 10000;
constexpr const char* kConnect = "Communication error. Connect the sensor.";
constexpr const char* kWaiting = "Set X0,Y0 ... wait 10sec";
}  // namespace

Tfm3dch::Tfm3dch(QWidget* parent) : platform::Form("fm3dch", QStringLiteral("3d angles"), parent) {
    using platform::ui::named;
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setEscapeFromFields(true);
    btincl = named(new QPushButton(QStringLiteral("Calibrate inclinometr"), this), "btincl");
    btincl->setToolTip(QStringLiteral("Put the sensor to horizontal plane"));
    btrang = named(new QPushButton(QStringLiteral("Get angles"), this), "btrang");
    btrang->setToolTip(QStringLiteral("Read angles of four radial HF modules from the sensor"));
    btwang = named(new QPushButton(QStringLiteral("Set angles"), this), "btwang");
    btwang->setToolTip(QStringLiteral("Write angles of four radial HF modules to the sensor"));
    eda2 = named(new QLineEdit(this), "eda2");
    eda3 = named(new QLineEdit(this), "eda3");
    eda4 = named(new QLineEdit(this), "eda4");
    eda5 = named(new QLineEdit(this), "eda5");
    Image1 = named(new QLabel(this), "Image1");
    Image1->setPixmap(testwin::modulePicture(QSize(200, 150)));
    mlog = named(new TMemo(this), "mlog");
    mlog->setStyleSheet(QStringLiteral("background: black; color: lime;"));
    Timer1 = new QTimer(this);
    Timer1->setInterval(kRaiseMs);

    auto* fields = new QGridLayout;
    int r = 0;
    // Each row is caption, field, "deg"; this field order is the order passed to the angle
    // helpers.
    for (auto [caption, e] : {std::pair{"ang2", eda2}, {"ang3", eda3}, {"ang4", eda4}, {"ang5", eda5}}) {
        e->setMaximumWidth(60);
        fields->addWidget(new QLabel(QString::fromUtf8(caption), this), r, 0);
        fields->addWidget(e, r, 1);
        fields->addWidget(new QLabel(QStringLiteral("deg"), this), r, 2);
        ++r;
    }
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btrang);
    buttons->addWidget(btwang);
    buttons->addWidget(btincl);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(fields);
    top->addWidget(Image1);
    top->addLayout(buttons);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(mlog, 1);
    resize(488, 398);

    QObject::connect(btrang, &QPushButton::clicked, this, [this] { btrangClick(); });
    QObject::connect(btwang, &QPushButton::clicked, this, [this] { btwangClick(); });
    QObject::connect(btincl, &QPushButton::clicked, this, [this] { btinclClick(); });
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    testwin::bindAngleKeys({eda2, eda3, eda4, eda5});
    station_.setMonitor(&stationMonitorFace());
    station_.setMemo(mlog);
}

void Tfm3dch::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // Only a show by the program runs FormShow; a spontaneous show from the window system keeps
    // the state as it was.
    if (!event->spontaneous()) FormShow();
}

void Tfm3dch::hideEvent(QHideEvent* event) {
    // FormClose runs before the base handler, so the raising timer stops as the window hides.
    FormClose();
    platform::Form::hideEvent(event);
}

void Tfm3dch::FormShow() {
    btincl->setVisible(fl_full);
    anglesfile = (platform::executableDir() / "angles 3d.txt").string();
    Timer1->start();
}

void Tfm3dch::Timer1Timer() {
    raise();
}

void Tfm3dch::FormClose() {
    Timer1->stop();
}

// Rewrites the whole file with the new line appended: existing lines are read first, and a missing
// file starts empty. The result is true even when the write fails, which is only logged.
bool Tfm3dch::keep(const std::string& line) {
    std::vector<std::string> lines;
    if (fs::exists(anglesfile)) platform::readTextLines(anglesfile, lines);
    lines.push_back(line);
    // The angles are in the sensor: the closing lines follow a file that could not be written.
    if (!platform::writeTextLines(anglesfile, lines)) mlog->Add("Error open file: " + anglesfile);
    return true;
}

void Tfm3dch::btrangClick() {
    // A negative result leaves manRun.man_tip as it was; any other is taken as the model.
    const int model = testwin::getAngles3dch({}, {{eda2, eda3, eda4, eda5}, mlog});
    if (model >= 0) manRun.man_tip = model;
}

void Tfm3dch::btwangClick() {
    // Each line setAngles3dch keeps goes to the angles file through keep.
    testwin::setAngles3dch(station_, {}, {{eda2, eda3, eda4, eda5}, mlog},
                           [this](const std::string& line) { return keep(line); });
}

void Tfm3dch::btinclClick() {
    mlog->Clear();
    if (!dev_link) {
        mlog->Add(kConnect);
        return;
    }
    // The link's current port and address are searched again; t_connect below 2 afterwards means
    // no sensor answered.
    manio::search(dev_link->ncom0, dev_link->nd0);
    if (dev_link->t_connect < 2) {
        mlog->Add(kConnect);
        return;
    }
    const auto commError = [this] { mlog->Add("Communication error"); };
    // The averaging count is written first; a failed write ends the calibration with the
    // communication error before any wait.
    if (!writeRegister(regmap::n_usr, kAveraging, manio::kMapped)) return commError();
    mlog->Add(platform::Format("N_usr = %d;", kAveraging));
    mlog->Add(kWaiting);
    // The window stands still while the sensor averages.
    station_.pause(kSettleMs, false);
    if (!sensorCommand(sensorcmd::kZeroInclinometer, std::nullopt, nullptr, CommandOptions::sendAndGo()).ok())
        return commError();
    // The waiting message, the memo's last line, is removed before the station logs the same text
    // with OK.
    mlog->Delete(mlog->GetCount() - 1);
    station_.log(std::string(kWaiting) + "OK");
    std::uint16_t x0 = 0, y0 = 0, serial = 0;
    // X0, Y0 and the serial number are read after zeroing; any failed read ends the calibration
    // without a line or a save.
    if (!readRegister(regmap::a_x0, x0, manio::kMapped) || !readRegister(regmap::a_y0, y0, manio::kMapped) ||
        !readRegister(regmap::znum, serial, manio::kMapped))
        return commError();
    const std::string line = nowText() + platform::Format(" S/N=%d > X0=%d; Y0=%d;", serial, x0, y0);
    mlog->Add(line);
    // Saves the parameter block, then appends the line to the angles file, for example "S/N=1234 >
    // X0=5; Y0=7;" behind the time.
    station_.sbp();
    keep(line);
}
