// The source generator window: its controls, showing and closing.
#include "lmaline/source_gen.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "link/tlog.h"
#include "lmaline/source_build_tools.h"
#include "monitor/fot_file.h"
#include "monitor/line_tools_face.h"
#include "platform/ui/memo_lines.h"

platform::LazyWindow<TSourceGen> SourceGen;

using platform::ui::named;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

}  // namespace

TSourceGen::TSourceGen(QWidget* parent)
    : platform::Form("SourceGen", QString::fromUtf8(kCaption), parent), fot_(std::make_unique<TFotFile>()) {
    setupUi();
    connectHandlers();
}

TSourceGen::~TSourceGen() {
    if (!builds) return;
    // The window goes with the program, and what the program started ends with it: a build left
    // running would write on into a copy that a later run prepares, builds or collects. A build
    // ended here is not seen to end well, so its copy keeps the mark of an unfinished build.
    for (const std::string& vn : builds->endSince(0)) log("VNum = " + vn + "; сборка остановлена");
    // Only a build that could not be ended goes on without the program.
    for (const std::string& vn : builds->leftRunning())
        log("VNum = " + vn + "; сборка не закончена к закрытию программы");
}

void TSourceGen::setupUi() {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* top = new QHBoxLayout(this);
    auto* left = new QGridLayout;
    top->addLayout(left, 3);
    int row = 0;
    const auto label = [](const char* text) { return new QLabel(u8(text)); };
    const auto dirRow = [&](platform::DirectoryEdit*& e, const char* name, const char* caption) {
        e = named(new platform::DirectoryEdit, name);
        left->addWidget(label(caption), row, 0);
        left->addWidget(e, row++, 1, 1, 3);
    };
    const auto box = [](QCheckBox*& b, const char* name, const char* caption) {
        b = named(new QCheckBox(u8(caption)), name);
        return b;
    };
    const auto combo = [](QComboBox*& c, const char* name) {
        c = named(new QComboBox, name);
        return c;
    };
    const auto button = [](QPushButton*& b, const char* name, const char* caption) {
        b = named(new QPushButton(u8(caption)), name);
        return b;
    };
    dirRow(dirsource, "dirsource", "Исходники:");
    left->addWidget(label("Версия"), row, 0);
    left->addWidget(combo(cbsrc, "cbsrc"), row, 1);
    left->addWidget(label("Hardware (fZag)"), row, 2);
    left->addWidget(combo(cbfz, "cbfz"), row++, 3);
    dirRow(dirsource2, "dirsource2", "VDSP");
    left->addWidget(box(cbin, "cbin", "Взять init из VDSP"), row, 1);
    left->addWidget(box(cbout, "cbout", "Положить init в VDSP"), row++, 2, 1, 2);
    dirRow(dirwork, "dirwork", "Датчики:");
    dirRow(dirrab, "dirrab", "Rabvers:");
    left->addWidget(label("Модель:"), row, 0);
    left->addWidget(combo(cbDT, "cbDT"), row, 1);
    left->addWidget(label("В init писать:"), row, 2);
    left->addWidget(combo(cbdt2, "cbdt2"), row++, 3);
    left->addWidget(label("VNum:"), row, 0);
    left->addWidget(combo(cbVn, "cbVn"), row, 1);
    left->addWidget(box(cbDTPath, "cbDTPath", "Принятые"), row, 2);
    left->addWidget(box(cbdirtmp, "cbdirtmp", "..\\tmp\\"), row++, 3);
    left->addWidget(label("Znum0:"), row, 0);
    edzn0 = named(new QLineEdit, "edzn0");
    edzn0->setToolTip(u8("Znum.txt приоритетнее чем Znum0"));
    left->addWidget(edzn0, row, 1);
    box(cbNoFF, "cbNoFF", "NoFF")->setToolTip(u8("Пропускать ZNum кратные 0xFF"));
    left->addWidget(cbNoFF, row, 2);
    box(cbznt, "cbznt", "Использовать ZNum.txt")->setToolTip(u8("ZNUM.TXT приоритетнее чем ZNum0"));
    left->addWidget(cbznt, row++, 3);
    left->addWidget(box(cbvnzn, "cbvnzn", "ZNum=VNum"), row, 1);
    left->addWidget(label("Шаблон:"), row, 2);
    left->addWidget(combo(cbpatern, "cbpatern"), row++, 3);
    for (const auto& p : srcgen::kPresets) cbpatern->addItem(u8(p.name));
    cbpatern->setCurrentIndex(-1);

    auto* steps = new QGridLayout;
    int s = 0;
    steps->addWidget(button(btPrepOne, "btPrepOne", "SRC > VDSP"), s, 0);
    steps->addWidget(button(btCpySrc, "btCpySrc", "Copy VDSP"), s++, 1);
    steps->addWidget(button(btDoSrc, "btDoSrc", "Создать INIT.CPP"), s, 0);
    auto* srcBoxes = new QHBoxLayout;
    for (QCheckBox* b : {box(cballi, "cballi", "ВСЕ"), box(cbfot, "cbfot", "FOT"), box(cbf3d, "cbf3d", "3dF"),
                         box(cbpyxch, "cbpyxch", "PyxCH")})
        srcBoxes->addWidget(b);
    steps->addLayout(srcBoxes, s++, 1);
    steps->addWidget(button(btcompile, "btcompile", "Компилировать"), s, 0);
    steps->addWidget(box(cballc, "cballc", "ВСЕ"), s++, 1);
    steps->addWidget(button(btgetbin, "btgetbin", "VDSP\\bin,ldr,cpp -> CMP"), s, 0);
    auto* getBoxes = new QHBoxLayout;
    getBoxes->addWidget(box(cballvnum, "cballvnum", "ВСЕ"));
    getBoxes->addWidget(box(cbrv, "cbrv", "Rabvers"));
    steps->addLayout(getBoxes, s++, 1);
    steps->addWidget(button(btrvs, "btrvs", "CMP -> RabVers + LDR"), s, 0);
    auto* release = new QHBoxLayout;
    edzak = named(new QLineEdit(u8("Заказчик")), "edzak");
    edinvoice = named(new QLineEdit(u8("Счёт")), "edinvoice");
    release->addWidget(edzak);
    release->addWidget(edinvoice);
    steps->addLayout(release, s++, 1);
    steps->addWidget(button(btdoall, "btdoall", "DO ALL"), s++, 0, 1, 2);
    left->addLayout(steps, row++, 0, 1, 4);
    btDoSrc->setEnabled(false);

    mlog = named(new TMemo, "mlog");
    left->addWidget(mlog, row++, 0, 1, 4);

    auto* group = named(new QGroupBox(u8("Настройки:")), "gbSettings");
    auto* g = new QGridLayout(group);
    int gr = 0;
    cbuse = combo(cbuse, "cbuse");
    for (const char* t : {"Жидкость", "Сыпучий", "Мешалка"}) cbuse->addItem(u8(t));
    g->addWidget(label("Применение:"), gr, 0);
    g->addWidget(cbuse, gr, 1);
    g->addWidget(box(cbUuse, "cbUuse", ""), gr++, 2);
    g->addWidget(box(cbonemode, "cbonemode", "Один режим"), gr++, 0, 1, 3);
    const auto edit = [&](QLineEdit*& e, const char* name, const char* caption, QCheckBox* beside = nullptr) {
        e = named(new QLineEdit, name);
        g->addWidget(label(caption), gr, 0);
        g->addWidget(e, gr, 1);
        if (beside) g->addWidget(beside, gr, 2);
        ++gr;
    };
    edit(edreg, "edreg", "REG");
    edit(edzn, "edzn", "ZNum", box(cbzn, "cbzn", ""));
    edit(edh0, "edh0", "Height");
    edit(ednm, "ednm", "NMax");
    edit(edlm, "edlm", "LMin");
    edit(ednsp, "ednsp", "NSP", box(cbnsp, "cbnsp", ""));
    edit(edn0, "edn0", "N0");
    edit(ed4ma, "ed4ma", "Cur 4ma");
    edit(ed20ma, "ed20ma", "Cur 20ma");
    edit(edld, "edld", "LevelDac");
    edit(edx0, "edx0", "x0");
    edit(edy0, "edy0", "y0");
    edit(edc4, "edc4", "cur4");
    edit(edc18, "edc18", "cur18");
    edit(edzl0, "edzl0", "zl0");
    edit(edsse, "edsse", "dSSE");
    cbMydef = combo(cbMydef, "cbMydef");
    for (const char* t : {"CONF_CH", "CONF_OUR_LAB", "CONF_OUR_WORK"}) cbMydef->addItem(u8(t));
    g->addWidget(cbMydef, gr++, 0, 1, 3);
    auto* flags = new QGridLayout;
    int f = 0;
    for (QCheckBox* b :
         {box(cb3g, "cb3g", "+GHz"), box(cbind, "cbind", "Indicator"), box(cbrtc, "cbrtc", "RTC"),
          box(cbkr3, "cbkr3", "KR3"), box(cbkr31, "cbkr31", "KR3_1"), box(cbprlz, "cbprlz", "Prolaz"),
          box(cbother, "cbother", "Прочее"), box(cbvnm, "cbvnm", "VNum"), box(cbIgnore, "cbIgnore", "Ignore"),
          box(cbzpl, "cbzpl", "ZPil"), box(cbwfz, "cbwfz", "fZag")}) {
        flags->addWidget(b, f / 2, f % 2);
        ++f;
    }
    g->addLayout(flags, gr++, 0, 1, 3);
    top->addWidget(group, 1);

    for (QCheckBox* b : {cbzn, cbkr3, cbkr31, cbprlz, cbother, cbUuse, cbvnm, cbwfz, cbind, cbznt, cbNoFF})
        b->setChecked(true);
    edsse->setText("0");
    cbuse->setCurrentIndex(0);
    toutcmp.setInterval(60000);
    // A timer's own interval: left at 0 it would fire on every pass of the event loop and keep a
    // core busy for as long as the window shows.
    tBringToFront.setInterval(kBringToFrontMs);
}

void TSourceGen::SetTextSilent(QLineEdit* edit, const QString& text) {
    const QSignalBlocker quiet(edit);
    edit->setText(text);
}

void TSourceGen::log(const std::string& line) {
    if (!oplog) {
        mlog->Add(line);
        return;
    }
    if (oplog->str2 == mlog) {
        oplog->Add(line);
        return;
    }
    // The window is not bound to the log (closed, or another window's memo is): what it logs,
    // a build's end above all, still reaches the log's file and the main window, and this
    // window's memo, but not the other window's.
    LogView* other = oplog->str2;
    oplog->freelines2();
    oplog->Add(line);
    oplog->setlines2(other);
    mlog->Add(line);
}

bool TSourceGen::godMode() const {
    return lmamonitor::godMode();
}

void TSourceGen::showEvent(QShowEvent* e) {
    platform::Form::showEvent(e);
    FormShow();
}

void TSourceGen::closeEvent(QCloseEvent* e) {
    // Shown again, the window would rebuild its lists under a running DO ALL.
    if (fl_doallprocess) {
        e->ignore();
        return;
    }
    FormClose();
    platform::Form::closeEvent(e);
}

void TSourceGen::reject() {
    // Esc hides a dialog without a close event: held the same way during DO ALL.
    if (fl_doallprocess) return;
    platform::Form::reject();
}

void TSourceGen::FormShow() {
    // Reading snapshots and generating re-point the register map; the connected sensor's map
    // comes back when the window closes.
    regmapGuard_.emplace();
    fl_doallprocess = false;
    tBringToFront.start();
    zn0 = 0;
    cbfz->setCurrentIndex(-1);
    SetTextSilent(edzn0, "");
    cbVn->clear();
    cbIgnore->setChecked(false);
    SetControls(this);
    mlog->clear();
    if (oplog) oplog->setlines2(mlog);
    FillDTList();
    LoadPar();
    initvar();
    edsse->setText("0");
    GetNmax1file();
    cbdt2->clear();
    for (int i = 0; i < cbDT->count(); ++i) cbdt2->addItem(cbDT->itemText(i));
    cbdt2->setCurrentIndex(cbDT->currentIndex());
}

void TSourceGen::FormClose() {
    tBringToFront.stop();
    if (oplog && oplog->str2 == mlog) oplog->freelines2();
    regmapGuard_.reset();
}
