// The configuration tab's controls: the sub-page control with its eight sub-pages, and the read,
// write and save buttons under it.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <initializer_list>

#include "mainwindow/config_fields.h"
#include "mainwindow/main_form.h"

namespace {

using configui::named;
using configui::u8;

// Creates a named line edit of fixed width: 80 pixels unless a caller passes another, such as 60
// or 40 on the address, 3D and display sheets.
QLineEdit* field(const char* name, QWidget* parent, int width = 80) {
    auto* e = named(new QLineEdit(parent), name);
    e->setFixedWidth(width);
    return e;
}

QLabel* label(const char* text, QWidget* parent) {
    return new QLabel(u8(text), parent);
}

// A cover panel over a group: shown and raised when the sensor lacks what the group edits.
QLabel* coverPanel(const char* name, const char* text, QWidget* parent) {
    // The auto-filled background and panel frame make the label opaque, so it hides whatever lies
    // under it in the same grid cell.
    auto* p = named(new QLabel(u8(text), parent), name);
    p->setAlignment(Qt::AlignCenter);
    p->setAutoFillBackground(true);
    p->setFrameShape(QFrame::Panel);
    return p;
}

}  // namespace

// Builds the configuration tab on page: a sub-page control that takes all spare height, above a
// row of read, write and save buttons. It then fills the sub-pages. The sheet pointers and these
// buttons are set only here.
void TKavCfgMainForm::setupConfigSheets(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    tcconf = named(new QTabWidget(page), "tcconf");
    // Ties each sub-page's member pointer to its object name and caption, so one loop creates and
    // adds all eight in tab order.
    struct Sheet {
        QWidget** sheet;
        const char* name;
        const char* caption;
    };
    const Sheet sheets[] = {
        {&TabSheet1, "TabSheet1", "Базовые настройки"},
        {&TabSheet2, "TabSheet2", "Дополнительные настройки"},
        {&TabSheet3, "TabSheet3", "Реле"},
        {&tsprolaz, "tsprolaz", "Аварийные токовые сигналы"},
        {&TabSheet4, "TabSheet4", "Адреса"},
        {&TabSheet5, "TabSheet5", "Настройки 3D"},
        {&TabSheet6, "TabSheet6", "Дисплей"},
        {&tscurcal, "tscurcal", "Калибровка 4-20мА"},
    };
    for (const Sheet& s : sheets) {
        *s.sheet = named(new QWidget, s.name);
        tcconf->addTab(*s.sheet, u8(s.caption));
    }
    layout->addWidget(tcconf, 1);

    auto* buttons = new QHBoxLayout;
    sbReadconf = named(new QPushButton(u8("Прочитать"), page), "sbReadconf");
    sbWritConf = named(new QPushButton(u8("Записать"), page), "sbWritConf");
    sbSBP = named(new QPushButton(u8("Сохранить во флешь"), page), "sbSBP");
    // The save-to-flash button starts hidden but is still placed in the row, so showing it later
    // needs no layout change.
    sbSBP->hide();
    for (QPushButton* b : {sbReadconf, sbWritConf, sbSBP}) {
        // All three buttons start disabled, so nothing can be read or written until they are
        // enabled.
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    // The sub-page builders run after the loop because each lays out into a sheet pointer set
    // there. bindConfigFields runs last because it attaches handlers to fields these builders
    // create.
    setupBaseSheet();
    setupAdditionalSheet();
    setupMaskSheet();
    setupOtherSheets();
    bindConfigFields();
}

// The base sheet is a one-column grid holding the application choice, the 4-20 mA output group, a
// row of tool buttons and the debug-file row. Row 4 is stretched to push all of them to the top.
void TKavCfgMainForm::setupBaseSheet() {
    auto* grid = new QGridLayout(TabSheet1);
    auto* gbuse = named(new QGroupBox(u8("Применение уровнемера:"), TabSheet1), "gbuse");
    auto* useLayout = new QHBoxLayout(gbuse);
    cbreg = named(new QComboBox(gbuse), "cbreg");
    cbreg->setMinimumWidth(280);
    useLayout->addWidget(cbreg);
    grid->addWidget(gbuse, 0, 0);

    gbCurOut = named(new QGroupBox(u8("Токовый выход 4-20мА:"), TabSheet1), "gbCurOut");
    auto* g = new QGridLayout(gbCurOut);
    cblevDac = named(new QComboBox(gbCurOut), "cblevDac");
    // Items in this order give combo indices 0 to 3, from distance to volume.
    for (const char* item : {"Расстояние", "Уровень", "Средний уровень", "Объём"})
        cblevDac->addItem(u8(item));
    g->addWidget(label("Выводимые данные:", gbCurOut), 0, 0);
    g->addWidget(cblevDac, 0, 1);
    EdCH = field("EdCH", gbCurOut);
    edLcur4 = field("edLcur4", gbCurOut);
    Edlcur20 = field("Edlcur20", gbCurOut);
    // These two labels are created empty, unlike the fixed captions beside the other fields.
    lblcur4 = named(new QLabel(gbCurOut), "lblcur4");
    lblcur20 = named(new QLabel(gbCurOut), "lblcur20");
    Label13 = named(new QLabel(u8("мм"), gbCurOut), "Label13");
    Label14 = named(new QLabel(u8("мм"), gbCurOut), "Label14");
    Label15 = named(new QLabel(u8("мм"), gbCurOut), "Label15");
    g->addWidget(label("Высота установки:", gbCurOut), 1, 0);
    g->addWidget(EdCH, 1, 1);
    g->addWidget(Label13, 1, 2);
    g->addWidget(lblcur4, 2, 0);
    g->addWidget(edLcur4, 2, 1);
    g->addWidget(Label14, 2, 2);
    g->addWidget(lblcur20, 3, 0);
    g->addWidget(Edlcur20, 3, 1);
    g->addWidget(Label15, 3, 2);
    grid->addWidget(gbCurOut, 1, 0);

    auto* tools = new QHBoxLayout;
    btcnf = named(new QPushButton(u8("CNF"), TabSheet1), "btcnf");
    btaprlz = named(new QPushButton(u8("Min Amp Line"), TabSheet1), "btaprlz");
    btmakesourcedir = named(new QPushButton(u8("Создание исходников"), TabSheet1), "btmakesourcedir");
    BTSled = named(new QPushButton(u8("Слежение"), TabSheet1), "BTSled");
    for (QWidget* w : {btcnf, btaprlz, btmakesourcedir, BTSled}) tools->addWidget(w);
    tools->addStretch();
    grid->addLayout(tools, 2, 0);

    // The debug-file collection: its button, where it collects from and how it keeps the files.
    auto* collect = new QHBoxLayout;
    btgetfot = named(new QPushButton(u8("Собрать отладочные файлы (*.FOT)"), TabSheet1), "btgetfot");
    cballsensorsfot = named(new QCheckBox(u8("Все"), TabSheet1), "cballsensorsfot");
    cballsensorsfot->setToolTip(u8("Собрать со всех датчиков"));
    cblongdistfot = named(new QCheckBox(u8(">25м"), TabSheet1), "cblongdistfot");
    cblongdistfot->setToolTip(u8("Высота резервуара больше 25м"));
    cbarcfot = named(new QCheckBox(u8("Zip"), TabSheet1), "cbarcfot");
    cbarcfot->setChecked(true);
    cbHiSpd = named(new QCheckBox(u8("Высокая скорость (fot)"), TabSheet1), "cbHiSpd");
    cbHiSpd->setChecked(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{btgetfot, cballsensorsfot, cblongdistfot, cbarcfot, cbHiSpd})
        collect->addWidget(w);
    collect->addStretch();
    grid->addLayout(collect, 3, 0);
    // cbHiSpd goes through a lambda that drops the clicked flag, while btgetfot connects straight
    // to its slot.
    connect(cbHiSpd, &QCheckBox::clicked, this, [this] { cbHiSpdClick(); });
    connect(btgetfot, &QPushButton::clicked, this, &TKavCfgMainForm::btgetfotClick);
    grid->setRowStretch(4, 1);
    // Column 1 holds no widget, so its stretch keeps column 0 at its natural width.
    grid->setColumnStretch(1, 1);
}

// The additional sheet stacks the range and signal-processing groups in column 0, puts the hidden
// Modbus register group in column 1, and places the SD and clock group below. The empty row 3 and
// column 2 absorb spare space.
void TKavCfgMainForm::setupAdditionalSheet() {
    auto* grid = new QGridLayout(TabSheet2);
    gbRange = named(new QGroupBox(u8("Диапазон измерения:"), TabSheet2), "gbRange");
    auto* r = new QGridLayout(gbRange);
    edlmin = field("edlmin", gbRange);
    edLmax = field("edLmax", gbRange);
    EdNMax = field("EdNMax", gbRange);
    lbN0 = named(new QLabel(gbRange), "lbN0");
    r->addWidget(label("Минимальное отображаемое расстояние, мм:", gbRange), 0, 0);
    r->addWidget(edlmin, 0, 1);
    // lbN0 has no text of its own and spans both columns under the minimum-distance field.
    r->addWidget(lbN0, 1, 0, 1, 2);
    r->addWidget(label("Максимальное расстояние, мм:", gbRange), 2, 0);
    r->addWidget(edLmax, 2, 1);
    r->addWidget(label("NMax, спектральных коэффициентов:", gbRange), 3, 0);
    r->addWidget(EdNMax, 3, 1);
    grid->addWidget(gbRange, 0, 0);

    gbProcessing = named(new QGroupBox(u8("Обработка сигнала:"), TabSheet2), "gbProcessing");
    auto* p = new QGridLayout(gbProcessing);
    edkr4 = field("edkr4", gbProcessing);
    lbKr4Def = named(new QLabel(gbProcessing), "lbKr4Def");
    edtimstab = field("edtimstab", gbProcessing);
    ednks2 = field("ednks2", gbProcessing);
    lbncdp = named(new QLabel(u8("Число накоплений спектра:"), gbProcessing), "lbncdp");
    edncdp = field("edncdp", gbProcessing);
    cbbottom = named(new QCheckBox(u8("Показывать дно при потере сигнала"), gbProcessing), "cbbottom");
    p->addWidget(label("Достаточная амплитуда сигнала:", gbProcessing), 0, 0);
    p->addWidget(edkr4, 0, 1);
    p->addWidget(lbKr4Def, 1, 0, 1, 2);
    p->addWidget(label("Защитный интервал, с:", gbProcessing), 2, 0);
    p->addWidget(edtimstab, 2, 1);
    p->addWidget(label("Время сглаживания, с:", gbProcessing), 3, 0);
    p->addWidget(ednks2, 3, 1);
    p->addWidget(lbncdp, 4, 0);
    p->addWidget(edncdp, 4, 1);
    p->addWidget(cbbottom, 5, 0, 1, 2);
    grid->addWidget(gbProcessing, 1, 0);

    gbRegs = named(new QGroupBox(u8("Modbus регистры:"), TabSheet2), "gbRegs");
    auto* regs = new QGridLayout(gbRegs);
    edRReg = field("edRReg", gbRegs);
    edRVal = field("edRVal", gbRegs);
    edWReg = field("edWReg", gbRegs);
    EdWVal = field("EdWVal", gbRegs);
    regs->addWidget(edRReg, 0, 0);
    regs->addWidget(edRVal, 0, 1);
    regs->addWidget(edWReg, 1, 0);
    regs->addWidget(EdWVal, 1, 1);
    // The group is hidden before it is added, so it takes no space in the grid until shown.
    gbRegs->hide();
    grid->addWidget(gbRegs, 0, 1);

    gbTime = named(new QGroupBox(u8("Запись отладки на SD карту. Время в датчике:"), TabSheet2), "gbTime");
    auto* t = new QHBoxLayout(gbTime);
    swsd = named(new QCheckBox(gbTime), "swsd");
    lbsd = named(new QLabel(u8("Запись отладки на SD"), gbTime), "lbsd");
    // The buddy ties the label to the check box, so focus given to the label goes to the box.
    lbsd->setBuddy(swsd);
    btSetRTC = named(new QPushButton(u8("Установить время в датчике"), gbTime), "btSetRTC");
    btSetRTC->setToolTip(u8("Синхронизация часов датчика по часам компьютера "));
    BTgETrtc = named(new QPushButton(u8("Прочитать время из датчика"), gbTime), "BTgETrtc");
    for (QWidget* w : std::initializer_list<QWidget*>{swsd, lbsd, btSetRTC, BTgETrtc}) t->addWidget(w);
    t->addStretch();
    grid->addWidget(gbTime, 2, 0);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(2, 1);
}

// The mask sheet has four columns of sixteen check boxes, one per bit of a 16-bit mask. Each
// column has its mask's decimal field in row 17, and a fifth column carries the bit captions.
void TKavCfgMainForm::setupMaskSheet() {
    auto* outer = new QVBoxLayout(tsprolaz);
    gbFlags = named(new QGroupBox(u8("Маски статусного регистра и аварийных токовых сигналов:"), tsprolaz),
                    "gbFlags");
    auto* g = new QGridLayout(gbFlags);
    // A vertical spacing of 1 keeps the eighteen rows compact.
    g->setVerticalSpacing(1);
    struct Column {
        const char* caption;
        int first;  // index of the column's first check box
        QLineEdit** field;
        const char* fieldName;
    };
    // Grid column and CheckBoxes index run in different orders. The 21 mA column is grid column 1
    // but starts at index 32, while the 3 mA column is grid column 2 and starts at index 16.
    const Column columns[] = {
        {" Маска\nстатуса", 0, &Edm, "Edm"},
        {"21 мА", 32, &Ed21, "Ed21"},
        {"3 мА", 16, &Ed3, "Ed3"},
        {"4 мА", 48, &ed4, "ed4"},
    };
    for (int c = 0; c < 4; ++c) {
        const Column& col = columns[c];
        g->addWidget(label(col.caption, gbFlags), 0, c, Qt::AlignHCenter);
        for (int bit = 0; bit < 16; ++bit) {
            // In the 3 mA column, bit 5 gives k = 21, stored at CheckBoxes[21] and named
            // CheckBox22, since names count from 1. Indices across all columns cover 0 to 63.
            const int k = col.first + bit;
            const std::string name = "CheckBox" + std::to_string(k + 1);
            auto* box = new QCheckBox(gbFlags);
            box->setObjectName(QString::fromStdString(name));
            box->setToolTip(u8("Снятый флажок - маскирует бит."));
            CheckBoxes[static_cast<std::size_t>(k)] = box;
            // Row bit + 1 places bit 0 under the caption row and bit 15 in row 16, leaving row 17
            // for the decimal field.
            g->addWidget(box, bit + 1, c, Qt::AlignHCenter);
        }
        *col.field = field(col.fieldName, gbFlags, 60);
        (*col.field)->setToolTip(u8("Десятичное представление маски регистра"));
        g->addWidget(*col.field, 17, c, Qt::AlignHCenter);
    }
    for (int bit = 0; bit < 16; ++bit)
        g->addWidget(new QLabel(bit < kNamedStatusBits ? u8(kStatusBitCaptions[bit]) : QString(), gbFlags),
                     bit + 1, 4);
    g->setColumnStretch(4, 1);
    outer->addWidget(gbFlags);
    // The alarm currents are set over Modbus only: in the HART view this note takes the masks' place.
    lbalarmcur = named(new QLabel(u8("При использовании HART недоступно"), tsprolaz), "lbalarmcur");
    // The note starts hidden, so the masks show by default.
    lbalarmcur->hide();
    outer->addWidget(lbalarmcur);
    outer->addStretch();
}

// Builds the relay sheet through setupRelaySheet, then the address, 3D and display sheets, and
// finally the calibration sheet through setupCalibrationSheet.
void TKavCfgMainForm::setupOtherSheets() {
    setupRelaySheet();

    auto* addresses = new QVBoxLayout(TabSheet4);
    GroupBox1 = named(new QGroupBox(u8("Параметры подключения:"), TabSheet4), "GroupBox1");
    auto* a = new QGridLayout(GroupBox1);
    edsnd = field("edsnd", GroupBox1, 60);
    edbtpas = field("edbtpas", GroupBox1, 60);
    edhadr = field("edhadr", GroupBox1, 60);
    btsetnd = named(new QPushButton(u8("Назначить"), GroupBox1), "btsetnd");
    btSetbtpas = named(new QPushButton(u8("Назначить"), GroupBox1), "btSetbtpas");
    btSetHartAdr = named(new QPushButton(u8("Назначить"), GroupBox1), "btSetHartAdr");
    a->addWidget(label("Modbus адрес (1..253) для датчиков без DIP переключателя:", GroupBox1), 0, 0);
    a->addWidget(edsnd, 0, 1);
    a->addWidget(btsetnd, 0, 2);
    a->addWidget(label("Пароль для подключения по Bluetooth (1..9999, 0 - без пароля):", GroupBox1), 1, 0);
    a->addWidget(edbtpas, 1, 1);
    a->addWidget(btSetbtpas, 1, 2);
    a->addWidget(label("Можно менять пароль только при подключении по Bluetooth", GroupBox1), 2, 0);
    a->addWidget(label("HART адрес (0..63):", GroupBox1), 3, 0);
    a->addWidget(edhadr, 3, 1);
    a->addWidget(btSetHartAdr, 3, 2);
    addresses->addWidget(GroupBox1);
    addresses->addStretch();

    auto* sheet3d = new QGridLayout(TabSheet5);
    gb3d = named(new QGroupBox(u8("Настройки КАВ3D-5:"), TabSheet5), "gb3d");
    auto* d = new QGridLayout(gb3d);
    d->addWidget(label("Минимальные уровни каналов:", gb3d), 0, 0);
    // Five channel fields named edhmin1 to edhmin5 go into edhmin[0] to edhmin[4] and into grid
    // columns 1 to 5.
    for (int i = 0; i < 5; ++i) {
        const std::string name = "edhmin" + std::to_string(i + 1);
        edhmin[static_cast<std::size_t>(i)] = field(name.c_str(), gb3d, 60);
        d->addWidget(edhmin[static_cast<std::size_t>(i)], 0, i + 1);
    }
    cbctrlmode = named(new QComboBox(gb3d), "cbctrlmode");
    cbctrlmode->addItem(u8("Расчёт в датчике"));
    cbctrlmode->addItem(u8("Расчёт в ПК (QTV)"));
    d->addWidget(label("Средний уровень:", gb3d), 1, 0);
    // The combo spans grid columns 1 to 3 of the channel row.
    d->addWidget(cbctrlmode, 1, 1, 1, 3);
    d->addWidget(label("Углы установки датчика", gb3d), 2, 0);
    lba3dx = named(new QLabel(gb3d), "lba3dx");
    lba3dy = named(new QLabel(gb3d), "lba3dy");
    edangx = field("edangx", gb3d, 60);
    edangy = field("edangy", gb3d, 60);
    d->addWidget(lba3dx, 3, 0);
    d->addWidget(edangx, 3, 1);
    d->addWidget(lba3dy, 4, 0);
    d->addWidget(edangy, 4, 1);
    Panel12 = coverPanel("Panel12", "", TabSheet5);
    sheet3d->addWidget(gb3d, 0, 0);
    // The cover panel shares cell (0,0) with gb3d and is created after it, so whenever it is
    // visible it lies over the group.
    sheet3d->addWidget(Panel12, 0, 0);

    auto* display = new QGridLayout(TabSheet6);
    gbdisplay = named(new QGroupBox(u8("Дисплей:"), TabSheet6), "gbdisplay");
    auto* s = new QGridLayout(gbdisplay);
    cbDispRtip = named(new QComboBox(gbdisplay), "cbDispRtip");
    for (const char* item : {"Уровень (м)", "Расстояние (м)", "% от диапазона выхода 4-20мА"})
        cbDispRtip->addItem(u8(item));
    // Two narrow fields hold the digit counts of the integer part and the fractional part.
    edrwln = field("edrwln", gbdisplay, 40);
    edrfln = field("edrfln", gbdisplay, 40);
    Label65 =
        named(new QLabel(u8("% расчитывается в соответствии с настройками аналогового выхода."), gbdisplay),
              "Label65");
    s->addWidget(label("Показание дисплея:", gbdisplay), 0, 0);
    s->addWidget(cbDispRtip, 0, 1, 1, 2);
    s->addWidget(Label65, 1, 0, 1, 3);
    s->addWidget(label("Разрядность знаков целая и дробная часть:", gbdisplay), 2, 0);
    s->addWidget(edrwln, 2, 1);
    s->addWidget(edrfln, 2, 2);
    Panel13 = coverPanel("Panel13", "...", TabSheet6);
    display->addWidget(gbdisplay, 0, 0);
    // Same arrangement as the 3D sheet: Panel13 overlaps gbdisplay in cell (0,0).
    display->addWidget(Panel13, 0, 0);

    setupCalibrationSheet();
}
