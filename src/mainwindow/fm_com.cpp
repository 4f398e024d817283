#include "mainwindow/fm_com.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfmCom* fmCom = nullptr;

namespace {

template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

TfmCom::TfmCom(QWidget* parent) : platform::Form("fmCom", QString::fromUtf8("Настройки COM-порта"), parent) {
    auto* form = new QFormLayout(this);
    cbBaud = named(new QComboBox(this), "cbBaud");
    cbBaud->addItems({"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
    cbParity = named(new QComboBox(this), "cbParity");
    cbParity->addItems({"No", "Odd", "Even"});
    cbParity->setCurrentIndex(2);
    cbStopbit = named(new QComboBox(this), "cbStopbit");
    cbStopbit->addItems({"1", "2"});
    cbStopbit->setCurrentIndex(1);
    form->addRow(QString::fromUtf8("Скорость (бит/с):"), cbBaud);
    form->addRow(QString::fromUtf8("Чётность:"), cbParity);
    form->addRow(QString::fromUtf8("Стоп-биты:"), cbStopbit);
    cbdtr = named(new QCheckBox(QStringLiteral("DTR"), this), "cbdtr");
    cbdtr->setToolTip(QStringLiteral("Data-Terminal-Ready flow control"));
    cbxon = named(new QCheckBox(QStringLiteral("xOn/xOff"), this), "cbxon");
    cbrts = named(new QCheckBox(QStringLiteral("RTS"), this), "cbrts");
    cbrts->setToolTip(QStringLiteral("Request-To-Send flow control"));
    form->addRow(cbdtr);
    form->addRow(cbxon);
    form->addRow(cbrts);
    edDelayCom = named(new QLineEdit(this), "edDelayCom");
    edWT = named(new QLineEdit(QStringLiteral("10"), this), "edWT");
    form->addRow(QString::fromUtf8("Доп. задержка мс."), edDelayCom);
    form->addRow(QString::fromUtf8("Попыток чтения/записи:"), edWT);
    cbanycom = named(new QCheckBox(QString::fromUtf8("Все порты по ОК"), this), "cbanycom");
    cbanycom->setToolTip(QString::fromUtf8("Перебор всех портов при подключении к конкретному датчику"));
    cbrereadcfg = named(new QCheckBox(QString::fromUtf8("Перечитывание конфигурации"), this), "cbrereadcfg");
    form->addRow(cbanycom);
    form->addRow(cbrereadcfg);
    btfromfile = named(new QPushButton(QString::fromUtf8("Из файла"), this), "btfromfile");
    btfromfile->setVisible(false);
    Button1 = named(new QPushButton(QStringLiteral("OK"), this), "Button1");
    form->addRow(btfromfile);
    form->addRow(Button1);
    Label6 = named(new QLabel(QString::fromUtf8("Настройки отвечают за работу конфигуратора и должны\n"
                                                "соответствовать протоколу установленному в датчике.\n"
                                                "Настройки протокола датчика здесь не меняются."),
                              this),
                   "Label6");
    form->addRow(Label6);
}
