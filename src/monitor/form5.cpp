// The extended-spectrum recorder's window: a series of shots, each with a progress animation
// timed by the line speed, stopped by Cancel, closing itself after the series.
#include "monitor/form5.h"

#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QTimer>

#include "link/msgtab.h"
#include "mainwindow/config_log.h"
#include "mainwindow/program_state.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"

platform::LazyWindow<TForm5> Form5;

namespace {

constexpr int kCloseDelayMs = 500;
// The progress bar is a time estimate of one shot, not a measure of the transfer: 25 steps of
// 4 %, each 120 / baud code milliseconds (15 ms at 9600 Bd).
constexpr double kProgressTimeUnit = 120.0;
constexpr int kProgressStep = 4;
// After a failed series shot, before the next try: a link that is gone fails a shot at once, and
// the Cancel click must still be seen without the series spinning.
constexpr int kRetryPauseMs = 250;

// The photo page's count of snapshots per recording.
int seriesLength() {
    MainWindowFace* f = mainWindow();
    return f ? f->snapshotsPerRecording() : 1;
}

}  // namespace

TForm5::TForm5(QWidget* parent)
    : RecorderFrame("Form5", QString::fromUtf8("расширенный спектр"), QStringLiteral("ProgressBar1"),
                    kProgressStep, kCloseDelayMs, parent) {
    // A tool window without system buttons: only Cancel ends a recording early.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Label1->setText(QString::fromStdString(msg(96)));
}

void TForm5::startProgress() {
    // Baud codes above 120 make the step 0: the bar stands still rather than the timer firing
    // without pause. A code of 0 (a damaged settings file) has no speed to time the bar by.
    if (progressStepMs_ > 0) tpb->start(progressStepMs_);
}

void TForm5::FormActivate() {
    if (activating_) return;
    activating_ = true;
    Timer1->stop();
    recorded = 0;
    // A script records unseen; nobody can press Cancel then.
    const bool unseen = fl_cnf != 0;
    if (unseen) hide();
    // A fresh recording starts in black, whatever the last one ended with.
    showState(msg(96), false);
    platform::processMessages();
    ProgressBar1->setValue(0);
    progressStepMs_ =
        com_par.fl_spd > 0 ? static_cast<int>(platform::Trunc(kProgressTimeUnit / com_par.fl_spd)) : 0;
    startProgress();

    if (takeShot(0) == Shot::Done) {
        tpb->stop();
        const int n = seriesLength();
        int i = 1;
        while (i < n) {
            ProgressBar1->setValue(0);
            startProgress();
            configlog::add(configlog::stamp());
            const Shot shot = takeShot(0);
            if (shot == Shot::Done) {
                ++i;
                showState(msg(97) + " " + platform::IntToStr(i) + msg(95, 1) + platform::IntToStr(n), false);
            } else if (shot == Shot::NotWritten) {
                // Every further shot would fail the same way (and ask about the folder again).
                showState(msg(msgno::kFileWriteError), true);
                break;
            } else {
                showState(msg(msgno::kNotConnected), true);
                platform::beep();
                // Unseen, a lost sensor would be retried for ever; so would it once the program
                // has been told to end.
                if (unseen) break;
                tpb->stop();
                if (!platform::pauseUnlessQuit(kRetryPauseMs)) break;
            }
            // The program's end ends the series as STOP does.
            if (fl_fotstop || platform::quitRequested()) break;
        }
        recorded = i;
    }
    tpb->stop();
    activating_ = false;
    Timer1->start();
}
