#include "production/fm_manufacture.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "link/devtypes.h"
#include "link/tlog.h"
#include "mainwindow/program_state.h"
#include "monitor/station_face.h"
#include "platform/dialogs.h"
#include "platform/ui/memo_lines.h"

TfmManufacture* fmManufacture = nullptr;

namespace {
// Room left for the desktop's panels when the window opens as tall as it wants.
constexpr int kScreenMargin = 80;

QLineEdit* edit(QWidget* parent, const char* name, const QString& text = {}, int width = 60) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaximumWidth(width);
    return e;
}
QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
QLabel* label(const char* text, QWidget* parent) {
    return new QLabel(QString::fromUtf8(text), parent);
}
}  // namespace

TfmManufacture::TfmManufacture(QWidget* parent)
    : platform::Form("fmManufacture", QString::fromUtf8("Производство"), parent) {
    FormCreate();
    // The per-model tables hold their defaults until the files are read at the first show.
    lptlk = lptlkDefaults();
    flangeW.fill(10.0);
    adev_def.fill(960);
    build();
    station.setMonitor(&stationMonitorFace());
    station.setMemo(mlog);
    station.showStep = [this](const std::string& label) { lbStep->setText(QString::fromStdString(label)); };
    station.showProgress = [this](int percent) { pb1->setValue(percent); };
    QObject::connect(cbexperiment, &QCheckBox::toggled, this, [this](bool on) { station.experiment = on; });
    openWithRoomForTheProtocol();
}

// A window left to its own size opens at its least height, where the protocol shows a few lines:
// it opens as tall as its controls and a protocol of some lines want, as far as the screen allows.
void TfmManufacture::openWithRoomForTheProtocol() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const int room = screen->availableGeometry().height() - kScreenMargin;
    resize(sizeHint().width(), std::max(minimumSizeHint().height(), std::min(sizeHint().height(), room)));
}

void TfmManufacture::FormCreate() {
    run.man_devraised = false;
    rememberedCalibration.assign(9, false);
    rememberedSnapshot.assign(4, false);
    run.man_fskn = 50;
    run.man_fskbusy = false;
    ku = -1.0;
    run.man_dist = -1.0f;
    fillWorkUR(man_workur);
    fillCmpPlan(cmp_plan);
}

QCheckBox* TfmManufacture::box(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

void TfmManufacture::build() {
    const auto u8 = [](const char* s) { return QString::fromUtf8(s); };
    auto* top = new QVBoxLayout(this);

    // Work folder, model, number, position and distances
    auto* head = new QGridLayout;
    dirEd1 = new platform::DirectoryEdit(this);
    dirEd1->setObjectName(QStringLiteral("dirEd1"));
    dirEd1->setReadOnly(true);  // set through its folder dialog only
    cbDevType = new QComboBox(this);
    cbDevType->setObjectName(QStringLiteral("cbDevType"));
    cbDir = new QComboBox(this);
    cbDir->setObjectName(QStringLiteral("cbDir"));
    cbDir->setEditable(true);
    cbDir->addItems({"okno", "patr", "ko", "ko6", "ko15", "ko30", "ko45", "oslo"});
    cbVnum = new QComboBox(this);
    cbVnum->setObjectName(QStringLiteral("cbVnum"));
    cbVnum->setEditable(true);
    EdKU = edit(this, "EdKU");
    edL = edit(this, "edL", QStringLiteral("0"), 80);
    edlrep = edit(this, "edlrep", QStringLiteral("0"), 80);
    edflange = edit(this, "edflange", {}, 60);
    // The work folder is chosen, never typed; the dialog may create a folder.
    auto* browse = button(this, "dirEd1Browse", QStringLiteral("..."));
    connect(browse, &QPushButton::clicked, this, [this] {
        const std::string dir = platform::chooseFolder({dirEd1->InitialDir.toStdString(), {}});
        if (dir.empty()) return;
        dirEd1->InitialDir = QString::fromStdString(dir);
        dirEd1->setText(dirEd1->InitialDir);
    });
    head->addWidget(label("Рабочий каталог:", this), 0, 0);
    head->addWidget(dirEd1, 0, 1, 1, 4);
    head->addWidget(browse, 0, 5);
    head->addWidget(label("Тип:", this), 1, 0);
    head->addWidget(cbDevType, 1, 1);
    head->addWidget(label("VNum:", this), 1, 2);
    head->addWidget(cbVnum, 1, 3);
    head->addWidget(label("Позиция:", this), 1, 4);
    head->addWidget(cbDir, 1, 5);
    head->addWidget(label("Leica:", this), 2, 0);
    head->addWidget(edL, 2, 1);
    head->addWidget(label("L rep", this), 2, 2);
    head->addWidget(edlrep, 2, 3);
    head->addWidget(label("KU:", this), 2, 4);
    head->addWidget(EdKU, 2, 5);
    top->addLayout(head);

    auto* middle = new QHBoxLayout;
    // Gain/mode matrix
    auto* urBox = new QGroupBox(u8("Режим/Усиление:"), this);
    auto* ur = new QGridLayout(urBox);
    cbur = box(urBox, "cbur", {});
    ur->addWidget(cbur, 0, 0);
    for (int r = 0; r < 4; ++r) {
        cbu[r] = box(urBox, ("cbu" + std::to_string(r)).c_str(), QString::number(r + 1));
        ur->addWidget(cbu[r], 0, r + 1);
    }
    for (int u = 0; u < 4; ++u) {
        cbr[u] = box(urBox, ("cbr" + std::to_string(u)).c_str(), QString::number(u));
        ur->addWidget(cbr[u], u + 1, 0);
        for (int r = 0; r < 4; ++r) {
            const int n = 4 * u + r + 1;
            cbUR[n - 1] = box(urBox, ("cb" + std::to_string(n)).c_str(), {});
            ur->addWidget(cbUR[n - 1], u + 1, r + 1);
        }
    }
    cbURDef = box(urBox, "cbURDef", u8("исп. шаблон"));
    ur->addWidget(cbURDef, 5, 0, 1, 5);
    middle->addWidget(urBox);

    // Sensor group
    auto* devBox = new QGroupBox(u8("Уровнемер:"), this);
    auto* dev = new QGridLayout(devBox);
    cbsvn = box(devBox, "cbsvn", u8("VN"));
    edvn = edit(devBox, "edvn", {}, 40);
    cbvn500 = box(devBox, "cbvn500", u8("VN500"));
    BtWVnum = button(devBox, "BtWVnum", u8("Записать"));
    btcon = button(devBox, "btcon", u8("Connect"));
    btreset = button(devBox, "btreset", u8("Reset"));
    bthrst = button(devBox, "bthrst", u8("Power reset"));
    btrfbf = button(devBox, "btrfbf", u8("FieldBus Switch"));
    btsd = button(devBox, "btsd", u8("SD"));
    btrel = button(devBox, "btrel", u8("Rele"));
    dev->addWidget(cbsvn, 0, 0);
    dev->addWidget(edvn, 0, 1);
    dev->addWidget(cbvn500, 0, 2);
    dev->addWidget(BtWVnum, 1, 0);
    dev->addWidget(btcon, 1, 1);
    dev->addWidget(btreset, 1, 2);
    dev->addWidget(bthrst, 2, 0);
    dev->addWidget(btrfbf, 2, 1);
    dev->addWidget(btsd, 2, 2);
    dev->addWidget(btrel, 3, 0);
    middle->addWidget(devBox);
    top->addLayout(middle);

    // The five operation pages
    PgCtrlOperations = new QTabWidget(this);
    PgCtrlOperations->setObjectName(QStringLiteral("PgCtrlOperations"));
    auto page = [&](QWidget*& w, const char* name, const char* caption) {
        w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        PgCtrlOperations->addTab(w, u8(caption));
        return new QGridLayout(w);
    };
    {
        QGridLayout* g = page(TabSheetFot, "TabSheetFot", "Съём фото");
        QWidget* p = TabSheetFot;
        cbAmp = box(p, "cbAmp", "Amp");
        CBFot = box(p, "CBFot", "Fot");
        cbl0 = box(p, "cbl0", "L0");
        cbautodir = box(p, "cbautodir", "ko->oslo->okno...");
        cb3gf = box(p, "cb3gf", "+Ghz");
        cbexperiment = box(p, "cbexperiment", u8("Эксперимент"));
        cb220 = box(p, "cb220", "220 V");
        cbrange1 = box(p, "cbrange1", u8("Д1:"));
        cbrange2 = box(p, "cbrange2", u8("Д2:"));
        EdNumFot = edit(p, "EdNumFot", QStringLiteral("10"), 40);
        edn0mb1 = edit(p, "edn0mb1", QStringLiteral("0"), 50);
        edn01 = edit(p, "edn01", QStringLiteral("10"), 50);
        ednmax1 = edit(p, "ednmax1", QStringLiteral("215"), 50);
        edn0mb2 = edit(p, "edn0mb2", QStringLiteral("90"), 50);
        edn02 = edit(p, "edn02", QStringLiteral("100"), 50);
        ednmax2 = edit(p, "ednmax2", QStringLiteral("300"), 50);
        g->addWidget(cbAmp, 0, 0);
        g->addWidget(CBFot, 0, 1);
        g->addWidget(cbl0, 0, 2);
        g->addWidget(label("Кол-во фот:", p), 0, 3);
        g->addWidget(EdNumFot, 0, 4);
        g->addWidget(cbautodir, 1, 0, 1, 2);
        g->addWidget(cb3gf, 1, 2);
        g->addWidget(cbexperiment, 1, 3);
        g->addWidget(cb220, 1, 4);
        g->addWidget(label("N0MB", p), 2, 1);
        g->addWidget(label("N0", p), 2, 2);
        g->addWidget(label("NMax", p), 2, 3);
        g->addWidget(cbrange1, 3, 0);
        g->addWidget(edn0mb1, 3, 1);
        g->addWidget(edn01, 3, 2);
        g->addWidget(ednmax1, 3, 3);
        g->addWidget(cbrange2, 4, 0);
        g->addWidget(edn0mb2, 4, 1);
        g->addWidget(edn02, 4, 2);
        g->addWidget(ednmax2, 4, 3);
        g->addWidget(label("Фланец:", p), 5, 0);
        g->addWidget(edflange, 5, 1);
    }
    {
        QGridLayout* g = page(TabSheetCalibration, "TabSheetCalibration", "Калибровка");
        QWidget* p = TabSheetCalibration;
        cbf0sl = box(p, "cbf0sl", u8("Климат"));
        cbincl = box(p, "cbincl", u8("Калибровка угломера"));
        cbTok = box(p, "cbTok", u8("Снятие токового выхода"));
        cbgloop = box(p, "cbgloop", u8("подбор GLoop"));
        cbglp1f0 = box(p, "cbglp1f0", u8("GLoop при одном f0"));
        cbbtname2 = box(p, "cbbtname2", u8("Назвать BT"));
        cbrtc = box(p, "cbrtc", "RTC");
        cbclimat130 = box(p, "cbclimat130", u8("Климат 130ГГц"));
        cbmram = box(p, "cbmram", "MRAM");
        cbcrc = box(p, "cbcrc", "CRC");
        cbfsk1 = box(p, "cbfsk1", "FSK");
        cbfsk2 = box(p, "cbfsk2", u8("FSK ток"));
        cbfzn = box(p, "cbfzn", "FZAG");
        cbddr = box(p, "cbddr", "DDR");
        cb3g = box(p, "cb3g", "+Ghz");
        cbmetrolog = box(p, "cbmetrolog", "Metrology");
        const std::array<QCheckBox*, 16> all{cbf0sl, cbincl,      cbTok,  cbgloop,   cbglp1f0, cbbtname2,
                                             cbrtc,  cbclimat130, cbmram, cbcrc,     cbfsk1,   cbfsk2,
                                             cbfzn,  cbddr,       cb3g,   cbmetrolog};
        for (std::size_t i = 0; i < all.size(); ++i)
            g->addWidget(all[i], static_cast<int>(i % 8), static_cast<int>(i / 8));
    }
    {
        QGridLayout* g = page(TabSheetPostprocessing, "TabSheetPostprocessing", "Постобработка");
        QWidget* p = TabSheetPostprocessing;
        cbNorm = box(p, "cbNorm", u8("Нормировка"));
        cbCMP = box(p, "cbCMP", u8("Сравнение"));
        cba = box(p, "cba", u8("Тест"));
        CheckBoxAll = box(p, "CheckBoxAll", u8("Обработать все VNum"));
        CheckBoxFast = box(p, "CheckBoxFast", u8("Быстро (только файлы с индексом 26)"));
        CheckBoxCmpFullList = box(p, "CheckBoxCmpFullList", u8("Полный список"));
        g->addWidget(cbNorm, 0, 0);
        g->addWidget(cbCMP, 1, 0);
        g->addWidget(cba, 2, 0);
        g->addWidget(CheckBoxAll, 0, 1);
        g->addWidget(CheckBoxFast, 1, 1);
        g->addWidget(CheckBoxCmpFullList, 2, 1);
    }
    {
        QGridLayout* g = page(tsflashdop, "tsflashdop", "Дополнительно");
        QWidget* p = tsflashdop;
        Label9 = label("Записать Znum:", p);
        edzn = edit(p, "edzn", {}, 80);
        cbzn = box(p, "cbzn", "Znum");
        cbWFZ = box(p, "cbWFZ", u8("Изменить конфигурацию"));
        cbRFZ = box(p, "cbRFZ", u8("Прочитать из датчика"));
        cbDFZ = box(p, "cbDFZ", u8("Удалить"));
        cbBTName = box(p, "cbBTName", u8("Назвать Bluetooth модуль"));
        cbrep = box(p, "cbrep", u8("Итоговый отчёт"));
        cbgetglp = box(p, "cbgetglp", u8("Gloop из CMP"));
        cbrepL0 = box(p, "cbrepL0", "L0");
        cbsethart = box(p, "cbsethart", "HART");
        cbsdfr = box(p, "cbsdfr", "SD ON");
        g->addWidget(Label9, 0, 0);
        g->addWidget(edzn, 0, 1);
        g->addWidget(cbzn, 0, 2);
        g->addWidget(cbWFZ, 1, 0);
        g->addWidget(cbRFZ, 1, 1);
        g->addWidget(cbDFZ, 1, 2);
        g->addWidget(cbBTName, 2, 0);
        g->addWidget(cbrep, 3, 0);
        g->addWidget(cbrepL0, 3, 1);
        g->addWidget(cbgetglp, 4, 0);
        g->addWidget(cbsethart, 4, 1);
        g->addWidget(cbsdfr, 4, 2);
    }
    {
        QGridLayout* g = page(tsvl, "tsvl", "Пуск");
        dirfz = new platform::DirectoryEdit(tsvl);
        dirfz->setObjectName(QStringLiteral("dirfz"));
        dirfz->setReadOnly(true);
        g->addWidget(label("Каталог конфигураций:", tsvl), 0, 0);
        g->addWidget(dirfz, 0, 1);
        g->setRowStretch(1, 1);
    }
    top->addWidget(PgCtrlOperations);

    auto* runRow = new QHBoxLayout;
    btDO = button(this, "btDO", u8("Сделать"));
    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setRange(0, 1000);
    pb1->setValue(0);
    lbStep = new QLabel(this);
    lbStep->setObjectName(QStringLiteral("lbStep"));
    runRow->addWidget(btDO);
    runRow->addWidget(pb1, 1);
    runRow->addWidget(lbStep, 1);
    top->addLayout(runRow);
    mlog = new TMemo(this);
    mlog->setObjectName(QStringLiteral("mlog"));
    top->addWidget(mlog, 1);

    auto timer = [this](QTimer*& t, const char* name, int ms) {
        t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(ms);
    };
    timer(tl, "tl", 200);
    timer(tfsk, "tfsk", 25);
    timer(trel, "trel", 250);
    timer(tclimattimeout, "tclimattimeout", 600000);
    MakeDevList();
    buildFactoryControls();
    buildStartupPage();
    wire();
}
