#include "monitor/form7.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

TForm7* Form7 = nullptr;

TForm7::TForm7(QWidget* parent) : platform::Form("Form7", QString::fromUtf8("Монитор"), parent) {
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    auto* layout = new QHBoxLayout(this);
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
    resize(1000, 700);
}

void TForm7::Draw() {
    // Nothing is drawn until the window has its echo view.
}
