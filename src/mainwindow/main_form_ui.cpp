// The main window's controls and timers.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "mainwindow/main_form.h"
#include "platform/ui/memo_lines.h"

namespace {

// Captions are read as UTF-8 and object names as Latin-1; other code looks the objects up by these
// names.
QPushButton* button(const char* name, const char* caption, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Adds a checkable menu item that joins the given group; a new QActionGroup is exclusive, so one
// tick in the group clears the others.
QAction* radioItem(QMenu* menu, QActionGroup* group, const char* name, const char* caption) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(true);
    a->setActionGroup(group);
    return a;
}

}  // namespace

// Builds the menus, the address row, the four tabs, the log pane and the status bar. These objects
// are fields that setupConnectUi and the page handlers use later.
void TKavCfgMainForm::setupUi() {
    resize(900, 640);
    // The flags leave out the maximise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    file1 = menuBar()->addMenu(QString::fromUtf8("Файл"));
    SaveParam = file1->addAction(QString::fromUtf8("Сохранить настройки"));
    manufac = file1->addAction(QString::fromUtf8("Тестирование плат"));
    manufac->setObjectName(QStringLiteral("manufac"));
    file1->addSeparator();
    exit1 = file1->addAction(QString::fromUtf8("Выход"));
    // The COM port menu and its group are left empty here.
    ComPort1 = menuBar()->addMenu(QString::fromUtf8("COM порт"));
    comGroup = new QActionGroup(this);
    mmInterface = menuBar()->addMenu(QString::fromUtf8("Интерфейс"));
    auto* interfaces = new QActionGroup(this);
    mm485 = radioItem(mmInterface, interfaces, "mm485", "ModBus RS-485");
    mmhart = radioItem(mmInterface, interfaces, "mmhart", "HART");
    mmbt = radioItem(mmInterface, interfaces, "mmbt", "Bluetooth");
    // At start the RS-485 interface and the extended mode are ticked.
    mm485->setChecked(true);
    mmMode = menuBar()->addMenu(QString::fromUtf8("Режим"));
    auto* modes = new QActionGroup(this);
    N3 = radioItem(mmMode, modes, "N3", "Обычный");
    N4 = radioItem(mmMode, modes, "N4", "Расширенный");
    N4->setChecked(true);
    connect(SaveParam, &QAction::triggered, this, [this] { savecfg(); });
    connect(exit1, &QAction::triggered, this, [this] { close(); });
    connect(manufac, &QAction::triggered, this, [this] { manufacClick(); });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QString::fromUtf8("Адрес:"), central));
    MaskEdit1 = new QLineEdit(central);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    // Accepts at most three digits and also the empty text; "247" and "999" pass, "1a" does not,
    // so no numeric range is enforced here.
    MaskEdit1->setMaxLength(3);
    MaskEdit1->setFixedWidth(48);
    MaskEdit1->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,3}")), MaskEdit1));
    top->addWidget(MaskEdit1);
    bitbtn1 = button("bitbtn1", "ОК", central);
    Button4 = button("Button4", "Поиск", central);
    monitor = button("monitor", "Монитор", central);
    btgotohart = button("btgotohart", "Завершить", central);
    btmandist = button("btmandist", "Тестирование плат", central);
    lbhart = new QLabel(QStringLiteral("HART"), central);
    lbhart->setObjectName(QStringLiteral("lbhart"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{bitbtn1, Button4, monitor, btgotohart, lbhart, btmandist})
        top->addWidget(w);
    // The finish button and the HART label start hidden.
    btgotohart->hide();
    lbhart->hide();
    top->addStretch();
    layout->addLayout(top);

    auto* split = new QSplitter(Qt::Vertical, central);
    // The tabs are added in this order, so their indices are configuration 0, diagnostics 1,
    // photos 2 and flash 3; shownTab stores these numbers.
    pc1 = new QTabWidget(split);
    pc1->setObjectName(QStringLiteral("pc1"));
    config = setupConfigPage();
    // The diagnostic, photo and flash pages are created without a parent and taken over by the tab
    // widget in addTab.
    diag = new QWidget;
    foto = new QWidget;
    flash = new QWidget;
    pc1->addTab(config, QString::fromUtf8("Конфигурация"));
    pc1->addTab(diag, QString::fromUtf8("Диагностика"));
    pc1->addTab(foto, QString::fromUtf8("Фотографии"));
    pc1->addTab(flash, QString::fromUtf8("ФЛЕШЬ"));

    auto* fotoLayout = new QGridLayout(foto);
    // The recording settings the recorders read, in their group under the recording buttons.
    auto* GroupBox2 = new QGroupBox(QString::fromUtf8("Параметры записи фотографий:"), foto);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* settings = new QGridLayout(GroupBox2);
    settings->addWidget(new QLabel(QString::fromUtf8("Кол-во записей"), GroupBox2), 0, 0);
    RxKolFot = new QSpinBox(GroupBox2);
    RxKolFot->setObjectName(QStringLiteral("RxKolFot"));
    // The number of records ranges from 1 to 10000, default 10.
    RxKolFot->setRange(1, 10000);
    RxKolFot->setValue(10);
    settings->addWidget(RxKolFot, 0, 1, Qt::AlignLeft);
    // The scales the monitor's signal, tracking and 7-bit spectrum requests ask for.
    settings->addWidget(new QLabel(QString::fromUtf8("Масштаб сигнала:"), GroupBox2), 1, 0);
    RxSEMasSig = new QSpinBox(GroupBox2);
    RxSEMasSig->setObjectName(QStringLiteral("RxSEMasSig"));
    // The signal scale ranges from 1 to 10, default 3.
    RxSEMasSig->setRange(1, 10);
    RxSEMasSig->setValue(3);
    settings->addWidget(RxSEMasSig, 1, 1, Qt::AlignLeft);
    SEMassp = new QSpinBox(GroupBox2);
    SEMassp->setObjectName(QStringLiteral("SEMassp"));
    SEMassp->setRange(1, 10);
    SEMassp->setValue(7);
    // The spectrum scale (1 to 10, default 7) stays hidden and is never placed in a layout.
    SEMassp->hide();
    settings->addWidget(new QLabel(QString::fromUtf8("Каталог для записи <.fot> файлов:"), GroupBox2), 2, 0);
    DirEd = new platform::DirectoryEdit(GroupBox2);
    DirEd->setObjectName(QStringLiteral("DirEd"));
    settings->addWidget(DirEd, 2, 1);
    settings->setColumnStretch(1, 1);
    // The settings group takes row 1 across both columns.
    fotoLayout->addWidget(GroupBox2, 1, 0, 1, 2);
    rxsbShowfot = button("rxsbShowfot", "Просмотр", foto);
    // setupFotoPage fills the other rows of the photo grid; row 5 then takes the spare height.
    setupFotoPage(fotoLayout);
    fotoLayout->setRowStretch(5, 1);
    fotoLayout->setColumnStretch(1, 1);

    Memo1 = new TMemo(split);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The tabs and the log pane share the splitter's height 3 to 2.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    setCentralWidget(central);

    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
}

QWidget* TKavCfgMainForm::setupConfigPage() {
    auto* page = new QWidget;
    setupConfigSheets(page);
    return page;
}

// Creates every timer from one table, each owned by the window. Only TStart is started here; the
// others begin stopped with their listed intervals.
void TKavCfgMainForm::setupTimers() {
    struct TimerRow {
        QTimer** timer;
        const char* name;
        int intervalMs;
        bool enabled;
        void (TKavCfgMainForm::*handler)();
    };
    const TimerRow rows[] = {
        {&TStart, "TStart", 500, true, &TKavCfgMainForm::TStartTimer},
        {&TMonitor, "TMonitor", 1000, false, &TKavCfgMainForm::TMonitorTimer},
        {&ttout, "ttout", 2000, false, &TKavCfgMainForm::ttoutTimer},
        {&tactivate, "tactivate", 100, false, &TKavCfgMainForm::tactivateTimer},
        {&tclose, "tclose", 300, false, &TKavCfgMainForm::tcloseTimer},
        {&tcmdln, "tcmdln", 200, false, &TKavCfgMainForm::tcmdlnTimer},
        {&tkbhit, "tkbhit", 100, false, nullptr},
        // Started only where the folder cannot be watched (startRemoteControl).
        {&TRemotectrl, "TRemotectrl", 1000, false, &TKavCfgMainForm::TRemotectrlTimer},
        {&tsbwait, "tsbwait", 100, false, &TKavCfgMainForm::tsbwaitTimer},  // runs in HART mode only
        // Runs while a sensor is connected over Bluetooth (followBluetoothLink).
        {&tbtrefresh, "tbtrefresh", 5000, false, &TKavCfgMainForm::tbtrefreshTimer},
    };
    for (const auto& row : rows) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(row.name));
        t->setInterval(row.intervalMs);
        *row.timer = t;
        // A timer listed without a handler is connected so that each timeout stops it.
        if (row.handler) {
            connect(t, &QTimer::timeout, this, row.handler);
        } else {
            // Their work belongs to the connection, command-line and remote-control units; until a
            // handler is connected a timer that is started simply stops again.
            connect(t, &QTimer::timeout, t, &QTimer::stop);
        }
        if (row.enabled) t->start();
    }
}
