// The editor's line and the sensor: writing it with the interference line and saving it to
// flash, the sensor's factory line and buffer reset, reading the line back, and the channel of
// the multi-channel models.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <vector>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/lma_tools.h"
#include "mainwindow/busy_gate.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/line_tools_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

namespace {

constexpr int kAttempts = 20;
// The queued writes of the line: cyclic requests, each sent up to ten times.
constexpr int kQueuedPriority = 1;
constexpr int kQueuedAttempts = 10;
// The sensor takes command 99 before it takes the points of the interference line.
constexpr int kInterferenceCommandPauseMs = 500;
constexpr std::uint16_t kInterferenceArgument = 1;
// Reads of fl_rez after the factory-line command, in a row.
constexpr int kFactoryPolls = 21;
constexpr int kFactoryTypeVersion = 314;  // from here the 3D sensor's line has its own mode
constexpr int kBufferResetVersion = 295;  // from here the sensor keeps an automatic-line buffer
constexpr int kRefreshGiveUpMs = 30000;   // the sensor answers a channel switch long before
constexpr int kRefreshTickMs = 500;       // a look at the live channel, a dot more on the panel
constexpr int kMaxDots = 50;

QString text(int n) {
    return QString::fromStdString(msg(n));
}

}  // namespace

bool Tfmprolaz::wpr() {
    status(text(192));
    if (dev_link == nullptr) {
        btwpr->setEnabled(false);
        status(text(msgno::kNotConnected));
        return false;
    }
    const int nd = dev_link->nd0 == 0 ? sensorcmd::kBroadcastAddress : dev_link->nd0;
    if (!lmaConnected()) dev_link->sconnect(dev_link->ncom0, nd, tcol::SearchMode::DeviceConnection, 1, 0);
    if (dev_link == nullptr || !lmaConnected()) {
        btwpr->setEnabled(false);
        status(text(msgno::kNotConnected));
        return false;
    }

    bool ok = true;
    if (fot_file != nullptr && fot_file->fl_pomuse && regmap::buf_pomeha > 0 && fotwiev.get() != nullptr) {
        // The result register is not read: the points follow the pause, which is kept whether
        // the sensor took the command or not.
        ok =
            sensorCommand(sensorcmd::kComputeInterference, kInterferenceArgument, nullptr, {.polls = 0}).ok();
        platform::scaledPause(kInterferenceCommandPauseMs);
        // Points of 0 are what the sensor holds after the command: they are not sent.
        for (int i = 0; ok && i < lma::kPomPoints; ++i)
            if (fotwiev->pomeha[static_cast<std::size_t>(i)] > 0)
                ok = writeRegister(regmap::buf_pomeha + i, fotwiev->pomeha[static_cast<std::size_t>(i)],
                                   {.attempts = kAttempts});
    }

    const RegOptions queued{.attempts = kQueuedAttempts, .priority = kQueuedPriority};
    const std::uint16_t kr3 = platform::Word(prlzState.prlz_line.kr3),
                        kr31 = platform::Word(prlzState.prlz_line.kr31),
                        nkr3 = platform::Word(prlzState.prlz_line.nkr3), n01 = prlzState.prlz_line.n01;
    const std::int64_t ids[] = {
        queueWrite(regmap::kk01, prlzState.prlz_line.kk01.data(), 16, queued),
        queueWrite(regmap::kr3, &kr3, 1, queued), queueWrite(regmap::kr3_1, &kr31, 1, queued),
        queueWrite(regmap::n_kr3, &nkr3, 1, queued), queueWrite(regmap::xn01, &n01, 1, queued)};
    // Every write is waited for in its order, so that none reaches the sensor after the save;
    // after the first failure the rest are taken off the queue.
    bool written = true;
    for (const std::int64_t id : ids) {
        if (written) {
            written = id != 0 && awaitRequest(id);
        } else if (id != 0 && dev_link != nullptr) {
            dev_link->DelItem(id);
        }
    }
    ok = ok && written;
    if (ok)
        status(text(193), platform::colors::clLime);
    else
        status(text(msgno::kLinkError), platform::colors::clRed);

    // What reached the sensor is saved in any case.
    const int saved = lmamonitor::sbp();
    if (saved == 0)
        status(text(194), platform::colors::clLime);
    else
        status(text(195), platform::colors::clRed);
    Timer1->start();
    return ok && saved == 0;
}

void Tfmprolaz::btwprClick() {
    if (prlzState.prlz_busy) return;
    BusyWord busy(prlzState.prlz_busy);
    const bool ok = wpr();
    lmamonitor::sbp();
    // A line that did not reach the sensor stays marked as edited, with its undo point, and the
    // sensor's automatic-line buffer keeps what it holds.
    if (!ok) return;
    saveprlzundo();
    BtcleanPrlzBufClick();
    prlzState.prlz_modified = false;
    if (fot_file != nullptr) fot_file->fl_pomeha_lock = false;
}

void Tfmprolaz::BtcleanPrlzBufClick() {
    if (!lmaConnected()) {
        platform::showMessage(msg(msgno::kNotConnected));
        return;
    }
    if (fot_file == nullptr || fot_file->VerBP < kBufferResetVersion) return;
    // No argument, and the result register is not read.
    if (sensorCommand(sensorcmd::kClearAmpLineBuffer, std::nullopt, nullptr,
                      {.alternateRegisters = true, .polls = 0})
            .ok())
        status(QStringLiteral("ok"));
    else
        status(text(msgno::kLinkError));
    Timer1->start();
}

void Tfmprolaz::btdefaultClick() {
    if (prlzState.prlz_busy) return;
    BusyWord busy(prlzState.prlz_busy);
    status(text(197));
    if (dev_link != nullptr && dev_link->VerBP >= kFactoryTypeVersion) {
        std::uint16_t type = 0;
        if (!readRegister(regmap::tip, type, {.attempts = kAttempts})) {
            if (oplog != nullptr) oplog->Add(msg(msgno::kLinkError));
            return;
        }
        if ((type & 0xFF) == devmodel::k3d &&
            !writeRegister(regmap::d3_lma_mode, 1, {.attempts = kAttempts})) {
            if (oplog != nullptr) oplog->Add(msg(msgno::kLinkError));
            return;
        }
    }
    // A 256 that the last save or capture left would read as this command's "done".
    // The result register is read at once and again while it holds 0; a failed read ends the
    // reads with the result taken as 0.
    const CommandResult r =
        sensorCommand(sensorcmd::flash::kDefaultAmpLine, 0, nullptr,
                      {.polls = kFactoryPolls, .finished = [](std::uint16_t v) { return v != 0; }});
    if (!r.ok()) {
        status(text(msgno::kLinkError));
        Timer1->start();
        if (r.failed != CommandResult::Failed::Result) return;
    }
    const std::uint16_t result = r.value;
    if (result != sensorcmd::kDone || lmamonitor::sbp() != 0) {
        status(QString::fromStdString(platform::Format(msg(200), static_cast<int>(result))));
        return;
    }
    status(text(198));
    ReadToRes();
    saveprlzundo();
    prlzState.prlz_modified = false;
}

bool Tfmprolaz::ReadToRes() {
    if (fot_file == nullptr) return false;
    auto failed = [this] {
        status(text(msgno::kLinkError));
        Timer1->start();
        return false;
    };
    if (regmap::kk01 > regmap::znum) {
        std::array<std::uint16_t, 16> kk{};
        if (!readRegisters(regmap::kk01, kk.data(), 16, {.attempts = kAttempts})) return failed();
        for (int i = 0; i < 16; ++i) {
            prlzState.prlz_line.kk01[static_cast<std::size_t>(i)] = kk[static_cast<std::size_t>(i)];
            fot_file->setParWord(regmap::kk01 + i, kk[static_cast<std::size_t>(i)]);
        }
    }
    std::uint16_t v = 0;
    if (!readRegister(regmap::xn01, v, {.attempts = kAttempts})) return failed();
    prlzState.prlz_line.n01 = v;
    Getkk();
    clckr3_1_max();
    ShowData();
    if (!readRegister(regmap::kr3, v, {.attempts = kAttempts})) return failed();
    prlzState.prlz_line.kr3 = v;
    if (!readRegister(regmap::kr3_1, v, {.attempts = kAttempts})) return failed();
    prlzState.prlz_line.kr31 = v;
    status(text(188));
    Timer1->start();
    AmpLineToFot(false);
    ShowData();
    return true;
}

// ---- the channel of the multi-channel models ----

void Tfmprolaz::rbcClick(QObject* sender) {
    // The channel is the first digit 1..5 of the button's name.
    const QString name = sender != nullptr ? sender->objectName() : QString();
    for (const QChar ch : name)
        if (ch >= QChar('1') && ch <= QChar('5')) {
            chooseChannel(ch.digitValue());
            return;
        }
}

void Tfmprolaz::ed3dchExit() {
    if (fot_file == nullptr) return;
    const QString shown = QString::number(fot_file->parWord(regmap::reg));
    if (ed3dch->text() != shown) ed3dch->setText(shown);
}

void Tfmprolaz::chooseChannel(int c) {
    if (fot_file == nullptr || fot_file->parWord(regmap::reg) == c) return;
    pnWait->setText(QStringLiteral("..."));
    pnWait->show();
    pnWait->raise();
    if (prlzState.prlz_modified && platform::askYesNo(msg(152))) wpr();
    fot_file->fl_pomeha_lock = false;
    prlzState.prlz_modified = false;
    writeChannel(c);
}

void Tfmprolaz::writeChannel(int c) {
    const int selector = lmaDeviceType() == devmodel::k64Beam ? regmap::nch : regmap::reg_w;
    if (!writeRegister(selector, platform::Word(c), {.attempts = kAttempts})) {
        // No switch is coming: the window is given back at once.
        status(text(msgno::kLinkError));
        pnWait->hide();
        return;
    }
    status(QString::fromStdString(platform::Format("Channel: %d OK", c)));
    refreshChannel_ = c;
    refreshUntil_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(platform::scaledMs(kRefreshGiveUpMs));
    trefreshdata->start(platform::scaledMs(kRefreshTickMs, 1));
}

void Tfmprolaz::trefreshdataTimer() {
    QString dots = pnWait->text();
    dots = dots.size() >= kMaxDots ? QStringLiteral(".") : dots + QLatin1Char('.');
    pnWait->setText(dots);
    if (fot_file != nullptr && fot_file->parWord(regmap::reg) == refreshChannel_) {
        trefreshdata->stop();
        GetData(true);
        pnWait->hide();
        ShowData();
        fot_file->fl_pomeha_lock = true;
        return;
    }
    if (std::chrono::steady_clock::now() >= refreshUntil_) {
        trefreshdata->stop();
        pnWait->hide();
        status(text(msgno::kLinkError), platform::colors::clRed);
    }
}
