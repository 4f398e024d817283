// The recorder windows' common frame: their controls, centring, the close query, the progress
// animation and the close timer.
#include "monitor/recorder_frame.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/ui/qt_platform.h"
#include "platform/ui/run_later.h"

namespace {

constexpr int kClientWidth = 292, kClientHeight = 113;
constexpr int kLabelPixels = 19;
// The animation stops at full after its last step, whatever the step.
constexpr int kProgressLastStep = 96;

using platform::colors::clBlack;
using platform::colors::clRed;

}  // namespace

RecorderFrame::RecorderFrame(const char* name, const QString& caption, const QString& progressName,
                             int progressStep, int closeMs, QWidget* parent)
    : platform::Form(name, caption, parent), progressStep_(progressStep) {
    setFixedSize(kClientWidth, kClientHeight);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont font = Label1->font();
    font.setBold(true);
    font.setPixelSize(kLabelPixels);
    Label1->setFont(font);
    Label1->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(progressName);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    Button1 = new QPushButton(QString::fromUtf8("Отмена"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(closeMs);
    tpb = new QTimer(this);
    tpb->setObjectName(QStringLiteral("tpb"));

    connect(Button1, &QPushButton::clicked, this, &RecorderFrame::Button1Click);
    connect(Timer1, &QTimer::timeout, this, &RecorderFrame::Timer1Timer);
    connect(tpb, &QTimer::timeout, this, &RecorderFrame::tpbTimer);
}

void RecorderFrame::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    if (event->spontaneous()) return;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The recording starts once the window is up, inside its modal loop.
    platform::runLater(this, [this] { FormActivate(); });
}

void RecorderFrame::reject() {
    if (FormCloseQuery()) platform::Form::reject();
}

bool RecorderFrame::FormCloseQuery() {
    if (tpb->isActive()) {
        tpb->stop();
        return false;
    }
    // A close request during the recording (a close timer of an earlier showing included) does
    // not end it: the series stops only on Cancel.
    return !activating_;
}

void RecorderFrame::showState(const std::string& text, bool failure) {
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, platform::toQColor(failure ? clRed : clBlack));
    Label1->setPalette(p);
    Label1->setText(QString::fromStdString(text));
}

void RecorderFrame::Button1Click() {
    fl_fotstop = true;
}

void RecorderFrame::tpbTimer() {
    if (ProgressBar1->value() < kProgressLastStep) {
        ProgressBar1->setValue(ProgressBar1->value() + progressStep_);
    } else {
        ProgressBar1->setValue(100);
        tpb->stop();
    }
}

void RecorderFrame::Timer1Timer() {
    Timer1->stop();
    Close();
}
