#include "monitor/form7.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/qt_platform.h"

TForm7* Form7 = nullptr;

TForm7::TForm7(QWidget* parent) : platform::Form("Form7", QString::fromUtf8("Монитор"), parent) {
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    auto* outer = new QVBoxLayout(this);
    auto* layout = new QHBoxLayout;
    outer->addLayout(layout);
    BTAmpSigNorm = new QPushButton(QStringLiteral("AmpSigNorm"), this);
    BTAmpSigNorm->setObjectName(QStringLiteral("BTAmpSigNorm"));
    BTAmpSigNorm->setCheckable(true);
    layout->addWidget(BTAmpSigNorm);
    EdNd = new QLineEdit(this);
    EdNd->setObjectName(QStringLiteral("EdNd"));
    EdNd->setMaxLength(3);
    BTStart = new QPushButton(QString::fromUtf8("Старт"), this);
    BTStart->setObjectName(QStringLiteral("BTStart"));
    SBRegMonitor = new QPushButton(QStringLiteral("RegMonitor"), this);
    SBRegMonitor->setObjectName(QStringLiteral("SBRegMonitor"));
    for (QWidget* w :
         {static_cast<QWidget*>(EdNd), static_cast<QWidget*>(BTStart), static_cast<QWidget*>(SBRegMonitor)})
        layout->addWidget(w);
    TClose = new QTimer(this);
    TClose->setObjectName(QStringLiteral("TClose"));
    layout->addStretch();
    outer->addStretch();
    SB1 = new QLabel(this);
    SB1->setObjectName(QStringLiteral("SB1"));
    SB1->setAutoFillBackground(true);
    SB1->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(SB1);
    resize(1000, 700);
}

void TForm7::Draw() {
    // Nothing is drawn until the window has its echo view.
}

// Until the live acquisition and the register monitor run cyclic requests, stopping them is
// clearing their flags.
void TForm7::StopMonitor() {
    fl_MonitorOn = false;
}

void TForm7::StopRegMonitor() {
    fl_RegMonitor = false;
}

void TForm7::ShowStatus(const std::string& text, int level, std::uint32_t colour) {
    // 0 is black as a VCL colour, but callers pass it for "leave the colour as it is".
    if (colour != 0) {
        QPalette p = SB1->palette();
        p.setColor(QPalette::Window, platform::toQColor(colour));
        SB1->setPalette(p);
    }
    SB1->setText(QString::fromStdString(text));
    sb_level = level;
}
