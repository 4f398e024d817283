// The recorder window's series: the first record captures the header, the rest of the photo
// page's count follows with a progress animation, a failed read is retried until it succeeds or
// "Отмена" is pressed, and the window closes itself after the last record.
#include "monitor/echo_recorder_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>

#include "link/msgtab.h"
#include "link/tlog.h"
#include "mainwindow/config_log.h"
#include "mainwindow/program_state.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

namespace {

constexpr int kProgressStep = 5;
// After a failed record, before the next try: Cancel must still be seen without the series
// spinning on a link that fails at once.
constexpr int kRetryPauseMs = 250;

using echorecord::Kind;
using echorecord::Outcome;

void logLine(const std::string& line) {
    if (oplog) oplog->Add(line);
}

}  // namespace

EchoRecorderWindow::EchoRecorderWindow(const char* name, const QString& caption, const Settings& settings,
                                       int& resultFlag, QWidget* parent)
    : RecorderFrame(name, caption,
                    settings.kind == Kind::Tracking ? QStringLiteral("pb1") : QStringLiteral("ProgressBar1"),
                    kProgressStep, settings.closeMs, parent),
      settings_(settings),
      resultFlag_(resultFlag) {
    if (settings.kind == Kind::Signal) setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    Label1->setText(QString::fromStdString(startText()));
    tpb->setInterval(settings.progressMs);
}

int EchoRecorderWindow::scale() const {
    MainWindowFace* main = mainWindow();
    switch (settings_.kind) {
        case Kind::Signal:
            return main ? main->signalScale() : 3;
        case Kind::Spectrum8:
            return main ? main->spectrum7Scale() : 7;
        case Kind::Tracking:
            break;
    }
    return 0;
}

std::string EchoRecorderWindow::startText() const {
    switch (settings_.kind) {
        case Kind::Signal:
            return msg(90);
        case Kind::Tracking:
            return msg(98);
        case Kind::Spectrum8:
            break;
    }
    return "Запись спектра";
}

std::string EchoRecorderWindow::progressText(int i, int n) const {
    if (settings_.kind == Kind::Signal)
        return msg(95, 0) + platform::IntToStr(i) + msg(95, 1) + platform::IntToStr(n);
    char text[64];
    std::snprintf(text, sizeof text, "Спектр 8бит %d из %d", i, n);
    return text;
}

void EchoRecorderWindow::failed(Outcome outcome) {
    if (outcome == Outcome::NotWritten) {
        showState(msg(msgno::kFileWriteError), true);
        return;
    }
    switch (settings_.kind) {
        case Kind::Signal:
            showState(msg(msgno::kNotConnected), true);
            break;
        case Kind::Tracking:
            showState(msg(msgno::kNotConnected), false);
            break;
        case Kind::Spectrum8:
            showState("Датчик не отвечает.", true);
            break;
    }
}

Outcome EchoRecorderWindow::recordOnce() {
    resultFlag_ = 0;
    if (settings_.kind != Kind::Tracking) logLine(startText());
    const Outcome outcome = echorecord::record(settings_.kind, scale());
    if (outcome == Outcome::Written) resultFlag_ = 1;
    return outcome;
}

void EchoRecorderWindow::FormActivate() {
    if (activating_) return;
    activating_ = true;
    Timer1->stop();
    recorded = 0;
    const bool unseen = fl_cnf != 0;
    showState(startText(), false);
    ProgressBar1->setValue(0);
    tpb->start(settings_.progressMs);
    platform::processMessages();

    Outcome outcome = recordOnce();
    if (!settings_.series) {
        // A failed tracking record keeps the animation, so the close is refused and the window
        // stays with its failure title until the operator closes it.
        if (outcome == Outcome::Written) {
            tpb->stop();
            recorded = 1;
        } else {
            failed(outcome);
        }
    } else {
        tpb->stop();
        fl_fotpar = false;
        const int n = mainWindow() ? mainWindow()->snapshotsPerRecording() : 1;
        logLine("1" + msg(95, 1) + platform::IntToStr(n));
        if (outcome == Outcome::Written) recorded = 1;
        // A folder that cannot be written fails every further record the same way.
        if (outcome == Outcome::NotWritten) failed(outcome);
        // The program's end ends the series as STOP does.
        while (outcome != Outcome::NotWritten && recorded < n && !fl_fotstop && !platform::quitRequested()) {
            ProgressBar1->setValue(0);
            tpb->start(settings_.seriesProgressMs);
            configlog::add(configlog::stamp());
            if (settings_.kind == Kind::Spectrum8)
                logLine(platform::IntToStr(recorded + 1) + msg(95, 1) + platform::IntToStr(n));
            outcome = recordOnce();
            if (outcome == Outcome::Written) {
                ++recorded;
                showState(progressText(recorded, n), false);
            } else {
                failed(outcome);
                if (outcome == Outcome::LinkFailed) {
                    platform::beep();
                    if (unseen) break;
                    tpb->stop();
                    if (!platform::pauseUnlessQuit(kRetryPauseMs)) break;
                }
            }
        }
        tpb->stop();
        if (settings_.kind == Kind::Signal) ProgressBar1->setValue(0);
    }
    activating_ = false;
    Timer1->start();
}
