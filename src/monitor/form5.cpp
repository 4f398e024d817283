// The extended-spectrum recorder's window: a series of shots, each with a progress animation
// timed by the line speed, stopped by Cancel, closing itself after the series.
#include "monitor/form5.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "link/msgtab.h"
#include "mainwindow/config_log.h"
#include "mainwindow/program_state.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/ui/qt_platform.h"
#include "platform/ui/run_later.h"

TForm5* Form5 = nullptr;

namespace {

constexpr int kClientWidth = 292, kClientHeight = 113;
constexpr int kLabelPixels = 19;
constexpr int kCloseDelayMs = 500;
// The progress bar is a time estimate of one shot, not a measure of the transfer: 25 steps of
// 4 %, each 120 / baud code milliseconds (15 ms at 9600 Bd).
constexpr double kProgressTimeUnit = 120.0;
constexpr int kProgressStep = 4;
constexpr int kProgressLastStep = 96;
// After a failed series shot, before the next try: a link that is gone fails a shot at once, and
// the Cancel click must still be seen without the series spinning.
constexpr int kRetryPauseMs = 250;

using platform::colors::clBlack;
using platform::colors::clRed;

// The photo page's count of snapshots per recording.
int seriesLength() {
    MainWindowFace* f = mainWindow();
    return f ? f->snapshotsPerRecording() : 1;
}

}  // namespace

TForm5::TForm5(QWidget* parent) : platform::Form("Form5", QString::fromUtf8("расширенный спектр"), parent) {
    // A tool window without system buttons: only Cancel ends a recording early.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kClientWidth, kClientHeight);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QString::fromStdString(msg(96)), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont font = Label1->font();
    font.setBold(true);
    font.setPixelSize(kLabelPixels);
    Label1->setFont(font);
    Label1->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    Button1 = new QPushButton(QString::fromUtf8("Отмена"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kCloseDelayMs);
    tpb = new QTimer(this);
    tpb->setObjectName(QStringLiteral("tpb"));

    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
    connect(Timer1, &QTimer::timeout, this, &TForm5::Timer1Timer);
    connect(tpb, &QTimer::timeout, this, &TForm5::tpbTimer);
}

void TForm5::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    if (event->spontaneous()) return;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The recording starts once the window is up, inside its modal loop.
    platform::runLater(this, [this] { FormActivate(); });
}

void TForm5::reject() {
    if (FormCloseQuery()) platform::Form::reject();
}

bool TForm5::FormCloseQuery() {
    if (tpb->isActive()) {
        tpb->stop();
        return false;
    }
    // A close request during the recording (a close timer of an earlier showing included) does
    // not end it: the series stops only on Cancel.
    return !activating_;
}

void TForm5::showState(const std::string& text, bool failure) {
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, platform::toQColor(failure ? clRed : clBlack));
    Label1->setPalette(p);
    Label1->setText(QString::fromStdString(text));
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
                // Unseen, a lost sensor would be retried for ever.
                if (unseen) break;
                tpb->stop();
                platform::pauseWithMessages(kRetryPauseMs);
            }
            if (fl_fotstop) break;
        }
        recorded = i;
    }
    tpb->stop();
    activating_ = false;
    Timer1->start();
}

void TForm5::Button1Click() {
    fl_fotstop = true;
}

void TForm5::tpbTimer() {
    if (ProgressBar1->value() < kProgressLastStep) {
        ProgressBar1->setValue(ProgressBar1->value() + kProgressStep);
    } else {
        ProgressBar1->setValue(100);
        tpb->stop();
    }
}

void TForm5::Timer1Timer() {
    Timer1->stop();
    Close();
}
