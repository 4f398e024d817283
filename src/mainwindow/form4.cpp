/*
 * About window: each show writes the version text into the label, and OK closes the dialog as
 * accepted.
 */
#include "mainwindow/form4.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

platform::LazyWindow<TForm4> Form4;

TForm4::TForm4(QWidget* parent) : platform::Form("Form4", QString::fromUtf8("О программе"), parent) {
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    layout->addWidget(Label1);
    layout->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, &TForm4::okClick);
}

void TForm4::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    FormActivate();
}

void TForm4::FormActivate() {
    // Rewritten on each show, and the \r\n pairs split the text into four lines.
    Label1->setText(QString::fromUtf8("Конфигуратор\r\n уровнемеров\r\n   серии КАВ\r\n      Ver.8.981"));
}

void TForm4::okClick() {
    done(QDialog::Accepted);
}
