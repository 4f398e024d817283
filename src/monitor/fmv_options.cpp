#include "monitor/fmv_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/field_events.h"

TFMVOptions* FMVOptions = nullptr;

using platform::ui::named;

TFMVOptions::TFMVOptions(QWidget* parent)
    : platform::Form("FMVOptions", QString::fromUtf8("Настройки"), parent) {
    auto* form = new QFormLayout(this);
    cbThickLn = named(new QCheckBox(QStringLiteral("ThickLn"), this), "cbThickLn");
    RBAll = named(new QRadioButton(QStringLiteral("All"), this), "RBAll");
    RB72 = named(new QRadioButton(QStringLiteral("72"), this), "RB72");
    RB144 = named(new QRadioButton(QStringLiteral("144"), this), "RB144");
    RB216 = named(new QRadioButton(QStringLiteral("216"), this), "RB216");
    RBAll->setChecked(true);
    CBN0NMax = named(new QCheckBox(QStringLiteral("N0 - NMax"), this), "CBN0NMax");
    CBASizeToN0Nmax = named(new QCheckBox(QStringLiteral("ASize to N0 - NMax"), this), "CBASizeToN0Nmax");
    cbp = named(new QCheckBox(QStringLiteral("p"), this), "cbp");
    cbShowProlaz = named(new QCheckBox(QStringLiteral("Prolaz"), this), "cbShowProlaz");
    cbShowAmpKr = named(new QCheckBox(QStringLiteral("AmpKr"), this), "cbShowAmpKr");
    cbsound = named(new QCheckBox(QStringLiteral("Sound"), this), "cbsound");
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbThickLn, RBAll, RB72, RB144, RB216, CBN0NMax, CBASizeToN0Nmax, cbp,
                                         cbShowProlaz, cbShowAmpKr, cbsound})
        form->addRow(w);
    edNumW = named(new QLineEdit(this), "edNumW");
    cbPrlzLn = named(new QComboBox(this), "cbPrlzLn");
    cbPrlzLn->addItem(QStringLiteral(" "));
    edkusil = named(new QLineEdit(this), "edkusil");
    edkmulred = named(new QLineEdit(this), "edkmulred");
    edkredmulas = named(new QLineEdit(this), "edkredmulas");
    edkReduce = named(new QLineEdit(this), "edkReduce");
    form->addRow(QStringLiteral("NumW"), edNumW);
    form->addRow(QString::fromUtf8("Линия оценки качства:"), cbPrlzLn);
    form->addRow(QStringLiteral("kusil"), edkusil);
    form->addRow(QStringLiteral("kmulred"), edkmulred);
    form->addRow(QStringLiteral("kredmulas"), edkredmulas);
    form->addRow(QStringLiteral("kReduce"), edkReduce);
    Button2 = named(new QPushButton(QString::fromUtf8("Схема по умолчанию"), this), "Button2");
    form->addRow(Button2);
}
