/*
 * Builds the production window: its folder and model header, the gain/mode matrix, the sensor
 * group, five operation pages, the run row and the protocol memo. The constructor first gives the
 * run state and the per-model tables their starting values. It then makes the controls, points the
 * station's step, progress, experiment and memo hooks at those controls, and only then sizes the
 * window. Each of these steps needs the one before it. Most check boxes, edits and buttons are
 * declared as Cell tables. place makes each one and stores it in the window member its cell names.
 */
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

// The window's global. Until it is given a window or a builder, get() on it yields null.
platform::LazyWindow<TfmManufacture> fmManufacture;

namespace {
// Room left for the desktop's panels when the window opens as tall as it wants.
constexpr int kScreenMargin = 80;

// Every edit gets an object name and a maximum width (60 pixels unless one is given), so it does
// not stretch across its grid column.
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
QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
// Caption text is read as UTF-8, so the Cyrillic captions in this file show correctly.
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
    // The hooks below use lbStep, pb1, cbexperiment and mlog, so they are set only after build has
    // made those controls.
    station.setMonitor(&stationMonitorFace());
    station.setMemo(mlog);
    station.showStep = [this](const std::string& label) { lbStep->setText(QString::fromStdString(label)); };
    station.showProgress = [this](int percent) { pb1->setValue(percent); };
    station.experiment = [this] { return cbexperiment->isChecked(); };
    // Last, because sizeHint and minimumSizeHint mean something only once build has laid out every
    // control.
    openWithRoomForTheProtocol();
}

// A window left to its own size opens at its least height, where the protocol shows a few lines:
// it opens as tall as its controls and a protocol of some lines want, as far as the screen allows.
void TfmManufacture::openWithRoomForTheProtocol() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window keeps the size Qt gives it.
    if (screen == nullptr) return;
    const int room = screen->availableGeometry().height() - kScreenMargin;
    // Example: an available height of 1040 leaves room for 960. A size hint of 1200 then opens at
    // 960, and one of 700 opens at 700. The window never opens below the least height the layout
    // allows.
    resize(sizeHint().width(), std::max(minimumSizeHint().height(), std::min(sizeHint().height(), room)));
}

void TfmManufacture::FormCreate() {
    run.man_devraised = false;
    // Nine remembered calibration flags and four snapshot flags, all false. ku and man_dist start
    // at -1 and man_fskn at 50.
    rememberedCalibration.assign(9, false);
    rememberedSnapshot.assign(4, false);
    run.man_fskn = 50;
    run.man_fskbusy = false;
    ku = -1.0;
    run.man_dist = -1.0f;
}

namespace {

using T = TfmManufacture;

// One control of a group box, in the order the controls are made, with its place in the box's grid:
// a check box, an edit (its text and width), a button or a caption (a member only where the
// window keeps it).
struct Cell {
    // Member pointers: place writes the control it makes into the window member the cell names, so
    // a table can list members without a window at hand.
    QCheckBox* T::*box = nullptr;
    QLineEdit* T::*edit = nullptr;
    QPushButton* T::*button = nullptr;
    QLabel* T::*caption = nullptr;
    const char* name = "";
    const char* text = "";
    // colSpan is the number of grid columns the control takes. width is used only for edits, as
    // their maximum width.
    int row = 0, col = 0, colSpan = 1, width = 60;
};
Cell boxAt(QCheckBox* T::*m, const char* name, const char* text, int row, int col, int colSpan = 1) {
    return {.box = m, .name = name, .text = text, .row = row, .col = col, .colSpan = colSpan};
}
Cell editAt(QLineEdit* T::*m, const char* name, const char* text, int width, int row, int col) {
    return {.edit = m, .name = name, .text = text, .row = row, .col = col, .width = width};
}
Cell buttonAt(QPushButton* T::*m, const char* name, const char* text, int row, int col) {
    return {.button = m, .name = name, .text = text, .row = row, .col = col};
}
// A caption with no member is only placed in the grid; a caption with a member is also kept by the
// window.
Cell textAt(const char* text, int row, int col, QLabel* T::*m = nullptr) {
    return {.caption = m, .text = text, .row = row, .col = col};
}

// Three columns. The VN check box, its number edit and VN500 fill row 0, and the buttons fill rows
// 1 to 3.
const std::vector<Cell> kSensorGroup = {
    boxAt(&T::cbsvn, "cbsvn", "VN", 0, 0),
    editAt(&T::edvn, "edvn", "", 40, 0, 1),
    boxAt(&T::cbvn500, "cbvn500", "VN500", 0, 2),
    buttonAt(&T::BtWVnum, "BtWVnum", "Записать", 1, 0),
    buttonAt(&T::btcon, "btcon", "Connect", 1, 1),
    buttonAt(&T::btreset, "btreset", "Reset", 1, 2),
    buttonAt(&T::bthrst, "bthrst", "Power reset", 2, 0),
    buttonAt(&T::btrfbf, "btrfbf", "FieldBus Switch", 2, 1),
    buttonAt(&T::btsd, "btsd", "SD", 2, 2),
    buttonAt(&T::btrel, "btrel", "Rele", 3, 0),
};

// Rows 0 and 1 hold options and row 2 the column titles for the two ranges' edits in rows 3 and 4.
// Row 5 holds a caption, and build adds edflange beside it.
const std::vector<Cell> kSnapshotPage = {
    boxAt(&T::cbAmp, "cbAmp", "Amp", 0, 0),
    boxAt(&T::CBFot, "CBFot", "Fot", 0, 1),
    boxAt(&T::cbl0, "cbl0", "L0", 0, 2),
    boxAt(&T::cbautodir, "cbautodir", "ko->oslo->okno...", 1, 0, 2),
    boxAt(&T::cb3gf, "cb3gf", "+Ghz", 1, 2),
    boxAt(&T::cbexperiment, "cbexperiment", "Эксперимент", 1, 3),
    boxAt(&T::cb220, "cb220", "220 V", 1, 4),
    boxAt(&T::cbrange1, "cbrange1", "Д1:", 3, 0),
    boxAt(&T::cbrange2, "cbrange2", "Д2:", 4, 0),
    editAt(&T::EdNumFot, "EdNumFot", "10", 40, 0, 4),
    editAt(&T::edn0mb1, "edn0mb1", "0", 50, 3, 1),
    editAt(&T::edn01, "edn01", "10", 50, 3, 2),
    editAt(&T::ednmax1, "ednmax1", "215", 50, 3, 3),
    editAt(&T::edn0mb2, "edn0mb2", "90", 50, 4, 1),
    editAt(&T::edn02, "edn02", "100", 50, 4, 2),
    editAt(&T::ednmax2, "ednmax2", "300", 50, 4, 3),
    textAt("Кол-во фот:", 0, 3),
    textAt("N0MB", 2, 1),
    textAt("N0", 2, 2),
    textAt("NMax", 2, 3),
    textAt("Фланец:", 5, 0),
};

// Two columns of eight.
const std::vector<Cell> kCalibrationPage = {
    boxAt(&T::cbf0sl, "cbf0sl", "Климат", 0, 0),
    boxAt(&T::cbincl, "cbincl", "Калибровка угломера", 1, 0),
    boxAt(&T::cbTok, "cbTok", "Снятие токового выхода", 2, 0),
    boxAt(&T::cbgloop, "cbgloop", "подбор GLoop", 3, 0),
    boxAt(&T::cbglp1f0, "cbglp1f0", "GLoop при одном f0", 4, 0),
    boxAt(&T::cbbtname2, "cbbtname2", "Назвать BT", 5, 0),
    boxAt(&T::cbrtc, "cbrtc", "RTC", 6, 0),
    boxAt(&T::cbclimat130, "cbclimat130", "Климат 130ГГц", 7, 0),
    boxAt(&T::cbmram, "cbmram", "MRAM", 0, 1),
    boxAt(&T::cbcrc, "cbcrc", "CRC", 1, 1),
    boxAt(&T::cbfsk1, "cbfsk1", "FSK", 2, 1),
    boxAt(&T::cbfsk2, "cbfsk2", "FSK ток", 3, 1),
    boxAt(&T::cbfzn, "cbfzn", "FZAG", 4, 1),
    boxAt(&T::cbddr, "cbddr", "DDR", 5, 1),
    boxAt(&T::cb3g, "cb3g", "+Ghz", 6, 1),
    boxAt(&T::cbmetrolog, "cbmetrolog", "Metrology", 7, 1),
};

const std::vector<Cell> kPostprocessingPage = {
    boxAt(&T::cbNorm, "cbNorm", "Нормировка", 0, 0),
    boxAt(&T::cbCMP, "cbCMP", "Сравнение", 1, 0),
    boxAt(&T::cba, "cba", "Тест", 2, 0),
    boxAt(&T::CheckBoxAll, "CheckBoxAll", "Обработать все VNum", 0, 1),
    boxAt(&T::CheckBoxFast, "CheckBoxFast", "Быстро (только файлы с индексом 26)", 1, 1),
    boxAt(&T::CheckBoxCmpFullList, "CheckBoxCmpFullList", "Полный список", 2, 1),
};

// Label9 is the one caption that any table stores in the window.
const std::vector<Cell> kExtraPage = {
    textAt("Записать Znum:", 0, 0, &T::Label9),
    editAt(&T::edzn, "edzn", "", 80, 0, 1),
    boxAt(&T::cbzn, "cbzn", "Znum", 0, 2),
    boxAt(&T::cbWFZ, "cbWFZ", "Изменить конфигурацию", 1, 0),
    boxAt(&T::cbRFZ, "cbRFZ", "Прочитать из датчика", 1, 1),
    boxAt(&T::cbDFZ, "cbDFZ", "Удалить", 1, 2),
    boxAt(&T::cbBTName, "cbBTName", "Назвать Bluetooth модуль", 2, 0),
    boxAt(&T::cbrep, "cbrep", "Итоговый отчёт", 3, 0),
    boxAt(&T::cbgetglp, "cbgetglp", "Gloop из CMP", 4, 0),
    boxAt(&T::cbrepL0, "cbrepL0", "L0", 3, 1),
    boxAt(&T::cbsethart, "cbsethart", "HART", 4, 1),
    boxAt(&T::cbsdfr, "cbsdfr", "SD ON", 4, 2),
};

// Each cell makes one control in its parent and puts it at the cell's place in the grid. Controls
// are made in table order, which is also Qt's default focus order among them.
void place(T& window, QWidget* parent, QGridLayout* grid, const std::vector<Cell>& cells) {
    for (const Cell& c : cells) {
        QWidget* w = nullptr;
        if (c.box) w = window.*c.box = checkBox(parent, c.name, QString::fromUtf8(c.text));
        if (c.edit) w = window.*c.edit = edit(parent, c.name, QString::fromUtf8(c.text), c.width);
        if (c.button) w = window.*c.button = button(parent, c.name, QString::fromUtf8(c.text));
        // A cell that names no check box, edit or button is a caption.
        if (!w) {
            auto* l = label(c.text, parent);
            if (c.caption) window.*c.caption = l;
            w = l;
        }
        grid->addWidget(w, c.row, c.col, 1, c.colSpan);
    }
}

}  // namespace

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
    // Editable, so a position that is not in the list can be typed as well.
    cbDir->addItems({"okno", "patr", "ko", "ko6", "ko15", "ko30", "ko45", "oslo"});
    cbVnum = new QComboBox(this);
    cbVnum->setObjectName(QStringLiteral("cbVnum"));
    cbVnum->setEditable(true);
    EdKU = edit(this, "EdKU");
    edL = edit(this, "edL", QStringLiteral("0"), 80);
    edlrep = edit(this, "edlrep", QStringLiteral("0"), 80);
    // Made here, but placed in row 5 of the snapshot page, beside that row's caption.
    edflange = edit(this, "edflange", {}, 60);
    // The work folder is chosen, never typed; the dialog may create a folder.
    auto* browse = button(this, "dirEd1Browse", QStringLiteral("..."));
    connect(browse, &QPushButton::clicked, this, [this] {
        // The request carries the folder last chosen. A cancelled dialog answers an empty string,
        // and nothing changes.
        const std::string dir = platform::chooseFolder({dirEd1->InitialDir.toStdString(), {}});
        if (dir.empty()) return;
        // Both the remembered folder and the shown text take the choice, so the next browse opens
        // where this one ended.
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
    // The matrix's top-left corner, with an empty caption.
    cbur = checkBox(urBox, "cbur", {});
    ur->addWidget(cbur, 0, 0);
    // Column heads 1 to 4 run across row 0, and row heads 0 to 3 run down column 0.
    for (int r = 0; r < 4; ++r) {
        cbu[r] = checkBox(urBox, ("cbu" + std::to_string(r)).c_str(), QString::number(r + 1));
        ur->addWidget(cbu[r], 0, r + 1);
    }
    for (int u = 0; u < 4; ++u) {
        cbr[u] = checkBox(urBox, ("cbr" + std::to_string(u)).c_str(), QString::number(u));
        ur->addWidget(cbr[u], u + 1, 0);
        for (int r = 0; r < 4; ++r) {
            // Cells are numbered row by row from 1. For example, u = 2 and r = 3 give n = 4·2+3+1
            // = 12: box cb12, stored in cbUR[11] at grid row 3, column 4.
            const int n = 4 * u + r + 1;
            cbUR[n - 1] = checkBox(urBox, ("cb" + std::to_string(n)).c_str(), {});
            ur->addWidget(cbUR[n - 1], u + 1, r + 1);
        }
    }
    cbURDef = checkBox(urBox, "cbURDef", u8("исп. шаблон"));
    // Spans the five columns under the matrix.
    ur->addWidget(cbURDef, 5, 0, 1, 5);
    middle->addWidget(urBox);

    // Sensor group
    auto* devBox = new QGroupBox(u8("Уровнемер:"), this);
    place(*this, devBox, new QGridLayout(devBox), kSensorGroup);
    middle->addWidget(devBox);
    top->addLayout(middle);

    // The five operation pages
    PgCtrlOperations = new QTabWidget(this);
    PgCtrlOperations->setObjectName(QStringLiteral("PgCtrlOperations"));
    // Each page is made without a parent, and addTab makes the tab widget its parent. The page's
    // grid is returned for the caller to fill.
    auto page = [&](QWidget*& w, const char* name, const char* caption) {
        w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        PgCtrlOperations->addTab(w, u8(caption));
        return new QGridLayout(w);
    };
    {
        QGridLayout* g = page(TabSheetFot, "TabSheetFot", "Съём фото");
        place(*this, TabSheetFot, g, kSnapshotPage);
        // Row 5, column 1: beside the caption that kSnapshotPage puts in column 0 of that row.
        g->addWidget(edflange, 5, 1);
    }
    {
        QGridLayout* g = page(TabSheetCalibration, "TabSheetCalibration", "Калибровка");
        place(*this, TabSheetCalibration, g, kCalibrationPage);
    }
    {
        QGridLayout* g = page(TabSheetPostprocessing, "TabSheetPostprocessing", "Постобработка");
        place(*this, TabSheetPostprocessing, g, kPostprocessingPage);
    }
    {
        QGridLayout* g = page(tsflashdop, "tsflashdop", "Дополнительно");
        place(*this, tsflashdop, g, kExtraPage);
    }
    {
        QGridLayout* g = page(tsvl, "tsvl", "Пуск");
        dirfz = new platform::DirectoryEdit(tsvl);
        dirfz->setObjectName(QStringLiteral("dirfz"));
        dirfz->setReadOnly(true);
        g->addWidget(label("Каталог конфигураций:", tsvl), 0, 0);
        g->addWidget(dirfz, 0, 1);
        // An empty stretching row below keeps the folder row at the top of the page.
        g->setRowStretch(1, 1);
    }
    top->addWidget(PgCtrlOperations);

    auto* runRow = new QHBoxLayout;
    btDO = button(this, "btDO", u8("Сделать"));
    pb1 = new QProgressBar(this);
    pb1->setObjectName(QStringLiteral("pb1"));
    // Values run from 0 to 1000 and are set by the station's showProgress hook.
    pb1->setRange(0, 1000);
    pb1->setValue(0);
    lbStep = new QLabel(this);
    lbStep->setObjectName(QStringLiteral("lbStep"));
    runRow->addWidget(btDO);
    // The bar and the step label share the spare width equally, while the button keeps its own
    // size.
    runRow->addWidget(pb1, 1);
    runRow->addWidget(lbStep, 1);
    top->addLayout(runRow);
    mlog = new TMemo(this);
    mlog->setObjectName(QStringLiteral("mlog"));
    // Stretch 1: the memo takes the height left over, which is the room that
    // openWithRoomForTheProtocol sizes the window for.
    top->addWidget(mlog, 1);

    auto timer = [this](QTimer*& t, const char* name, int ms) {
        t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        // Only the interval is set; nothing here starts a timer. Each timer is a child of the
        // window and is destroyed with it.
        t->setInterval(ms);
    };
    timer(tl, "tl", 200);
    timer(tfsk, "tfsk", 25);
    timer(trel, "trel", 250);
    // 600000 ms is ten minutes.
    timer(tclimattimeout, "tclimattimeout", 600000);
    MakeDevList();
    buildFactoryControls();
    buildStartupPage();
    // Called last, after every control and timer above exists.
    wire();
}
