// The 64-beam window's hand on the stand: Move and SetZero, the angle fields' keys, the pointing
// of one channel's beam at the target and the amplitude line shown while the operator points.
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <Qt>
#include <algorithm>
#include <string_view>

#include "factory/man_io.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "testwindows/fman64.h"

namespace {
// A move by hand waits as long as a test's; a step of the arrow keys is paced short.
constexpr int kMoveWaitMs = 3000, kStepWaitMs = 300;
constexpr double kFineStep = 0.1, kCoarseStep = 1;
constexpr double kBelowBeam = 15;
constexpr std::uint16_t kViewAll = 2;
// The sensor has the channel before the capture is asked for.
constexpr int kChannelSettleMs = 200;
// The amplitude line is read quickly or not at all: the timer comes again.
constexpr int kLineAttempts = 2;
constexpr int kLineWords = 4;

// A failed command's reply is logged behind "ERR > ", unless it is one of the link's own failure
// texts, which carry it already.
std::string failed(int rc, const std::string& reply) {
    constexpr std::string_view kErr = "ERR > ";
    if (rc == 0 || reply.rfind(kErr, 0) == 0) return reply;
    return std::string(kErr) + reply;
}
}  // namespace

int Tfman64::mode() const {
    return rgmodeItems->checkedId();
}

void Tfman64::setMode(Mode m) {
    rgmodeItems->button(m)->setChecked(true);
}

void Tfman64::showAngles(double h, double v) {
    edx->setText(QString::fromStdString(platform::FormatV("%3.1f", {h}, dec_sep)));
    Edy->setText(QString::fromStdString(platform::FormatV("%3.1f", {v}, dec_sep)));
}

void Tfman64::Button1Click() {
    double h = 0, v = 0;
    if (!strtofloatx(edx->text().toStdString(), h) || !strtofloatx(Edy->text().toStdString(), v)) return;
    std::string reply;
    const int rc = stand.stendcmd(h, v, reply, kMoveWaitMs, false);
    station.memo(failed(rc, reply));
}

void Tfman64::btsetzeroClick() {
    double h = 0, v = 0;
    std::string reply;
    const int rc = stand.stendcmd(h, v, reply, kMoveWaitMs, true);
    if (rc == 0) {
        edx->setText("0");
        Edy->setText("0");
    }
    station.memo(failed(rc, reply));
}

void Tfman64::edxKeyPress(QLineEdit* field, platform::KeyChar& key) {
    const auto mark = static_cast<char16_t>(dec_sep);
    if (key == platform::kEnter) {
        key = 0;
        setMode(Manual);
        double h = 0, v = 0;
        if (!strtofloatx(edx->text().toStdString(), h) || !strtofloatx(Edy->text().toStdString(), v)) return;
        std::string reply;
        const int rc = stand.stendcmd(h, v, reply, kMoveWaitMs, false);
        station.log(failed(rc, reply));
        showAngles(h, v);
        return;
    }
    if (key == platform::kBackspace || platform::isDigit(key) || key == mark) return;
    if (platform::decimalKey(key, field->text(), mark)) return;
    if (key == u'-' && !field->text().startsWith('-')) field->setText('-' + field->text());
    key = 0;
}

void Tfman64::edxKeyDown(QLineEdit* field, int key) {
    double step = 0;
    switch (key) {
        case Qt::Key_Up:
            step = kFineStep;
            break;
        case Qt::Key_Down:
            step = -kFineStep;
            break;
        case Qt::Key_PageUp:
            step = kCoarseStep;
            break;
        case Qt::Key_PageDown:
            step = -kCoarseStep;
            break;
        default:
            return;
    }
    setMode(Manual);
    double h = 0, v = 0;
    bool ok = true;
    for (auto [f, value] : {std::pair{edx, &h}, std::pair{Edy, &v}})
        if (!strtofloatx(f->text().toStdString(), *value)) {
            f->setText("0");
            ok = false;
        }
    if (!ok) return;
    (field == edx ? h : v) += step;
    std::string reply;
    const int rc = stand.stendcmd(h, v, reply, kStepWaitMs, false);
    station.log(failed(rc, reply));
    showAngles(h, v);
}

void Tfman64::rgmodeClick() {
    if (mode() != Manual) pointChannel();
}

void Tfman64::pointChannel() {
    const int ch = std::clamp(platform::StrToIntDef(Edch->text().toStdString(), 1), 1, factory::kBeamCount);
    Edch->setText(QString::number(ch));
    const factory::BeamAngles& a = tables.angles[static_cast<std::size_t>(ch - 1)];
    double h = a.horizontal, v = mode() == Amp15 ? a.vertical - kBelowBeam : a.vertical;
    edx->setText(QString::fromStdString(platform::FloatToStr(h, dec_sep)));
    Edy->setText(QString::fromStdString(platform::FloatToStr(v, dec_sep)));
    if (!writeRegister(regmap::d3_modeview, kViewAll, manio::kMapped)) station.log("w d3_modeview error");
    if (!writeRegister(regmap::nch, static_cast<std::uint16_t>(ch), manio::kMapped))
        station.log("w ch error");
    std::string reply;
    const int rc = stand.stendcmd(h, v, reply, kMoveWaitMs, false);
    station.log(failed(rc, reply));
    showAngles(h, v);
    station.pause(kChannelSettleMs);
    if (!sensorCommand(sensorcmd::kCaptureFirstEcho, std::nullopt, nullptr, CommandOptions::sendAndGo()).ok())
        station.log("error w fl_my,88");
}

void Tfman64::EdchKeyPress(platform::KeyChar& key) {
    if (key == platform::kBackspace || platform::isDigit(key)) return;
    const bool enter = key == platform::kEnter;
    key = 0;
    if (!enter) return;
    if (mode() == Manual) {
        // Choosing 'amp' points the channel through the group's own handler.
        setMode(Amp);
        rgmodeClick();
        return;
    }
    pointChannel();
}

void Tfman64::tampTimer() {
    if (timerBusy) return;
    timerBusy = 1;
    // Restyled only when the colour changes: the timer runs every 100 ms.
    const auto setColour = [this](const char* style) {
        if (lbamp->styleSheet() != QLatin1String(style)) lbamp->setStyleSheet(style);
    };
    const QWidget* f = focusWidget();
    const bool pointing = f == edx || f == Edy || f == Edch;
    std::uint16_t w[kLineWords] = {};
    if (pointing && dev_link && dev_link->t_connect == 2 &&
        readRegisters(regmap::l_dist, w, kLineWords, {.attempts = kLineAttempts})) {
        const double l = (w[0] * 65536.0 + w[1]) / 10;
        const bool tracking = w[3] != 0;
        lbamp->setText(QString::fromStdString(
            tracking ? platform::FormatV("A%5d L%5.1f S%4d",
                                         {static_cast<int>(w[2]), l, static_cast<int>(w[3])}, dec_sep)
                     : platform::FormatV("A%5d L%5.1f", {static_cast<int>(w[2]), l}, dec_sep)));
        setColour(tracking ? "color: red;" : "color: black;");
    } else {
        setColour("color: grey;");
    }
    timerBusy = 0;
}
