/*
 * Builds the viewer's options dialog and loads the quality-estimate line sets. The constructor
 * creates the controls and lays them out in four groups beside the file filter. It fills the gain
 * and reduction factor fields with defaults and gives the same defaults to the open snapshot file
 * and, once it is made, to the view. Factors confirmed earlier with OK are held in reduce,
 * kredmul, kredmulAverage and kusil. showConfirmedFactors puts them back in their fields, and
 * applyConfirmedFactors also gives them to the file and the view. GetProlazLn clears the view's
 * line sets, applies the confirmed factors again and reads configs/prlzln.txt into named sets with
 * their factors and points, filling the line list.
 */
#include "monitor/fmv_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "link/devtypes.h"
#include "link/globals.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/delphi.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"

// Starts null; the dialog is reached through this pointer once one has been created and stored
// there.
TFMVOptions* FMVOptions = nullptr;

using platform::ui::named;

TFMVOptions::TFMVOptions(QWidget* parent)
    : platform::Form("FMVOptions", QString::fromUtf8("Настройки"), parent) {
    cbThickLn = named(new QCheckBox(QString::fromUtf8("Толстый график <E>"), this), "cbThickLn");
    RBAll = named(new QRadioButton(QString::fromUtf8("Максимум"), this), "RBAll");
    RB72 = named(new QRadioButton(QString::fromUtf8("72   (10 метров)"), this), "RB72");
    RB144 = named(new QRadioButton(QString::fromUtf8("144 (20 метров)"), this), "RB144");
    RB216 = named(new QRadioButton(QString::fromUtf8("216 (30 метров)"), this), "RB216");
    // The 144 scale is checked first among the four scale buttons.
    RB144->setChecked(true);
    CBN0NMax = named(new QCheckBox(QString::fromUtf8("Зона нечувствительности"), this), "CBN0NMax");
    CBN0NMax->setChecked(true);
    CBASizeToN0Nmax =
        named(new QCheckBox(QString::fromUtf8("Привязка окна автомасштабирования"), this), "CBASizeToN0Nmax");
    cbp = named(new QCheckBox(QString::fromUtf8("В датчике"), this), "cbp");
    cbp->setChecked(true);
    cbShowProlaz = named(new QCheckBox(QString::fromUtf8("в ближней зоне"), this), "cbShowProlaz");
    cbShowProlaz->setChecked(true);
    cbShowAmpKr = named(new QCheckBox(QString::fromUtf8("в дальней зоне"), this), "cbShowAmpKr");
    cbShowAmpKr->setChecked(true);
    cbsound = named(new QCheckBox(QString::fromUtf8("Звуки"), this), "cbsound");
    cbLevel = named(new QCheckBox(QString::fromUtf8("Выводить уровень"), this), "cbLevel");
    cbLevel->setToolTip(QString::fromUtf8("уровень рассчитывается из высоты установки"));
    cbDopPar = named(new QCheckBox(QString::fromUtf8("Доп.параметры"), this), "cbDopPar");
    CBColor = named(new QCheckBox(QString::fromUtf8("Смена цветов"), this), "CBColor");
    cbssp = named(new QCheckBox(QString::fromUtf8("Усреднённый спектр"), this), "cbssp");
    EdNumUsr = named(new QLineEdit(QStringLiteral("1"), this), "EdNumUsr");
    edNumW = named(new QLineEdit(QStringLiteral("10"), this), "edNumW");
    cbPrlzLn = named(new QComboBox(this), "cbPrlzLn");
    cbPrlzLn->addItem(QStringLiteral(" "));
    lbPrlzLn = new QLabel(QString::fromUtf8("Линия оценки качства:"), this);
    edkusil = named(new QLineEdit(this), "edkusil");
    edkmulred = named(new QLineEdit(this), "edkmulred");
    edkredmulas = named(new QLineEdit(this), "edkredmulas");
    edkReduce = named(new QLineEdit(this), "edkReduce");
    Button2 = named(new QPushButton(QString::fromUtf8("Схема по умолчанию"), this), "Button2");
    // All controls must exist before layOut, because it places them by their pointers.
    createFilterControls();
    createOptionControls();
    layOut();
    // The form's own defaults; the settings file may replace them later.
    edkusil->setText(QString::number(static_cast<int>(kDefaultGain)));
    edkReduce->setText(QStringLiteral("100"));
    // The default is written with dec_sep, so the field reads "3,2" when the program's mark is a
    // comma, matching how the factors are read back.
    edkmulred->setText(QStringLiteral("3") + QChar(dec_sep) + QStringLiteral("2"));
    edkredmulas->setText(QStringLiteral("8"));
    bindRules();
    // Reaching the view here would make a monitor that is made when first used.
    fotwiev.whenMade([](TFotWiev& v) { v.kusil2 = kDefaultGain; });
    // The file gets the same factors the fields show: 100, 3.2 and 8.
    if (fot_file != nullptr) {
        fot_file->kred = 100.0f;
        fot_file->kredmul = 3.2f;
        fot_file->kredmulAverage = 8.0f;
    }
}

void TFMVOptions::createFilterControls() {
    EdMB = named(new QLineEdit(this), "EdMB");
    EdZN = named(new QLineEdit(this), "EdZN");
    edF0 = named(new QLineEdit(this), "edF0");
    edComment = named(new QLineEdit(this), "edComment");
    CBSp = named(new QCheckBox(QString::fromUtf8("Расширенный спектр"), this), "CBSp");
    CBSig = named(new QCheckBox(QString::fromUtf8("Сигнал"), this), "CBSig");
    CBSled = named(new QCheckBox(QString::fromUtf8("Слежение"), this), "CBSled");
    CBSp8 = named(new QCheckBox(QString::fromUtf8("Спектр"), this), "CBSp8");
    cbAutoPrLn = named(new QCheckBox(QString::fromUtf8("Авто по Usil"), this), "cbAutoPrLn");
    cbp2 = named(new QCheckBox(QString::fromUtf8("Рассчётная"), this), "cbp2");
    // All five of these start checked.
    for (QCheckBox* b : {CBSp, CBSig, CBSled, CBSp8, cbAutoPrLn}) b->setChecked(true);
}

namespace {

// Numbers of a few digits: narrow fields keep the dialog within a small screen.
constexpr int kNumberFieldWidth = 64;

QLabel* caption(const char* text, QWidget* parent) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setWordWrap(true);
    return l;
}

}  // namespace

void TFMVOptions::layOut() {
    for (QLineEdit* e : {EdNumUsr, edNumW,  edkusil,       edkmulred,  edkredmulas, edkReduce, edkAmpLen,
                         edmaxenv, edspcmp, EdAS,          edRegPrior, edTgur,      EdTFot,    ednd,
                         edr0,     ednr,    edtBaseHeight, EdMB,       EdZN,        edF0})
        e->setMaximumWidth(kNumberFieldWidth);

    // The scale and colours of the drawing.
    auto* view = new QGroupBox(this);
    auto* viewGrid = new QGridLayout(view);
    int row = 0;
    // The four scale buttons fill rows 0 to 3 of the first column, the five drawing switches fill
    // rows 0 to 4 of the second, and the colour, sound and extra-parameter switches follow below.
    for (QWidget* w : std::initializer_list<QWidget*>{RB72, RB144, RB216, RBAll})
        viewGrid->addWidget(w, row++, 0);
    row = 0;
    for (QWidget* w :
         std::initializer_list<QWidget*>{CBN0NMax, CBASizeToN0Nmax, cbThickLn, cbLevel, cbCurlnxp})
        viewGrid->addWidget(w, row++, 1);
    viewGrid->addWidget(CBColor, 4, 0);
    viewGrid->addWidget(cbGColor, 5, 0);
    viewGrid->addWidget(cbsound, 5, 1);
    viewGrid->addWidget(cbDopPar, 6, 1);

    // The minimum-amplitude lines and the quality-estimate line set with its factors.
    auto* lines = new QGroupBox(this);
    auto* linesGrid = new QGridLayout(lines);
    linesGrid->addWidget(cbp, 0, 0);
    linesGrid->addWidget(cbShowProlaz, 0, 1);
    linesGrid->addWidget(cbShowAmpKr, 0, 2);
    linesGrid->addWidget(cbp2, 1, 0);
    linesGrid->addWidget(lbCtrlX, 1, 1);
    linesGrid->addWidget(cbAutoPrLn, 1, 2);
    linesGrid->addWidget(lbPrlzLn, 2, 0);
    linesGrid->addWidget(cbPrlzLn, 2, 1);
    linesGrid->addWidget(Button2, 2, 2);
    auto* factors = new QGridLayout;
    // The header spans columns 3 and 4 and stands over the unaveraged and averaged reduction
    // fields.
    factors->addWidget(caption("Неуср.    Уср.", lines), 0, 3, 1, 2);
    factors->addWidget(caption("Ослабление сигнала:", lines), 1, 0);
    factors->addWidget(edkReduce, 1, 1);
    factors->addWidget(new QLabel(QStringLiteral("x"), lines), 1, 2);
    factors->addWidget(edkmulred, 1, 3);
    factors->addWidget(edkredmulas, 1, 4);
    factors->addWidget(caption("KUsil:", lines), 2, 0);
    factors->addWidget(edkusil, 2, 1);
    factors->setColumnStretch(5, 1);
    linesGrid->addLayout(factors, 3, 0, 1, 3);

    // How the spectrum is shaped before it is drawn.
    auto* spectrum = new QGroupBox(this);
    auto* spectrumForm = new QFormLayout(spectrum);
    spectrumForm->addRow(caption("Увеличение амплитуды пропорционально дальности при n=... k=1", spectrum),
                         edkAmpLen);
    spectrumForm->addRow(caption("Огибающая спектра до коэффициента:", spectrum), edmaxenv);
    spectrumForm->addRow(caption("Слияние спектральных коэффициентов:", spectrum), edspcmp);
    spectrumForm->addRow(caption("% коэффициентов для усреднения:", spectrum), EdAS);

    // The register monitor, the periodic journal and snapshots, the base height.
    auto* timers = new QGroupBox(this);
    auto* timersGrid = new QGridLayout(timers);
    row = 0;
    // Each call adds a label, a field and an optional unit on the shared row, then moves row on by
    // one, so the order of calls sets the order on screen.
    auto numberRow = [&](QWidget* label, QWidget* field, const char* unit = nullptr) {
        timersGrid->addWidget(label, row, 0);
        timersGrid->addWidget(field, row, 1);
        if (unit != nullptr) timersGrid->addWidget(new QLabel(QString::fromUtf8(unit), timers), row, 2);
        ++row;
    };
    numberRow(caption("Приоритет мониторинга регистра:", timers), edRegPrior);
    numberRow(caption("Кол-во выборок для усреднения:", timers), EdNumUsr);
    numberRow(caption("Попыток записи:", timers), edNumW);
    numberRow(cbgur, edTgur, "с");
    numberRow(cbfot, EdTFot, "с");
    auto* journalRegs = new QHBoxLayout;
    // The three journal register fields share one row and are pushed left by the stretch.
    for (auto [text, field] : {std::pair{"ND", ednd}, std::pair{"R0", edr0}, std::pair{"Nreg", ednr}}) {
        journalRegs->addWidget(new QLabel(QString::fromUtf8(text), timers));
        journalRegs->addWidget(field);
    }
    journalRegs->addStretch(1);
    timersGrid->addLayout(journalRegs, row++, 0, 1, 3);
    numberRow(caption("Введите базовую высоту", timers), edtBaseHeight);
    timersGrid->addWidget(chbDeviceBaseHeight, row++, 0, 1, 3);
    timersGrid->setColumnStretch(0, 1);

    // The viewer's file filter.
    GroupBox1 =
        new QGroupBox(QString::fromUtf8("Показывать файлы удовлетворяющие следующим условиям:"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* filter = new QVBoxLayout(GroupBox1);
    auto* filterForm = new QFormLayout;
    filterForm->addRow(QString::fromUtf8("ModBus № датчика:"), EdMB);
    filterForm->addRow(QString::fromUtf8("Заводской № датчика:"), EdZN);
    filterForm->addRow(QString::fromUtf8("F0:"), edF0);
    filterForm->addRow(QString::fromUtf8("Комментарий:"), edComment);
    filter->addLayout(filterForm);
    auto* kinds = new QGridLayout;
    kinds->addWidget(CBSp, 0, 0);
    kinds->addWidget(CBSig, 0, 1);
    kinds->addWidget(CBSled, 1, 0);
    kinds->addWidget(CBSp8, 1, 1);
    kinds->addWidget(cbssp, 2, 0, 1, 2);
    filter->addLayout(kinds);
    filter->addWidget(RxSpeedButton1);
    filter->addStretch(1);

    auto* grid = new QGridLayout(this);
    grid->addWidget(view, 0, 0);
    grid->addWidget(lines, 1, 0);
    grid->addWidget(spectrum, 2, 0);
    grid->addWidget(timers, 0, 1);
    // The filter group spans rows 1 and 2 of the right column, level with the lines and spectrum
    // groups on the left.
    grid->addWidget(GroupBox1, 1, 1, 2, 1);
    // The empty row 3 takes any extra height, so the groups keep their size and the OK row stays
    // at the bottom.
    grid->setRowStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    grid->addLayout(buttons, 4, 0, 1, 2);
}

namespace {

// Sets and points the file may fill; a value line beyond them ends the reading.
constexpr int kFileSets = 20;
// A point line past set 20 or point 100 stops the whole file, not just that set.
constexpr int kFilePoints = 100;

// The text after the keyword when the line holds it.
bool keywordValue(const std::string& line, const char* key, std::string& value) {
    // The key may appear anywhere in the line; "  name=Road" yields "Road", and only the first
    // match counts.
    const auto at = line.find(key);
    if (at == std::string::npos) return false;
    value = line.substr(at + std::char_traits<char>::length(key));
    return true;
}

// The text is trimmed and parsed with dec_sep; empty or non-numeric text gives def.
double numberOr(const std::string& text, double def) {
    double v = 0.0;
    return platform::TryStrToFloat(platform::Trim(text), v, dec_sep) ? v : def;
}

}  // namespace

namespace {

// A confirmed factor as its field shows it: one decimal in the program's decimal mark (the field
// and OK read only that mark), or the shortest text that keeps the value where one decimal would
// change it (1.25 stays 1.25: showing a window changes no value).
QString factorText(float v, const char* format) {
    // The value is formatted with '.' and parsed back from its first non-space character. When
    // that changes the value, the shortest fixed text is used instead. 3.2 under "%3.1f" reads
    // back exactly, while 1.25 becomes "1.2", reads back different, and is shown as "1.25".
    std::string text = platform::FormatV(format, {static_cast<double>(v)}, '.');
    const std::size_t digits = text.find_first_not_of(' ');
    float back = 0;
    std::from_chars(text.data() + digits, text.data() + text.size(), back);
    if (back != v) {
        char buf[64];
        const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
        text.assign(buf, end);
    }
    // The mark is swapped only after the check, because from_chars reads '.' alone.
    std::replace(text.begin(), text.end(), '.', dec_sep);
    return QString::fromStdString(text);
}

}  // namespace

void TFMVOptions::showConfirmedFactors() {
    const struct {
        float value;
        QLineEdit* field;
        const char* format;
    } factors[] = {{reduce, edkReduce, "%4.1f"},
                   {kredmul, edkmulred, "%3.1f"},
                   {kredmulAverage, edkredmulas, "%3.1f"},
                   {kusil, edkusil, "%3.1f"}};
    for (const auto& f : factors)
        if (f.value > 0) f.field->setText(factorText(f.value, f.format));
}

void TFMVOptions::applyConfirmedFactors() {
    showConfirmedFactors();
    if (fot_file != nullptr) {
        // Only positive factors replace the file's values, so an unconfirmed factor keeps whatever
        // the file had.
        if (reduce > 0) fot_file->kred = reduce;
        if (kredmul > 0) fot_file->kredmul = kredmul;
        if (kredmulAverage > 0) fot_file->kredmulAverage = kredmulAverage;
    }
    // A view not made yet takes the gain when the monitor shows, which applies the factors again.
    if (TFotWiev* view = fotwiev.built(); view != nullptr && kusil > 0) view->kusil2 = kusil;
}

void TFMVOptions::GetProlazLn() {
    TFotWiev* view = fotwiev;
    if (view == nullptr) return;
    // Each set's three factors are reset before the file is read; a set without kred, krm or krmas
    // lines keeps these reset values.
    for (auto& k : view->prolazLnK) k = TFotWiev::LineK{};
    // Factors confirmed with OK before win over what a line set put into the fields.
    applyConfirmedFactors();
    // Points not given by the file stay 0 in every set.
    for (auto& set : view->prolazLines) set.fill(0.0f);
    cbPrlzLn->clear();
    cbPrlzLn->addItem(QStringLiteral(" "));

    std::vector<std::string> lines;
    if (platform::readTextLines(exesubdir("configs") + "/prlzln.txt", lines)) {
        // Each line's other mark becomes dec_sep, so the file may use either "1.5" or "1,5".
        const char other = dec_sep == '.' ? ',' : '.';
        int set = -1;
        int pt = -1;
        for (std::string line : lines) {
            std::replace(line.begin(), line.end(), other, dec_sep);
            std::string v;
            if (keywordValue(line, "name=", v)) {
                // An empty name, or one past kSchemes, opens no set, so the lines after it still
                // go to the previous set.
                if (v.empty() || set + 1 >= TFotWiev::kSchemes) continue;
                ++set;
                pt = -1;
                cbPrlzLn->addItem(QString::fromStdString(v));
                // A new set starts with reduction on; a later flag= line turns it on only when its
                // value starts with '0'.
                view->fl_useReduce[set] = true;
                continue;
            }
            // Only one keyword is taken per line, in the order flag, kred, krm, krmas.
            const bool flag = keywordValue(line, "flag=", v);
            const bool kred = !flag && keywordValue(line, "kred=", v);
            const bool krm = !flag && !kred && keywordValue(line, "krm=", v);
            const bool krmas = !flag && !kred && !krm && keywordValue(line, "krmas=", v);
            if (flag || kred || krm || krmas) {
                // Factor lines before the first name are skipped. A factor line resets the point
                // count, so points after it fill the set from index 0 again.
                if (set < 0) continue;
                pt = -1;
                if (flag) view->fl_useReduce[set] = !v.empty() && v[0] == '0';
                if (kred) view->prolazLnK[set].x = static_cast<float>(numberOr(v, 1.0));
                if (krm) view->prolazLnK[set].y = static_cast<float>(numberOr(v, 1.0));
                if (krmas) view->prolazLnK[set].z = static_cast<float>(numberOr(v, 1.0));
                continue;
            }
            // Any other line is a point, and text that does not parse counts as 0. A point line
            // before any name ends the reading.
            ++pt;
            if (set < 0 || set >= kFileSets || pt >= kFilePoints) break;
            view->prolazLines[set][pt] = static_cast<float>(numberOr(line, 0.0));
        }
    }
    // PrlzSch is PrlzSchInd less one and never below -1: 0 gives -1 and 3 gives 2.
    view->PrlzSch = std::max(PrlzSchInd - 1, -1);
}
