#include "monitor/fmv_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <string>
#include <vector>

#include "link/devtypes.h"
#include "link/globals.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/delphi.h"
#include "platform/textfile.h"

#include "platform/ui/field_events.h"

TFMVOptions* FMVOptions = nullptr;

using platform::ui::named;

TFMVOptions::TFMVOptions(QWidget* parent)
    : platform::Form("FMVOptions", QString::fromUtf8("Настройки"), parent) {
    auto* form = new QFormLayout(this);
    cbThickLn = named(new QCheckBox(QStringLiteral("ThickLn"), this), "cbThickLn");
    RBAll = named(new QRadioButton(QString::fromUtf8("Максимум"), this), "RBAll");
    RB72 = named(new QRadioButton(QString::fromUtf8("72   (10 метров)"), this), "RB72");
    RB144 = named(new QRadioButton(QString::fromUtf8("144 (20 метров)"), this), "RB144");
    RB216 = named(new QRadioButton(QString::fromUtf8("216 (30 метров)"), this), "RB216");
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
    for (QWidget* w : std::initializer_list<QWidget*>{cbThickLn, RB72, RB144, RB216, RBAll, CBN0NMax,
                                                      CBASizeToN0Nmax, cbp, cbShowProlaz, cbShowAmpKr,
                                                      cbsound, cbLevel, cbDopPar, CBColor, cbssp})
        form->addRow(w);
    EdNumUsr = named(new QLineEdit(QStringLiteral("1"), this), "EdNumUsr");
    form->addRow(QString::fromUtf8("Кол-во выборок для усреднения:"), EdNumUsr);
    edNumW = named(new QLineEdit(QStringLiteral("10"), this), "edNumW");
    cbPrlzLn = named(new QComboBox(this), "cbPrlzLn");
    cbPrlzLn->addItem(QStringLiteral(" "));
    edkusil = named(new QLineEdit(this), "edkusil");
    edkmulred = named(new QLineEdit(this), "edkmulred");
    edkredmulas = named(new QLineEdit(this), "edkredmulas");
    edkReduce = named(new QLineEdit(this), "edkReduce");
    form->addRow(QString::fromUtf8("Попыток записи:"), edNumW);
    form->addRow(QString::fromUtf8("Линия оценки качства:"), cbPrlzLn);
    form->addRow(QStringLiteral("kusil"), edkusil);
    form->addRow(QStringLiteral("kmulred"), edkmulred);
    form->addRow(QStringLiteral("kredmulas"), edkredmulas);
    form->addRow(QStringLiteral("kReduce"), edkReduce);
    Button2 = named(new QPushButton(QString::fromUtf8("Схема по умолчанию"), this), "Button2");
    form->addRow(Button2);
    lbPrlzLn = qobject_cast<QLabel*>(form->labelForField(cbPrlzLn));
    createFilterControls(form);
    createOptionControls(form);
    // The form's own defaults; the settings file may replace them later.
    edkusil->setText(QStringLiteral("4"));
    edkReduce->setText(QStringLiteral("100"));
    edkmulred->setText(QString(QStringLiteral("3%1" "2")).arg(QChar(dec_sep)));
    edkredmulas->setText(QStringLiteral("8"));
    bindRules();
    if (fotwiev != nullptr) {
        bool ok = false;
        const int k = edkusil->text().toInt(&ok);
        fotwiev->kusil2 = ok ? static_cast<float>(k) : 1.0f;
    }
    if (fot_file != nullptr) {
        fot_file->kred = 100.0f;
        fot_file->kredmul = 3.2f;
        fot_file->kredmulAverage = 8.0f;
    }
}

void TFMVOptions::createFilterControls(QFormLayout* form) {
    EdMB = named(new QLineEdit(this), "EdMB");
    EdZN = named(new QLineEdit(this), "EdZN");
    edF0 = named(new QLineEdit(this), "edF0");
    edComment = named(new QLineEdit(this), "edComment");
    form->addRow(QString::fromUtf8("ModBus № датчика:"), EdMB);
    form->addRow(QString::fromUtf8("Заводской № датчика:"), EdZN);
    form->addRow(QStringLiteral("F0:"), edF0);
    form->addRow(QString::fromUtf8("Комментарий:"), edComment);
    CBSp = named(new QCheckBox(QString::fromUtf8("Расширенный спектр"), this), "CBSp");
    CBSig = named(new QCheckBox(QString::fromUtf8("Сигнал"), this), "CBSig");
    CBSled = named(new QCheckBox(QString::fromUtf8("Слежение"), this), "CBSled");
    CBSp8 = named(new QCheckBox(QString::fromUtf8("Спектр"), this), "CBSp8");
    cbAutoPrLn = named(new QCheckBox(QString::fromUtf8("Авто по Usil"), this), "cbAutoPrLn");
    cbp2 = named(new QCheckBox(QString::fromUtf8("Рассчётная"), this), "cbp2");
    for (QCheckBox* b : {CBSp, CBSig, CBSled, CBSp8, cbAutoPrLn}) b->setChecked(true);
    for (QCheckBox* b : {CBSp, CBSig, CBSled, CBSp8, cbAutoPrLn, cbp2}) form->addRow(b);
}

namespace {

// Sets and points the file may fill; a value line beyond them ends the reading.
constexpr int kFileSets = 20;
constexpr int kFilePoints = 100;

// The text after the keyword when the line holds it.
bool keywordValue(const std::string& line, const char* key, std::string& value) {
    const auto at = line.find(key);
    if (at == std::string::npos) return false;
    value = line.substr(at + std::char_traits<char>::length(key));
    return true;
}

double numberOr(const std::string& text, double def) {
    double v = 0.0;
    return platform::TryStrToFloat(platform::Trim(text), v, dec_sep) ? v : def;
}

}  // namespace

void TFMVOptions::GetProlazLn() {
    TFotWiev* view = fotwiev;
    if (view == nullptr) return;
    for (auto& k : view->prolazLnK) k = TFotWiev::LineK{};
    // Factors confirmed with OK before win over what a line set put into the fields.
    if (reduce > 0) {
        edkReduce->setText(QString::fromStdString(platform::Format("%4.1f", reduce)));
        if (fot_file != nullptr) fot_file->kred = reduce;
    }
    if (kredmul > 0) {
        edkmulred->setText(QString::fromStdString(platform::Format("%3.1f", kredmul)));
        if (fot_file != nullptr) fot_file->kredmul = kredmul;
    }
    if (kredmulAverage > 0) {
        edkredmulas->setText(QString::fromStdString(platform::Format("%3.1f", kredmulAverage)));
        if (fot_file != nullptr) fot_file->kredmulAverage = kredmulAverage;
    }
    if (kusil > 0) {
        edkusil->setText(QString::fromStdString(platform::Format("%3.1f", kusil)));
        view->kusil2 = kusil;
    }
    for (auto& set : view->prolazLines) set.fill(0.0f);
    cbPrlzLn->clear();
    cbPrlzLn->addItem(QStringLiteral(" "));

    std::vector<std::string> lines;
    if (platform::readTextLines(exesubdir("configs") + "/prlzln.txt", lines)) {
        const char other = dec_sep == '.' ? ',' : '.';
        int set = -1;
        int pt = -1;
        for (std::string line : lines) {
            std::replace(line.begin(), line.end(), other, dec_sep);
            std::string v;
            if (keywordValue(line, "name=", v)) {
                if (v.empty() || set + 1 >= TFotWiev::kSchemes) continue;
                ++set;
                pt = -1;
                cbPrlzLn->addItem(QString::fromStdString(v));
                view->fl_useReduce[set] = true;
                continue;
            }
            const bool flag = keywordValue(line, "flag=", v);
            const bool kred = !flag && keywordValue(line, "kred=", v);
            const bool krm = !flag && !kred && keywordValue(line, "krm=", v);
            const bool krmas = !flag && !kred && !krm && keywordValue(line, "krmas=", v);
            if (flag || kred || krm || krmas) {
                if (set < 0) continue;
                pt = -1;
                if (flag) view->fl_useReduce[set] = !v.empty() && v[0] == '0';
                if (kred) view->prolazLnK[set].x = static_cast<float>(numberOr(v, 1.0));
                if (krm) view->prolazLnK[set].y = static_cast<float>(numberOr(v, 1.0));
                if (krmas) view->prolazLnK[set].z = static_cast<float>(numberOr(v, 1.0));
                continue;
            }
            ++pt;
            if (set < 0 || set >= kFileSets || pt >= kFilePoints) break;
            view->prolazLines[set][pt] = static_cast<float>(numberOr(line, 0.0));
        }
    }
    view->PrlzSch = std::max(PrlzSchInd - 1, -1);
}
