#include "lmaline/fmprolaz.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "mainwindow/program_state.h"
#include "platform/ui/field_events.h"

Tfmprolaz* fmprolaz = nullptr;
std::array<std::uint16_t, 16> prlz_kk01{};
std::uint16_t prlz_kr3 = 0;
std::uint16_t prlz_kr31 = 0;
std::uint16_t prlz_nkr3 = 0;
std::uint16_t prlz_n01 = 0;
bool fl_newcnf = false;
int prlz_nkoef = 0;

using platform::ui::named;

Tfmprolaz::Tfmprolaz(QWidget* parent)
    : platform::Form("fmprolaz", QString::fromUtf8("Линия минимальной амплитуды"), parent) {
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < static_cast<int>(edres.size()); ++i) {
        edres[i] = named(new QLineEdit(this), QStringLiteral("edres%1").arg(i));
        grid->addWidget(edres[i], i / 8, i % 8);
    }
    edresk3 = named(new QLineEdit(this), QStringLiteral("edresk3"));
    edresk31 = named(new QLineEdit(this), QStringLiteral("edresk31"));
    ednkoef = named(new QLineEdit(this), QStringLiteral("ednkoef"));
    edp0 = named(new QLineEdit(this), QStringLiteral("edp0"));
    edp1 = named(new QLineEdit(this), QStringLiteral("edp1"));
    edcurn0 = named(new QLineEdit(this), QStringLiteral("edcurn0"));
    edcurdn = named(new QLineEdit(QStringLiteral("5"), this), QStringLiteral("edcurdn"));
    edcurkf3 = named(new QLineEdit(this), QStringLiteral("edcurkf3"));
    int column = 0;
    for (QWidget* w : {edresk3, edresk31, ednkoef, edp0, edp1, edcurn0, edcurdn, edcurkf3})
        grid->addWidget(w, 2, column++);
    cbcurln = named(new QCheckBox(QStringLiteral("cbcurln"), this), QStringLiteral("cbcurln"));
    cbAutoCur = named(new QCheckBox(QStringLiteral("AutoCursor"), this), QStringLiteral("cbAutoCur"));
    cbCutBall = named(new QCheckBox(QStringLiteral("cbcutball"), this), QStringLiteral("cbCutBall"));
    cballfot = named(new QCheckBox(QStringLiteral("All FOT"), this), QStringLiteral("cballfot"));
    lbNoise = named(new QLabel(QString::fromUtf8("Шум х5:"), this), QStringLiteral("lbNoise"));
    cbchm = named(new QComboBox(this), QStringLiteral("cbchm"));
    column = 0;
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbcurln, cbAutoCur, cbCutBall, cballfot, lbNoise, cbchm})
        grid->addWidget(w, 3, column++);
    btgetdata =
        named(new QPushButton(QString::fromUtf8("Перечитать спектр"), this), QStringLiteral("btgetdata"));
    btWriteRes =
        named(new QPushButton(QStringLiteral("FOT | DSP | CNF"), this), QStringLiteral("btWriteRes"));
    btreread = named(new QPushButton(QString::fromUtf8("Перечитать"), this), QStringLiteral("btreread"));
    btauto = named(new QPushButton(QString::fromUtf8("Авто-учёт"), this), QStringLiteral("btauto"));
    rxsbSavCfg =
        named(new QPushButton(QString::fromUtf8("Сохранить настройки"), this), QStringLiteral("rxsbSavCfg"));
    column = 0;
    for (QWidget* w : {btgetdata, btWriteRes, btreread, btauto, rxsbSavCfg}) grid->addWidget(w, 4, column++);
    connect(rxsbSavCfg, &QPushButton::clicked, this, [this] { rxsbSavCfgClick(); });
    tclose = new QTimer(this);
    tallfot = new QTimer(this);
}

void Tfmprolaz::closeEvent(QCloseEvent* event) {
    if (fl_notclose) {
        fl_notclose = false;
        event->ignore();
        return;
    }
    platform::Form::closeEvent(event);
}

// The editor's own work is not built here yet; these entry points change nothing.
void Tfmprolaz::btrereadClick() {}
void Tfmprolaz::btautoClick() {}
void Tfmprolaz::btWriteResClick() {}
void Tfmprolaz::SetSpWidth(int) {}
void Tfmprolaz::drawcursor() {}
void Tfmprolaz::setpomzone(int, int) {}
void Tfmprolaz::AmpLineToFot(bool) {}

int Tfmprolaz::SetCursor() {
    return 0;
}

void Tfmprolaz::rxsbSavCfgClick() {
    if (MainWindowFace* f = mainWindow()) f->savecfg();
}

void saveprlzundo() {}
