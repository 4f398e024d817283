// The editor window: its controls, their places and the layouts of its modes.
#include "lmaline/fmprolaz.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>

#include "link/msgtab.h"
#include "platform/ui/qt_platform.h"

using platform::ui::named;

namespace {

// Fixed window width: the groups take kWidth - 8, and the status bar, the wait panel and the zoom
// column are all measured from it.
constexpr int kWidth = 824;
// Pitch of the sample grid's columns, used by col(); it is 2 px wider than kField, so neighbouring
// fields keep a small gap.
constexpr int kColumn = 42;
// Default width of a line edit made by field(); the grid's fields all use it.
constexpr int kField = 40;
// Default control height. RowPlacer centres any shorter control inside a row of this height.
constexpr int kRow = 22;
// Left edge of the zoom buttons: 824 - 34 = 790, so their 28 px width ends at 818, inside the
// window.
constexpr int kZoomLeft = kWidth - 34;
// Height of the status bar, which always sits at the bottom: its top is the window height minus
// this value.
constexpr int kStatusHeight = 20;
constexpr int kGap = 3;  // between the controls of a row
// Column heads stand over their fields, which begin kHeadHeight below them.
constexpr int kHeadHeight = 18;
// Designed size of the channel group. The width is only a minimum and grows with the radio
// buttons. The height sets how far the group is lifted to sit level with a 24 px button: (44 - 24)
// / 2 = 10.
constexpr int kChannelGroupWidth = 140, kChannelGroupHeight = 44;

// Turns a UTF-8 literal into a QString, so the Cyrillic captions keep their characters whatever
// the source encoding setting.
QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// x of grid column i, measured inside its parent: col(0) = 6, col(15) = 636, col(18) = 762. A 40
// px field at col(18) ends at 802, inside a group 816 px wide.
int col(int i) {
    return 6 + i * kColumn;
}

// Sets the widget's geometry and returns the same pointer with its own type, so construction,
// naming and placing fit in one expression.
template <typename W>
W* at(W* w, int x, int y, int width, int height = kRow) {
    w->setGeometry(x, y, width, height);
    return w;
}

// A named line edit of kRow height; the width defaults to kField.
QLineEdit* field(QWidget* parent, const QString& name, int x, int y, int width = kField) {
    return at(named(new QLineEdit(parent), name), x, y, width);
}

// A named label. Its height can be changed, so the column heads use kHeadHeight.
QLabel* label(QWidget* parent, const QString& name, const QString& text, int x, int y, int width,
              int height = kRow) {
    return at(named(new QLabel(text, parent), name), x, y, width, height);
}

// A button's width that shows its whole caption in the window's font: the designed width, or
// more where the font needs it (the caption's advance with the indicator and its spacing, or
// within a push button's frame).
int fitted(const QWidget* w, int width) {
    // Anything that is not a button, or a button without a caption, keeps its designed width.
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    if (b == nullptr || b->text().isEmpty()) return width;
    const QStyle* s = b->style();
    // Pixel width of the caption in the button's own font, plus a 2 px margin.
    const int text = QFontMetrics(b->font()).horizontalAdvance(b->text()) + 2;
    // Push-button case: the style's frame width plus 2 px on each side of the caption.
    int need = text + 2 * (s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b) + 2);
    // Radio buttons and check boxes have no frame. Their need is the indicator, the label spacing
    // and the text, and it replaces the push-button value.
    if (qobject_cast<const QRadioButton*>(b) != nullptr)
        need = s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b) +
               s->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b) + text;
    else if (qobject_cast<const QCheckBox*>(b) != nullptr)
        need = s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
               s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b) + text;
    // A control only grows and never shrinks. A designed width wider than its caption is kept.
    return std::max(width, need);
}

// A named check box of kRow height at the given place.
QCheckBox* check(QWidget* parent, const QString& name, const QString& text, int x, int y, int width) {
    return at(named(new QCheckBox(text, parent), name), x, y, width);
}

// Push buttons are 24 px high, 2 px more than kRow; the service rows pass 24 for the same reason.
QPushButton* button(QWidget* parent, const QString& name, const QString& text, int x, int y, int width) {
    return at(named(new QPushButton(text, parent), name), x, y, width, 24);
}

// A designed row after its controls have grown: each stays where it was designed unless the one
// before it now reaches there, and then it follows that one.
void closeUp(std::initializer_list<QWidget*> row) {
    // Walks the list in the order given, so each control is compared with its predecessor after
    // that one has already moved, and growth spreads along the row.
    const QWidget* before = nullptr;
    for (QWidget* w : row) {
        // Example: the previous control is at x = 8 and is 90 wide, so right() = 97. The least x
        // is then 97 + 1 + 3 = 101, and a control designed at 102 stays put. If the previous one
        // grew to 100, this one moves to 111.
        if (before != nullptr) w->move(std::max(w->x(), before->geometry().right() + 1 + kGap), w->y());
        before = w;
    }
}

}  // namespace

// The order matters: applyLayout looks controls up by object name and restores the geometry
// recorded in designed_, and both exist only once buildControls has run.
Tfmprolaz::Tfmprolaz(QWidget* parent)
    : platform::Form("fmprolaz", u8("Линия минимальной амплитуды"), parent) {
    buildControls();
    wireControls();
    // Applies the layout made from a default-constructed input, so the window opens already
    // arranged by editorLayout.
    applyLayout(lma::editorLayout(lma::LayoutInput{}));
}

// The starting height, 470, is the production height. fitCaptions runs last because it measures
// every button and records each widget's final designed geometry.
void Tfmprolaz::buildControls() {
    setFixedSize(kWidth, 470);
    // The build steps only create and place controls. They do not depend on each other's results,
    // except that fitCaptions needs all of them to exist.
    buildLineGroups();
    buildZoneAndSchemes();
    buildOperations();
    buildAutoControls();
    buildInterferenceControls();
    buildChannelAndTimers();
    fitCaptions();
}

// The column heads and the groups of the line: samples, factors, result and parameters.
void Tfmprolaz::buildLineGroups() {
    // Sixteen column heads Label26..Label41 sit on the window itself at y = 2, 4 px right of their
    // columns. They are created with empty text.
    for (int i = 0; i < 16; ++i)
        lbdist[i] = label(this, QStringLiteral("Label%1").arg(26 + i), QString(), col(i) + 4, 2, kColumn,
                          kHeadHeight);

    gbspec = at(named(new QGroupBox(u8("Отсчёты спектра:"), this), "gbspec"), 4, 20, kWidth - 8, 58);
    // The sixteen sample fields at y = 32 inside gbspec, one per grid column.
    for (int i = 0; i < 16; ++i) edsp[i] = field(gbspec, QStringLiteral("edsp%1").arg(i), col(i), 32);
    // These three heads over the extra columns are shrunk to 80% of the font's point size.
    for (QLabel* l : {label(gbspec, "lbkr3max", u8("<n_kr3"), col(16), 14, kField, kHeadHeight),
                      label(gbspec, "lbkr31max", u8(">n_kr3"), col(17), 14, kField, kHeadHeight),
                      label(gbspec, "lbasr", u8("Asr"), col(18), 14, kField, kHeadHeight)}) {
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.8);
        l->setFont(f);
    }
    // Columns 16 to 18 hold the extra fields to the right of the sixteen samples.
    edkr3max = field(gbspec, "edkr3max", col(16), 32);
    edkr31max = field(gbspec, "edkr31max", col(17), 32);
    edasr = field(gbspec, "edasr", col(18), 32);

    gbkoef = at(named(new QGroupBox(u8("Коэффициенты умножения:"), this), "gbkoef"), 4, 80, kWidth - 8, 58);
    // The object names of the factor heads follow this table and are not consecutive: Label5,
    // Label8, then Label11 to Label24.
    static const int kFactorLabels[16] = {5, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    for (int i = 0; i < 16; ++i) {
        lbbinK[i] = label(gbkoef, QStringLiteral("Label%1").arg(kFactorLabels[i]), QString(), col(i), 14,
                          kField, kHeadHeight);
        // The first factor field is named edk0 and the rest Edk1..Edk15. Any lookup by name has to
        // match this exact case.
        edk[i] = field(gbkoef, i == 0 ? QStringLiteral("edk0") : QStringLiteral("Edk%1").arg(i), col(i), 32);
    }
    label(gbkoef, "lbkkr3", u8("kr3"), col(16), 14, kField, kHeadHeight);
    label(gbkoef, "lbkkr31", u8("kr31"), col(17), 14, kField, kHeadHeight);
    edkkr3 = field(gbkoef, "edkkr3", col(16), 32);
    edkkr31 = field(gbkoef, "edkkr31", col(17), 32);

    // The result group is 80 px high, not 58, so the check box at y = 56 fits below the fields.
    gbresult = at(named(new QGroupBox(u8("Линия минимальной амплитуды, ближняя зона :"), this), "gbresult"),
                  4, 140, kWidth - 8, 80);
    gbresult->setToolTip(
        u8("Ближняя зона: (0..N01), учитывается подробно;\nДальняя зона: (N01..n_kr3); (n_kr3...);"));
    for (int i = 0; i < 16; ++i) {
        // Result heads are Label42..Label57, one over each result field.
        lbbinR[i] = label(gbresult, QStringLiteral("Label%1").arg(42 + i), QString(), col(i), 14, kField,
                          kHeadHeight);
        edres[i] = field(gbresult, QStringLiteral("edres%1").arg(i), col(i), 32);
    }
    label(gbresult, "lbresk3", u8("kr3"), col(16), 14, kField, kHeadHeight);
    label(gbresult, "lbresk31", u8("kr31"), col(17), 14, kField, kHeadHeight);
    edresk3 = field(gbresult, "edresk3", col(16), 32);
    edresk31 = field(gbresult, "edresk31", col(17), 32);
    // At col(16) = 678 and 130 wide, the check box ends at 808, inside the group.
    cbkr3clc = check(gbresult, "cbkr3clc", u8("Рассчёт kr3, kr31"), col(16), 56, 130);

    // The parameters are one hand-placed row at y = 20 with fixed pixel positions rather than grid
    // columns.
    gbparam = at(named(new QGroupBox(u8("Параметры линии минимальной амплитуды:"), this), "gbparam"), 4, 224,
                 kWidth - 8, 50);
    label(gbparam, "lbasp", u8("Asp"), 8, 20, 26);
    edasp0 = field(gbparam, "edasp0", 36, 20, 50);
    label(gbparam, "lbnasp", u8("n2"), 96, 20, 20);
    ednasp = field(gbparam, "ednasp", 118, 20);
    cba1 = check(gbparam, "cba1", u8("k1"), 170, 20, 44);
    cba1->setToolTip(u8("Рассчёт подавления отн. n_kr3 (kr3)"));
    cba2 = check(gbparam, "cba2", u8("k2"), 216, 20, 44);
    cba2->setToolTip(u8("Рассчёт подавления отн. n2 (kr3_1)"));
    label(gbparam, "lbkosl", u8("kOsl"), 270, 20, 30);
    edkosl = field(gbparam, "edkosl", 302, 20);
    CBda = check(gbparam, "CBda", u8("dA"), 354, 20, 44);
    Edkda = field(gbparam, "Edkda", 400, 20);
    cbdec = check(gbparam, "cbdec", u8("Убыв. ряд"), 452, 20, 100);
}

// The near-zone length and the far zone's border, the mode and the calculation schemes.
void Tfmprolaz::buildZoneAndSchemes() {
    // Designed row at y = 280. fitCaptions later closes it up in case the check boxes or labels
    // grew.
    label(this, "lbn01", u8("n01"), 8, 280, 30);
    edn01 = field(this, "edn01", 40, 280);
    edn01->setToolTip(u8("Ширина ближней зоны"));
    cbReReadn01 = check(this, "cbReReadn01", u8("Перечитывать"), 84, 280, 110);
    label(this, "lbnkr", u8("n_kr3"), 196, 280, 40);
    ednkr = field(this, "ednkr", 238, 280);
    ednkr->setToolTip(u8("Начало 2-й части дальней зоны"));
    cbReReadnkr3 = check(this, "cbReReadnkr3", u8("Перечитывать"), 282, 280, 110);
    label(this, "lbkyellow", u8("Запас амплитуды х"), 396, 280, 130);
    edkyellow = field(this, "edkyellow", 528, 280);
    edkyellow->setToolTip(u8("Подъём линии над отсчётами спектра (PgUp или кнопка \"Авто\")"));
    label(this, "lbkdec", u8("kdec"), 572, 280, 30);
    edkdec = field(this, "edkdec", 604, 280);

    // The two radio buttons share rgmode as parent, so Qt keeps them exclusive. rbman starts
    // checked.
    rgmode = at(named(new QGroupBox(u8("Режим работы:"), this), "rgmode"), 560, 312, 220, 40);
    rbman = at(named(new QRadioButton(u8("Производство"), rgmode), "rbman"), 6, 16, 110);
    rbconf = at(named(new QRadioButton(u8("Настройка"), rgmode), "rbconf"), 118, 16, 96);
    rbman->setChecked(true);

    // The scheme combo box is editable, so a new scheme name can be typed into it.
    cbchm = at(named(new QComboBox(this), "cbchm"), 8, 320, 140);
    cbchm->setEditable(true);
    btadd = button(this, "btadd", u8("Сохранить"), 152, 319, 80);
    btadd->setToolTip(u8("Сохранить коэффициенты и параметры подавления"));
    btdel = button(this, "btdel", u8("Удалить"), 236, 319, 70);
    rxsbSavCfg = button(this, "rxsbSavCfg", u8("Уст. схему по умолчанию"), 310, 319, 160);
    // 290 + 66 = 356, the same row as cbsrc, cbcurln and Cbcutsig.
    cbline = at(named(new QComboBox(this), "cbline"), 8, 290 + 66, 150);
    cbsrc = at(named(new QComboBox(this), "cbsrc"), 162, 356, 120);
}

// The operations' buttons.
void Tfmprolaz::buildOperations() {
    // Several buttons share a designed place: btclc/btauto at 8, btgetdata/btreread at 102 and
    // BTSourceToRes/Btundo at 230. The designed form that editorLayout starts from hides btauto,
    // btreread and Btundo.
    btclc = button(this, "btclc", u8("Рассчитать"), 8, 390, 90);
    btclc->setToolTip(u8("Рассчитать результат из отсчётов спектра по схеме"));
    btgetdata = button(this, "btgetdata", u8("Перечитать спектр"), 102, 390, 124);
    btgetdata->setToolTip(u8("Перечитать отсчёты спектра и рассчитать результат по выбранной схеме"));
    btreread = button(this, "btreread", u8("Перечитать"), 102, 390, 124);
    btreread->setToolTip(u8("Прочитать из датчика спектр и линию минимальной амплитуды"));
    BTSourceToRes = button(this, "BTSourceToRes", u8("Исходная линия"), 230, 390, 110);
    BTSourceToRes->setToolTip(u8("Перенести подавление пролаза в результат"));
    btauto = button(this, "btauto", u8("Авто-учёт"), 8, 390, 90);
    btauto->setToolTip(u8("Автоматическое построение линии минимальной амплитуды датчиком"));
    Btundo = button(this, "Btundo", u8("Отмена"), 230, 390, 60);
    Btundo->setToolTip(u8("Отменить последние изменения не записанные в датчик"));
    btclean = button(this, "btclean", u8("Очистить"), 294, 390, 70);
    btdefault = button(this, "btdefault", u8("Заводские настройки"), 368, 390, 130);
    btdefault->setToolTip(u8("Вернуться к заводской настройке линии минимальной амплитуды"));
    btwpr = button(this, "btwpr", u8("Записать в датчик"), 344, 390, 124);
    btwpr->setToolTip(u8("Записать в датчик и сохранить во флешь"));
    btsbp = button(this, "btsbp", u8("Сохранить"), 472, 390, 76);
    btsbp->setToolTip(u8("Сохранить во флешь"));
    BtcleanPrlzBuf = button(this, "BtcleanPrlzBuf", u8("Сброс буфера"), 552, 390, 96);
    BtcleanPrlzBuf->setToolTip(u8("Очистить буфер автоучёта линии\nминимальной амплитуды в датчике"));
    btWriteRes = button(this, "btWriteRes", u8("FOT | DSP | CNF"), 652, 390, 120);
    btWriteRes->setToolTip(u8("Создать настроечный скрипт CNF, для последующей настройки датчика"));
}

// The useful signal and the automatic line.
void Tfmprolaz::buildAutoControls() {
    // Most controls here start at 0,0 and are placed only by the service rows in placeResultGroup.
    // cbcurln and Cbcutsig get designed places at y = 356 because the other layouts can show them.
    label(this, "lbsig", u8("Полезный сигнал:"), 8, 0, 110);
    ednkoef = field(this, "ednkoef", 0, 0);
    label(this, "lbkoef", u8("коэф."), 0, 0, 36);
    Eddist = field(this, "Eddist", 0, 0);
    // Eddist and its unit label are hidden from the start. No service row places them.
    Eddist->hide();
    label(this, "lbcm", u8("см"), 0, 0, 20)->hide();
    cbcurln = check(this, "cbcurln", u8("cbcurln"), 290, 356, 130);
    cbAutoCur = check(this, "cbAutoCur", u8("AutoCursor"), 0, 0, 90);
    label(this, "lbfrom", u8("from"), 0, 0, 30);
    edcurn0 = field(this, "edcurn0", 0, 0, 30);
    label(this, "lbrange", u8("range"), 0, 0, 36);
    edcurdn = field(this, "edcurdn", 0, 0, 30);
    // Default range of 5 in the range field.
    edcurdn->setText(QStringLiteral("5"));
    label(this, "lbgain", u8("gain"), 0, 0, 30);
    edcurkf3 = field(this, "edcurkf3", 0, 0, 30);
    cbinc = check(this, "cbinc", u8("Только увеличивать"), 0, 0, 140);
    cbinc->setToolTip(u8("PgUp - только увеличивает линию минимальной амплитуды"));
    // Created with no caption; editorLayout gives it the caption "Cut signal" where it sets one.
    Cbcutsig = check(this, "Cbcutsig", QString(), 424, 356, 90);
    label(this, "lbcutsigN0", u8("CutN0"), 0, 0, 40);
    edcutsign0 = field(this, "edcutsign0", 0, 0, 30);
    label(this, "lbcutsigw", u8("Cut_W"), 0, 0, 40);
    edcutsigw = field(this, "edcutsigw", 0, 0, 30);
    cbCutBall = check(this, "cbCutBall", u8("cbcutball"), 0, 0, 60);
    btkr3 = button(this, "btkr3", u8("kr3"), 0, 0, 44);
    label(this, "lbkr3n", u8("kr3n"), 0, 0, 36);
    edkr3n = field(this, "edkr3n", 0, 0, 34);
    lbnoiseKr3 = label(this, "lbnoiseKr3", QString(), 0, 0, 90);
    cbautokr3 = check(this, "cbautokr3", u8("cbautokr3"), 0, 0, 80);
    CBCalcAll = check(this, "CBCalcAll", u8("CBCalcAll"), 0, 0, 100);
    cbautocnf = check(this, "cbautocnf", u8("cbautocnf"), 0, 0, 86);
    cballfot = check(this, "cballfot", u8("All FOT"), 0, 0, 70);
    cblast64 = check(this, "cblast64", u8("Last64"), 0, 0, 70);
    // Two 12 px colour swatches, filled by a style sheet. A row passes height 12 for them, which
    // centres them 5 px down.
    pnpink = at(named(new QFrame(this), "pnpink"), 0, 0, 12, 12);
    pnpink->setStyleSheet(QStringLiteral("background:#FF00FF"));
    pnred = at(named(new QFrame(this), "pnred"), 0, 0, 12, 12);
    pnred->setStyleSheet(QStringLiteral("background:#FF0000"));
}

// The interference line.
void Tfmprolaz::buildInterferenceControls() {
    // All created at 0,0. The two interference rows of the service layout give them their places.
    label(this, "lbzone", u8("Зона учёта помех от:"), 0, 0, 130);
    edp0 = field(this, "edp0", 0, 0);
    edp0->setToolTip(u8("+/- :  вправо/влево"));
    label(this, "lbto", u8("до"), 0, 0, 20);
    edp1 = field(this, "edp1", 0, 0);
    edp1->setToolTip(u8("+/- :  вправо/влево"));
    edp0auto = field(this, "edp0auto", 0, 0, 34);
    btCalcPom = button(this, "btCalcPom", u8("Учёт помех"), 0, 0, 90);
    btCalcPom->setToolTip(u8("Построить линию помех"));
    BtCleanPomPart = button(this, "BtCleanPomPart", u8("Очистить зону"), 0, 0, 100);
    BtCleanPomPart->setToolTip(u8("Обнулить линию помех в зоне учёта"));
    btCleanPom = button(this, "btCleanPom", u8("Очистить"), 0, 0, 70);
    btCleanPom->setToolTip(u8("Обнулить линию помех полностью"));
    BTL = button(this, "BTL", u8("Линия"), 0, 0, 60);
    BTL->setToolTip(u8("<L> Способ отрисовки линии помех"));
    edkpom = field(this, "edkpom", 0, 0, 36);
    // Default factors: 2 in edkpom and 5 in edkpn.
    edkpom->setText(QStringLiteral("2"));
    edkpom->setToolTip(u8("Коэффициент подавления помех"));
    label(this, "lbkpom", u8("kPom"), 0, 0, 34);
    edkpn = field(this, "edkpn", 0, 0, 36);
    edkpn->setText(QStringLiteral("5"));
    edkpn->setToolTip(u8("Коэффициент умножения шума"));
    label(this, "lbkpn", u8("kNs"), 0, 0, 28);
    lbNoise = label(this, "lbNoise", u8("Шум х5:"), 0, 0, 90);
    cbnolma = check(this, "cbnolma", u8("Пом. без ЛМА"), 0, 0, 110);
    cbDecLmaPom = check(this, "cbDecLmaPom", u8("cbDecLmaPom"), 0, 0, 70);
    edmulmin = field(this, "edmulmin", 0, 0, 40);
    cbShowmln = check(this, "cbShowmln", u8("cbShowmln"), 0, 0, 86);
    cbuseMLn = check(this, "cbuseMLn", u8("cbuseMLn"), 0, 0, 80);
}

// The channel of the multi-channel models, the zoom, the hidden writers, the status bar and the
// wait panel, and the timers.
void Tfmprolaz::buildChannelAndTimers() {
    // The group's caption is message 208 from the message table, followed by a colon.
    rg3dch = named(new QGroupBox(QString::fromStdString(msg(208)) + ":", this), "rg3dch");
    // 140 pixels as designed, wider where the font needs more for the five buttons' digits.
    int x = 6;
    // Buttons start at x = 6 and are laid 2 px apart, each at least 24 wide. With five 24 px
    // buttons x ends at 6 + 5 * 26 = 136, and the group is max(140, 140) = 140.
    for (int i = 0; i < 5; ++i) {
        rbc[i] = named(new QRadioButton(QString::number(i + 1), rg3dch), QStringLiteral("rbc%1").arg(i + 1));
        const int w = fitted(rbc[i], 24);
        at(rbc[i], x, 18, w);
        x += w + 2;
    }
    rg3dch->setGeometry(0, 0, std::max(kChannelGroupWidth, x + 4), kChannelGroupHeight);
    // The field sits over the first radio button's place. editorLayout shows the radio buttons for
    // device type 16 and the field for type 33.
    ed3dch = field(rg3dch, "ed3dch", 6, 18, 50);

    // Designed tops only. applyLayout moves both buttons to the layout's zoomTops.
    btzoomin = button(this, "btzoomin", QStringLiteral("+"), kZoomLeft, 370, 28);
    btzoomin->setToolTip(QStringLiteral("Alt+(+)"));
    btzoomout = button(this, "btzoomout", QStringLiteral("-"), kZoomLeft, 395, 28);
    btzoomout->setToolTip(QStringLiteral("Alt+(-)"));

    // Hidden writers, one each.
    btcnf = button(this, "btcnf", QStringLiteral("CNF"), 0, 0, 10);
    btdsp = button(this, "btdsp", QStringLiteral("DSP"), 0, 0, 10);
    btfot = button(this, "btfot", QStringLiteral("FOT"), 0, 0, 10);
    // The three writers are 10 px wide at 0,0 and hidden. They still exist, so name lookups find
    // them, and fitCaptions still widens them.
    for (QPushButton* b : {btcnf, btdsp, btfot}) b->hide();

    // Status bar at the bottom of the starting 470 px window. applyLayout moves it to each
    // layout's height.
    sb1 = at(named(new QLabel(this), "sb1"), 0, 470 - kStatusHeight, kWidth, kStatusHeight);
    sb1->setFrameShape(QFrame::Panel);
    sb1->setAutoFillBackground(true);
    // The wait panel covers the whole window. It is created after the other controls, so as the
    // later sibling it paints above them when shown.
    pnWait = at(named(new QLabel(this), "pnWait"), 0, 0, kWidth, 470);
    pnWait->setAlignment(Qt::AlignCenter);
    pnWait->setAutoFillBackground(true);
    pnWait->hide();

    // Repeating 3 s timer. None of the four timers is started here.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(3000);
    // The bar is empty when the window is made: the timer runs only after a message.
    Timer1->setSingleShot(false);
    // tclose fires every 100 ms, tallfot every 20 ms and trefreshdata every 500 ms once they are
    // started.
    tclose = new QTimer(this);
    tclose->setObjectName("tclose");
    tclose->setInterval(100);
    tallfot = new QTimer(this);
    tallfot->setObjectName("tallfot");
    tallfot->setInterval(20);
    trefreshdata = new QTimer(this);
    trefreshdata->setObjectName("trefreshdata");
    trefreshdata->setInterval(500);
}

// Captions whole in the window's font: a button grows where the font needs more than its designed
// width, and the rows of buttons close up behind it.
void Tfmprolaz::fitCaptions() {
    // Covers every check box, radio button and push button, hidden ones included, because
    // findChildren searches the whole tree.
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) b->resize(fitted(b, b->width()), b->height());
    // rbconf is placed 4 px after rbman, which may have grown. The group then widens so that
    // rbconf plus 6 px fits.
    rbconf->move(rbman->geometry().right() + 4, rbconf->y());
    rgmode->resize(std::max(rgmode->width(), rbconf->geometry().right() + 6), rgmode->height());
    // The production row closes up. btreread then takes btgetdata's final geometry, so the pair
    // keeps one shared place.
    closeUp({btclc, btgetdata, BTSourceToRes, btwpr, btsbp, BtcleanPrlzBuf, btWriteRes});
    btreread->setGeometry(btgetdata->geometry());
    // The labels in this row were not stored in members, so they are found by object name.
    closeUp({edn01, cbReReadn01, findChild<QWidget*>("lbnkr"), ednkr, cbReReadnkr3,
             findChild<QWidget*>("lbkyellow"), edkyellow, findChild<QWidget*>("lbkdec"), edkdec});
    closeUp({cbchm, btadd, btdel, rxsbSavCfg});
    // Snapshot of every descendant's geometry after fitting. placeResultGroup(false) restores it,
    // which undoes any service arrangement, grid fields inside groups included.
    for (QWidget* w : findChildren<QWidget*>()) designed_.emplace_back(w, w->geometry());
}

namespace {

// Places the rows of the service layouts; the designed places of the production layout are set
// when the controls are built.
struct RowPlacer {
    // x advances by the placed width plus kGap. Controls that are missing or hidden take no space.
    Tfmprolaz* w;
    int y;
    int x;
    void put(const char* name, int width, int height = kRow) {
        // Controls the layout hides leave no gap.
        QWidget* c = w->findChild<QWidget*>(QString::fromLatin1(name));
        // Visibility must be set before a row is placed, because isHidden decides whether a
        // control takes room. applyLayout sets it first.
        if (c != nullptr && !c->isHidden()) {
            // A label is at least as wide as its text (a fixed caption is given width 0 and takes
            // just that, so that the rows close up in any font; one whose text changes keeps room).
            const auto* l = qobject_cast<const QLabel*>(c);
            // Labels fit their sizeHint; buttons fit their caption through fitted(). Line edits
            // keep the width given.
            const int fit = l != nullptr ? std::max(width, l->sizeHint().width()) : fitted(c, width);
            // Shorter controls are centred in the row: height 12 gives (22 - 12) / 2 = 5 px down.
            // Heights of kRow or more, such as 24, start at y.
            c->setGeometry(x, y + (height < kRow ? (kRow - height) / 2 : 0), fit, height);
            x += fit + kGap;
        }
    }
};

}  // namespace

// top false restores the designed place of every widget and nothing else. top true builds the
// service arrangement, and compact decides where the buttons and the channel group go.
void Tfmprolaz::placeResultGroup(bool top, bool compact) {
    if (!top) {
        for (const auto& [w, g] : designed_) w->setGeometry(g);
        return;
    }
    // The result group takes the top place. The spectrum group moves under it at y = 102,
    // shortened to 46 px, with its fields raised to y = 18.
    gbresult->move(4, 20);
    // The samples alone, under the line.
    gbspec->setGeometry(4, 102, kWidth - 8, 46);
    for (QLineEdit* e : edsp) e->move(e->x(), 18);
    using Row = std::initializer_list<std::pair<const char*, int>>;
    // Places one row and returns the x after its last shown control, so a following row can
    // continue on the same line, as the kr3 row and the swatches do.
    auto row = [this](int y, Row items, int height = kRow, int x = 8) {
        RowPlacer r{this, y, x};
        for (auto [n, width] : items) r.put(n, width, height);
        return r.x;
    };
    // clang-format off
    row(150, {{"lbn01", 0}, {"edn01", 40}, {"lbnkr", 0}, {"ednkr", 40}, {"lbsig", 0}, {"ednkoef", 40},
              {"lbkoef", 0}, {"cbcurln", 124}, {"cbAutoCur", 88}, {"lbfrom", 0}, {"edcurn0", 30},
              {"lbrange", 0}, {"edcurdn", 30}, {"lbgain", 0}, {"edcurkf3", 30}});
    row(176, {{"lbkyellow", 0}, {"edkyellow", 40}, {"lbkdec", 0}, {"edkdec", 40}, {"cbinc", 150},
              {"Cbcutsig", 86}, {"lbcutsigN0", 0}, {"edcutsign0", 30}, {"lbcutsigw", 0}, {"edcutsigw", 30},
              {"cbCutBall", 56}});
    // Below 295 the automatic rows are hidden and the buttons come up under n01.
    const int buttonsY = compact ? 180 : 204;
    // end is where the button row stopped. In compact mode btwpr continues from there.
    const int end = row(buttonsY, {{"btauto", 80}, {"btreread", 84}, {"btgetdata", 124}, {"Btundo", 60}, {"btclean", 70},
                                   {"btdefault", 140}, {"btsbp", 76}, {"BtcleanPrlzBuf", 96}, {"btWriteRes", 60},
                                   {"cbautocnf", 84}}, 24);
    // The channel group stands beside "Записать в датчик", level with it.
    const bool channel = !rg3dch->isHidden();
    // With the defaults this is (44 - 24) / 2 = 10, the lift that centres the channel group
    // against a 24 px button.
    const int groupLift = (kChannelGroupHeight - 24) / 2;
    int x = 8;
    int y = 232;
    // Compact: btwpr goes right after the button row, and the channel group 5 px right of btwpr,
    // 10 px higher. The group is moved whether or not it is shown.
    if (compact) {
        btwpr->setGeometry(end, buttonsY, fitted(btwpr, 124), 24);
        rg3dch->move(btwpr->geometry().right() + 5, buttonsY - groupLift);
    } else {
        // Otherwise btwpr starts its own row at y = 232, x = 8. If the channel group is shown it
        // follows btwpr, and the kr3 row drops to 232 + 46 = 278 starting from x = 8. If not, the
        // kr3 row continues on btwpr's line.
        x = row(y, {{"btwpr", 124}}, 24);
        if (channel) {
            // Level with the button and clear of the buttons above: the rows below move down.
            rg3dch->move(x, y - 2);
            x = 8;
            y += kChannelGroupHeight + 2;
        }
    }
    // The kr3 row starts at the x left by the code above, then the swatches continue the same
    // line.
    x = row(y, {{"btkr3", 44}, {"lbkr3n", 0}, {"edkr3n", 34}, {"lbnoiseKr3", 80}, {"cbautokr3", 80},
                {"CBCalcAll", 100}, {"cballfot", 66}, {"cblast64", 66}, {"edp0auto", 34}}, 24, x);
    row(y, {{"pnpink", 12}, {"pnred", 12}}, 12, x);
    // The interference rows come 40 px below the kr3 row; the second is 28 px lower again.
    y += 40;
    row(y, {{"lbzone", 0}, {"edp0", 40}, {"lbto", 0}, {"edp1", 40}, {"btCalcPom", 90},
            {"BtCleanPomPart", 100}, {"btCleanPom", 70}, {"BTL", 60}}, 24);
    row(y + 28, {{"lbkpom", 0}, {"edkpom", 36}, {"lbkpn", 0}, {"edkpn", 36}, {"lbNoise", 90}, {"cbnolma", 110},
                 {"cbDecLmaPom", 70}, {"edmulmin", 40}, {"cbShowmln", 94}, {"cbuseMLn", 84}});
    // clang-format on
}

namespace lma {

// Builds the layout from the input alone. The visibility map starts as the designed form, then
// mode rules override names one by one; a later show() of the same name wins. The heights and zoom
// tops are decided by whichever rule runs last.
Layout editorLayout(const LayoutInput& in) {
    Layout l;
    // Writes into the map. Repeating a name only replaces its earlier value.
    auto show = [&l](std::initializer_list<const char*> names, bool on) {
        for (const char* n : names) l.visible[n] = on;
    };
    const std::initializer_list<const char*> pomControls{
        "btCleanPom", "BtCleanPomPart", "btCalcPom", "lbzone",  "lbto",  "edp0", "edp1",    "edkpom",
        "lbkpom",     "edkpn",          "lbkpn",     "lbNoise", "pnred", "BTL",  "cbnolma", "cbDecLmaPom"};
    const std::initializer_list<const char*> autoControls{
        "lbsig",     "ednkoef",    "lbkoef",    "cbAutoCur",  "edcurn0",   "edcurdn",
        "edcurkf3",  "lbfrom",     "lbrange",   "lbgain",     "btreread",  "Btundo",
        "btauto",    "btdefault",  "btclean",   "pnpink",     "pnred",     "cbinc",
        "edmulmin",  "edp0auto",   "cbShowmln", "cbuseMLn",   "CBCalcAll", "cbCutBall",
        "cballfot",  "cblast64",   "btkr3",     "lbkr3n",     "edkr3n",    "lbnoiseKr3",
        "cbautokr3", "edcutsign0", "edcutsigw", "lbcutsigN0", "lbcutsigw", "cbautocnf"};
    const std::initializer_list<const char*> schemeControls{
        "cbReReadn01", "cbReReadnkr3", "lbkr3max", "lbkr31max", "lbasr",         "edkr3max",   "edkr31max",
        "edasr",       "rgmode",       "cbchm",    "btdel",     "btadd",         "rxsbSavCfg", "cbsrc",
        "gbkoef",      "gbparam",      "cbkr3clc", "btclc",     "BTSourceToRes", "cbline"};
    const std::initializer_list<const char*> channel{"rg3dch", "ed3dch", "rbc1", "rbc2",
                                                     "rbc3",   "rbc4",   "rbc5"};
    // The designed form: the scheme controls, the production buttons, nothing of the service use.
    show(autoControls, false);
    show(pomControls, false);
    show(schemeControls, true);
    show({"gbspec", "gbresult", "btgetdata", "btwpr", "btsbp", "BtcleanPrlzBuf", "btWriteRes", "edn01",
          "ednkr", "lbn01", "lbnkr", "edkyellow", "lbkyellow", "Cbcutsig", "cbcurln", "edkdec", "lbkdec"},
         true);
    show({"lbcutsigN0"}, false);
    // The designed caption is set again because applyLayout sets texts on top of whatever a
    // previous layout left.
    l.captions["btWriteRes"] = "FOT | DSP | CNF";

    // Without fw295 it hides the cursor, cut and kdec controls and the auto buttons, shows both
    // reread buttons, and sets kyellowBesideN01, which reaches placeResultGroup as compact. Its
    // height of 250 is overwritten by whatever runs after it.
    auto confinterface = [&] {
        if (!in.fw295) {
            show({"cbcurln", "Cbcutsig", "edkdec", "lbkdec"}, false);
            show({"btgetdata", "btreread"}, true);
            l.height = 250;
            show({"Btundo", "btauto", "btdefault", "btclean", "pnpink", "lbsig", "lbcm", "lbkoef", "Eddist",
                  "ednkoef"},
                 false);
            l.kyellowBesideN01 = true;
        } else {
            show({"Cbcutsig", "cbcurln", "edkdec", "lbkdec"}, true);
            // Named as the service layout names them: a production mode's settings would show the
            // design's name of the one and none for the other.
            l.captions["cbcurln"] = "Dist from cursor";
            l.captions["Cbcutsig"] = "Cut signal";
        }
    };
    // Hides the interference controls and btreread. In production the height is 470 and the zoom
    // buttons sit at 370/395. In the service layout the height is 300 with fw295 and 250 without,
    // and the zoom buttons sit at 150/175.
    auto hidePom = [&] {
        show(pomControls, false);
        show({"BTL", "btreread"}, false);
        l.pomShown = false;
        if (in.production) {
            l.height = 470;
            l.zoomTops = {370, 395};
        } else {
            l.height = in.fw295 ? 300 : 250;
            l.zoomTops = {150, 175};
        }
    };
    // Production keeps resultOnTop false, so the designed places are restored. rbman hides the
    // channel and cursor controls; otherwise confinterface decides. hidePom then always sets the
    // height to 470.
    if (in.production) {
        if (in.rbman) {
            show(channel, false);
            show({"Cbcutsig", "cbcurln", "edkdec", "lbkdec"}, false);
        } else {
            confinterface();
        }
        hidePom();
        return l;
    }
    // The service layout.
    if (in.fw295) {
        // With fw295 the service layout shows the auto controls at height 420. That height lasts
        // only if the interference controls are also shown, since hidePom replaces it with 300.
        show({"lbsig",      "ednkoef",   "lbkoef",     "cbAutoCur", "edcurn0",  "edcurdn",    "edcurkf3",
              "lbfrom",     "lbrange",   "lbgain",     "btreread",  "Btundo",   "btauto",     "btdefault",
              "btclean",    "pnpink",    "pnred",      "cbinc",     "edmulmin", "edp0auto",   "cbShowmln",
              "cbuseMLn",   "CBCalcAll", "btkr3",      "lbkr3n",    "edkr3n",   "lbnoiseKr3", "cbautokr3",
              "edcutsign0", "edcutsigw", "lbcutsigN0", "lbcutsigw"},
             true);
        show({"btgetdata"}, false);
        l.height = 420;
        l.zoomTops = {150, 175};
        show({"cbCutBall"}, in.ball);
        // The assignment replaces every caption set so far, the designed btWriteRes text included;
        // the next line sets that one again.
        l.captions = {{"cbautocnf", "Auto+CNF"},  {"Cbcutsig", "Cut signal"}, {"cbcurln", "Dist from cursor"},
                      {"cbShowmln", "ShowMinLn"}, {"cbuseMLn", "MinLnPom"},   {"CBCalcAll", "Авто+Помехи"},
                      {"btkr3", "Шум"},           {"lbkr3n", "kr3ns"},        {"lbnoiseKr3", "Шум "},
                      {"cbautokr3", "Auto+шум"},  {"cbDecLmaPom", "MLN-Pom"}, {"lbcutsigN0", "CutN0"},
                      {"lbcutsigw", "Cut_W"},     {"cbCutBall", "-Шар"}};
    }
    // Set after the assignment above, so the service layout always shows "CNF" whether or not
    // fw295 is set.
    l.captions["btWriteRes"] = "CNF";
    show({"cbautocnf"}, !in.live);
    l.resultOnTop = true;
    show(schemeControls, false);
    // Device types 16 and 33 get the two multi options, and only when fw295 is set.
    const bool multi = in.deviceType == 16 || in.deviceType == 33;
    show({"cballfot", "cblast64"}, multi && in.fw295);
    show(channel, false);
    // The channel group shows only with liveChannel. Type 16 adds the radio buttons, type 33 the
    // field, and any other type shows the empty group.
    if (in.liveChannel) {
        show({"rg3dch"}, true);
        if (in.deviceType == 16) show({"rbc1", "rbc2", "rbc3", "rbc4", "rbc5"}, true);
        if (in.deviceType == 33) show({"ed3dch"}, true);
    }
    // Runs after the fw295 block, so its captions and visibility win over it.
    confinterface();
    // Both conditions give the interference rows, height 420 and zoom tops 170/195. Otherwise,
    // with fw295 the 420 from above drops to 300.
    if (in.tipInBlock && in.pomuse) {
        show(pomControls, true);
        show({"btreread"}, false);
        l.pomShown = true;
        l.height = 420;
        l.zoomTops = {170, 195};
    } else {
        hidePom();
    }
    return l;
}

}  // namespace lma

void Tfmprolaz::applyLayout(const lma::Layout& l) {
    // Names that match no child are skipped. Visibility comes first because RowPlacer skips hidden
    // controls.
    for (const auto& [name, on] : l.visible)
        if (QWidget* w = findChild<QWidget*>(QString::fromStdString(name))) w->setVisible(on);
    // The captions first: the rows are laid out to show them whole.
    for (const auto& [name, text] : l.captions) {
        // A caption goes to a button if the name is one, else to a label; any other name is
        // ignored.
        if (QAbstractButton* b = findChild<QAbstractButton*>(QString::fromStdString(name)))
            b->setText(QString::fromStdString(text));
        else if (QLabel* lb = findChild<QLabel*>(QString::fromStdString(name)))
            lb->setText(QString::fromStdString(text));
    }
    // Places the rows after the captions, so fitted() and sizeHint measure the final texts.
    placeResultGroup(l.resultOnTop, l.kyellowBesideN01);
    if (l.kyellowBesideN01) {
        // The label ends before its field; it starts further left where the font needs it.
        QLabel* lb = findChild<QLabel*>("lbkyellow");
        const int w = lb->sizeHint().width();
        // A label 120 wide starts at min(500, 476) = 476 and ends at 596, 4 px before its field at
        // 600. A label 80 wide starts at 500.
        lb->setGeometry(std::min(500, 596 - w), 156, w, kRow);
        edkyellow->move(600, 152);
    }
    // In any layout with the result on top the cbnolma caption turns red; otherwise the style
    // sheet is cleared.
    cbnolma->setStyleSheet(l.resultOnTop ? QStringLiteral("color:red") : QString());
    // The window, status bar and wait panel all follow the layout's height.
    setFixedSize(kWidth, l.height);
    sb1->setGeometry(0, l.height - kStatusHeight, kWidth, kStatusHeight);
    pnWait->setGeometry(0, 0, kWidth, l.height);
    btzoomin->move(kZoomLeft, l.zoomTops[0]);
    btzoomout->move(kZoomLeft, l.zoomTops[1]);
    // The zoom buttons are moved and shown in every layout; they are not in the visibility map.
    btzoomin->show();
    btzoomout->show();
}
