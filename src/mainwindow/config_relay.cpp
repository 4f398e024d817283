// The relay sub-page: two relay channels, each switched by up to three conditions (the measured
// value against level 1, against level 2, and the masked status word). The controls write
// straight into the relay values of the configuration; the configuration write sends them.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/tcol.h"
#include "mainwindow/config_fields.h"
#include "mainwindow/config_values.h"
#include "mainwindow/main_form.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"

namespace {

using configui::named;
using configui::u8;

constexpr int kRelaySheet = 2;
// From this firmware on the levels are distances in mm through the extended distance code;
// before it the fields show and take the register as it is.
constexpr int kFirstMmLevelVersion = 302;
constexpr int kLargestWord = 0xFFFF;

// Bits of a channel's mode word.
enum ModeBit {
    kRelayOn = 0,
    kCond1On = 1,
    kCond1AtOrBelow = 2,  // clear: above level 1
    kCond2On = 3,
    kCond2AtOrAbove = 4,  // clear: below level 2
    kCond12And = 5,       // clear: OR
    kCond3On = 6,
    kCond3Zero = 7,  // masked status equal to 0; clear: not 0
    kCond3And = 8,   // clear: OR
    kModeBits = 9,
};

// The low six bits of the two impossible combinations: on, condition 1 above level 1 AND
// condition 2 below level 2; and on, condition 1 at or below level 1 AND condition 2 at or above
// level 2.
constexpr int kLevelBitsMask = 0x3F;
constexpr int kAboveAndBelow = 0x2B;
constexpr int kAtOrBelowAndAtOrAbove = 0x3F;

constexpr int kMaskBits = kNamedStatusBits;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The controls and values of one relay channel, as references to the window's members so that
// building, drawing and the handlers share one description of both channels.
struct RelayChannel {
    std::uint16_t& mode;
    std::uint16_t& mask;
    std::array<QCheckBox*, 12>& maskBoxes;
    QGroupBox*& group;
    QCheckBox*& on;
    QGroupBox*& cond1;
    QCheckBox*& cond1on;
    QRadioButton*& c11;
    QRadioButton*& c12;
    QLabel*& lev1;
    QRadioButton*& and12;
    QRadioButton*& or12;
    QGroupBox*& cond2;
    QCheckBox*& cond2on;
    QRadioButton*& c21;
    QRadioButton*& c22;
    QLabel*& lev2;
    QRadioButton*& and3;
    QRadioButton*& or3;
    QCheckBox*& cond3on;
    QRadioButton*& c31;
    QRadioButton*& c32;
};

RelayChannel relayChannel(TKavCfgMainForm& f, int ch) {
    if (ch == 0)
        return RelayChannel{
            .mode = cf_rel0,
            .mask = cf_rel_kask0,
            .maskBoxes = f.relayMask1,
            .group = f.gbr1,
            .on = f.cbr1on,
            .cond1 = f.gbr1c1,
            .cond1on = f.cbr1c1on,
            .c11 = f.RBr1c11,
            .c12 = f.rbr1c12,
            .lev1 = f.lblev1,
            .and12 = f.rbr1and2,
            .or12 = f.rbr1or2,
            .cond2 = f.gbr1c2,
            .cond2on = f.cbr1c2on,
            .c21 = f.rbr1c21,
            .c22 = f.rbr1c22,
            .lev2 = f.lblev2,
            .and3 = f.rbr1and3,
            .or3 = f.rbr1or3,
            .cond3on = f.cbr1c3on,
            .c31 = f.rbr1c31,
            .c32 = f.rbr1c32,
        };
    return RelayChannel{
        .mode = cf_rel1,
        .mask = cf_rel_kask1,
        .maskBoxes = f.relayMask2,
        .group = f.gbr2,
        .on = f.cbr2on,
        .cond1 = f.gbr2c1,
        .cond1on = f.cbr2c1on,
        .c11 = f.rbr2c11,
        .c12 = f.rbr2c12,
        .lev1 = f.lblev21,
        .and12 = f.rbr2and2,
        .or12 = f.rbr2or2,
        .cond2 = f.gbr2c2,
        .cond2on = f.cbr2c2on,
        .c21 = f.rbr2c21,
        .c22 = f.rbr2c22,
        .lev2 = f.lblev22,
        .and3 = f.rbr2and3,
        .or3 = f.rbr2or3,
        .cond3on = f.cbr2c3on,
        .c31 = f.rbr2c31,
        .c32 = f.rbr2c32,
    };
}

// The control of each mode bit: a check box, or a radio pair whose first button sets the bit and
// whose second clears it.
struct BitControl {
    QAbstractButton* set;
    QAbstractButton* clear;
};

std::array<BitControl, kModeBits> bitControls(const RelayChannel& c) {
    return {{{c.on, nullptr},
             {c.cond1on, nullptr},
             {c.c11, c.c12},
             {c.cond2on, nullptr},
             {c.c21, c.c22},
             {c.and12, c.or12},
             {c.cond3on, nullptr},
             {c.c31, c.c32},
             {c.and3, c.or3}}};
}

bool hasBit(std::uint16_t word, int bit) {
    return (word >> bit) & 1;
}

int firmware() {
    return dev_link ? dev_link->VerBP : 0;
}

// A level as the fields show it.
int shownLevel(std::uint16_t word) {
    const int fw = firmware();
    return fw >= kFirstMmLevelVersion ? getdist(word, fw) : word;
}

// Only digits and Backspace reach the relay fields; true for Enter.
bool relayKey(char16_t& Key) {
    if (Key == kEnter) return true;
    if (Key != kBackspace && !(Key >= u'0' && Key <= u'9')) Key = 0;
    return false;
}

// The warning line of a channel whose conditions 1 and 2 can never hold together; empty when
// they can. The levels are printed as the registers hold them.
std::string impossibleCondition(int ch, std::uint16_t mode, const std::string& letter) {
    const char* first = nullptr;
    const char* second = nullptr;
    const int bits = mode & kLevelBitsMask;
    if (bits == kAboveAndBelow && cf_lrl0 >= cf_lrl1) {
        first = " (%s > %d) ";
        second = " (%s < %d)";
    } else if (bits == kAtOrBelowAndAtOrAbove && cf_lrl0 < cf_lrl1) {
        first = " (%s <= %d) ";
        second = " (%s >= %d)";
    } else {
        return {};
    }
    return msg(ch == 0 ? 59 : 60) + " " + msg(61) + platform::Format(first, letter, cf_lrl0) + msg(62) +
           platform::Format(second, letter, cf_lrl1);
}

// One relay channel's group: the on switch, the two level conditions with their join, and the
// status condition with its join.
void buildChannel(RelayChannel c, int n, QWidget* parent) {
    const std::string r = "rbr" + std::to_string(n);
    const std::string cb = "cbr" + std::to_string(n);
    c.group =
        named(new QGroupBox(text(platform::Format("Канал реле %d:", n)), parent), "gbr" + std::to_string(n));
    auto* v = new QVBoxLayout(c.group);
    c.on = named(new QCheckBox(u8("Включить"), c.group), cb + "on");
    v->addWidget(c.on);

    auto levelCondition = [&](QGroupBox*& group, QCheckBox*& on, QRadioButton*& set, QRadioButton*& clear,
                              QLabel*& level, int k, const std::string& setName, const char* setCaption,
                              const char* clearCaption) {
        const std::string ck = "c" + std::to_string(k);
        group = named(new QGroupBox(c.group), "gbr" + std::to_string(n) + ck);
        auto* h = new QHBoxLayout(group);
        on = named(new QCheckBox(group), cb + ck + "on");
        set = named(new QRadioButton(u8(setCaption), group), setName);
        clear = named(new QRadioButton(u8(clearCaption), group), r + ck + "2");
        level = named(new QLabel(group),
                      n == 1 ? "lblev" + std::to_string(k) : "lblev" + std::to_string(n) + std::to_string(k));
        for (QWidget* w : std::initializer_list<QWidget*>{on, set, clear, level}) h->addWidget(w);
        h->addStretch();
        v->addWidget(group);
    };
    auto join = [&](QRadioButton*& andButton, QRadioButton*& orButton, const std::string& suffix) {
        auto* h = new QHBoxLayout;
        andButton = named(new QRadioButton(u8("И"), c.group), r + "and" + suffix);
        orButton = named(new QRadioButton(u8("ИЛИ"), c.group), r + "or" + suffix);
        h->addWidget(andButton);
        h->addWidget(orButton);
        h->addStretch();
        v->addLayout(h);
    };
    // The first radio of channel 1's condition 1 carries the capitalised name it always had.
    levelCondition(c.cond1, c.cond1on, c.c11, c.c12, c.lev1, 1, n == 1 ? "RBr1c11" : r + "c11",
                   "H <=", "H >");
    join(c.and12, c.or12, "2");
    levelCondition(c.cond2, c.cond2on, c.c21, c.c22, c.lev2, 2, r + "c21", "H >=", "H <");
    join(c.and3, c.or3, "3");

    auto* status = new QHBoxLayout;
    c.cond3on = named(new QCheckBox(u8("Условие 3: статус"), c.group), cb + "c3on");
    c.c31 = named(new QRadioButton(u8("= 0"), c.group), r + "c31");
    c.c32 = named(new QRadioButton(u8("<> 0"), c.group), r + "c32");
    for (QWidget* w : std::initializer_list<QWidget*>{c.cond3on, c.c31, c.c32}) status->addWidget(w);
    status->addStretch();
    v->addLayout(status);
    v->addStretch();

    // Each radio pair is one choice: the pairs share a parent, so each needs its own group.
    for (const BitControl& b : bitControls(c)) {
        if (!b.clear) continue;
        auto* pair = new QButtonGroup(c.group);
        pair->addButton(b.set);
        pair->addButton(b.clear);
    }
}

// The status masks of condition 3: column "1" for channel 1, column "2" for channel 2.
QGroupBox* buildMaskGroup(TKavCfgMainForm& f, QWidget* parent) {
    auto* group = new QGroupBox(u8("Маска статуса:"), parent);
    auto* g = new QGridLayout(group);
    g->setVerticalSpacing(1);
    g->addWidget(new QLabel(u8("1"), group), 0, 0, Qt::AlignHCenter);
    g->addWidget(new QLabel(u8("2"), group), 0, 1, Qt::AlignHCenter);
    struct Column {
        std::array<QCheckBox*, 12>* boxes;
        int firstNumber;
    };
    const Column columns[] = {{&f.relayMask1, 81}, {&f.relayMask2, 65}};
    for (int col = 0; col < 2; ++col) {
        for (int k = 0; k < kMaskBits; ++k) {
            auto* box =
                named(new QCheckBox(group), "CheckBox" + std::to_string(columns[col].firstNumber + k));
            box->setToolTip(u8("Снятый флажок - маскирует бит."));
            (*columns[col].boxes)[static_cast<std::size_t>(k)] = box;
            g->addWidget(box, k + 1, col, Qt::AlignHCenter);
        }
    }
    for (int k = 0; k < kMaskBits; ++k) g->addWidget(new QLabel(u8(kStatusBitCaptions[k]), group), k + 1, 2);
    g->setColumnStretch(2, 1);
    return group;
}

constexpr std::uint16_t kUnshownMaskBits = 0xF000;

std::uint16_t maskFromBoxes(const std::array<QCheckBox*, 12>& boxes) {
    unsigned sum = 0;
    for (int k = 0; k < kMaskBits; ++k)
        if (boxes[static_cast<std::size_t>(k)]->isChecked()) sum += 1u << k;
    return static_cast<std::uint16_t>(sum);
}

// A mode-bit control was clicked: its bit follows the check box or the pair's first radio.
void modeBitClicked(TKavCfgMainForm& f, int ch, int bit) {
    const RelayChannel c = relayChannel(f, ch);
    const std::uint16_t flag = static_cast<std::uint16_t>(1u << bit);
    if (bitControls(c)[static_cast<std::size_t>(bit)].set->isChecked())
        c.mode |= flag;
    else
        c.mode &= static_cast<std::uint16_t>(~flag);
    f.ShowRele();
}

// The channel's controls from its mode word. A channel that is off keeps its other bits; its
// condition controls are only greyed out.
void drawChannel(const RelayChannel& c) {
    const auto controls = bitControls(c);
    for (int bit = kCond1On; bit < kModeBits; ++bit) {
        const BitControl& b = controls[static_cast<std::size_t>(bit)];
        b.set->setEnabled(false);
        if (b.clear) b.clear->setEnabled(false);
    }
    if (!hasBit(c.mode, kRelayOn)) {
        c.on->setChecked(false);
        return;
    }
    c.on->setChecked(true);
    for (int bit = kCond1On; bit < kModeBits; ++bit) {
        const BitControl& b = controls[static_cast<std::size_t>(bit)];
        const bool set = hasBit(c.mode, bit);
        if (b.clear) {
            // A radio pair is exclusive: checking one button clears its partner.
            (set ? b.set : b.clear)->setChecked(true);
        } else {
            b.set->setChecked(set);
        }
        b.set->setEnabled(true);
        if (b.clear) b.clear->setEnabled(true);
    }
    const bool cond1 = hasBit(c.mode, kCond1On);
    const bool cond2 = hasBit(c.mode, kCond2On);
    const bool cond3 = hasBit(c.mode, kCond3On);
    auto enablePair = [&](int bit, bool on) {
        const BitControl& b = controls[static_cast<std::size_t>(bit)];
        b.set->setEnabled(on);
        b.clear->setEnabled(on);
    };
    enablePair(kCond1AtOrBelow, cond1);
    enablePair(kCond2AtOrAbove, cond2);
    enablePair(kCond12And, cond1 && cond2);
    enablePair(kCond3Zero, cond3);
    // Condition 3 joins conditions 1 and 2; with neither of them there is nothing to join.
    enablePair(kCond3And, cond3 && (cond1 || cond2));
}

}  // namespace

void TKavCfgMainForm::setupRelaySheet() {
    auto* sheet = new QGridLayout(TabSheet3);
    GBRele = named(new QGroupBox(u8("Реле:"), TabSheet3), "GBRele");
    auto* g = new QGridLayout(GBRele);

    auto* levels = new QHBoxLayout;
    Label53 = named(new QLabel(GBRele), "Label53");
    Label47 = named(new QLabel(GBRele), "Label47");
    edlrl1 = named(new QLineEdit(GBRele), "edlrl1");
    edlrl2 = named(new QLineEdit(GBRele), "edlrl2");
    edgist = named(new QLineEdit(GBRele), "edgist");
    edgist->setToolTip(u8("расст. в мм. от предельного значения до размыкания реле"));
    for (QLineEdit* e : {edlrl1, edlrl2, edgist}) e->setFixedWidth(80);
    for (QWidget* w : std::initializer_list<QWidget*>{Label53, edlrl1, Label47, edlrl2,
                                                      new QLabel(u8("Гистерезис:"), GBRele), edgist})
        levels->addWidget(w);
    levels->addStretch();
    g->addLayout(levels, 0, 0, 1, 3);

    buildChannel(relayChannel(*this, 0), 1, GBRele);
    buildChannel(relayChannel(*this, 1), 2, GBRele);
    g->addWidget(gbr1, 1, 0, Qt::AlignTop);
    g->addWidget(gbr2, 1, 1, Qt::AlignTop);
    g->addWidget(buildMaskGroup(*this, GBRele), 1, 2, Qt::AlignTop);
    g->setRowStretch(2, 1);
    g->setColumnStretch(2, 1);

    // The panel covers the group for a sensor without relays; it lies over the group.
    pnRele = named(new QLabel(u8("Нет реле"), TabSheet3), "pnRele");
    pnRele->setAlignment(Qt::AlignCenter);
    pnRele->setAutoFillBackground(true);
    pnRele->setFrameShape(QFrame::Panel);
    sheet->addWidget(GBRele, 0, 0);
    sheet->addWidget(pnRele, 0, 0);

    using Handler = void (TKavCfgMainForm::*)();
    const Handler modeHandlers[2][kModeBits] = {
        {&TKavCfgMainForm::cbr1onClick, &TKavCfgMainForm::cbr1c1onClick, &TKavCfgMainForm::RBr1c11Click,
         &TKavCfgMainForm::cbr1c2onClick, &TKavCfgMainForm::rbr1c21Click, &TKavCfgMainForm::rbr1and2Click,
         &TKavCfgMainForm::cbr1c3onClick, &TKavCfgMainForm::rbr1c31Click, &TKavCfgMainForm::rbr1and3Click},
        {&TKavCfgMainForm::cbr2onClick, &TKavCfgMainForm::cbr2c1onClick, &TKavCfgMainForm::rbr2c11Click,
         &TKavCfgMainForm::cbr2c2onClick, &TKavCfgMainForm::rbr2c21Click, &TKavCfgMainForm::rbr2and2Click,
         &TKavCfgMainForm::cbr2c3onClick, &TKavCfgMainForm::rbr2c31Click, &TKavCfgMainForm::rbr2and3Click},
    };
    for (int ch = 0; ch < 2; ++ch) {
        const auto controls = bitControls(relayChannel(*this, ch));
        for (int bit = 0; bit < kModeBits; ++bit) {
            const Handler h = modeHandlers[ch][bit];
            const BitControl& b = controls[static_cast<std::size_t>(bit)];
            for (QAbstractButton* button : {b.set, b.clear})
                if (button) connect(button, &QAbstractButton::clicked, this, [this, h] { (this->*h)(); });
        }
    }
    // A box toggled by mouse or keyboard rebuilds its channel's mask.
    for (QCheckBox* box : relayMask1)
        connect(box, &QCheckBox::clicked, this, [this] { CheckBox81MouseUp(); });
    for (QCheckBox* box : relayMask2)
        connect(box, &QCheckBox::clicked, this, [this] { CheckBox65MouseUp(); });

    bindFields(this, {
                         {edlrl1, &TKavCfgMainForm::edlrl1KeyPress, &TKavCfgMainForm::edlrl1Exit},
                         {edlrl2, &TKavCfgMainForm::edlrl2KeyPress, &TKavCfgMainForm::edlrl2Exit},
                         {edgist, &TKavCfgMainForm::edgistKeyPress, &TKavCfgMainForm::edgistExit},
                     });
}

void TKavCfgMainForm::ShowRele() {
    if (!cf_rele_on) {
        pnRele->show();
        pnRele->raise();
        return;
    }
    pnRele->hide();
    edlrl1->setText(QString::number(shownLevel(cf_lrl0)));
    edlrl2->setText(QString::number(shownLevel(cf_lrl1)));
    edgist->setText(QString::number(cf_rel_gist));

    // The page speaks of level when the current output carries a level or volume, else of
    // distance.
    const bool level = cf_leveldac > 0;
    const std::string letter = level ? "H" : "L";
    const std::string levelWord = msg(level ? 55 : 58);
    const std::string shortWord = msg(level ? 57 : 58);
    const std::string gap = level ? " " : "";
    Label53->setText(text(levelWord + gap + "1"));
    Label47->setText(text(levelWord + gap + "2"));
    for (int ch = 0; ch < 2; ++ch) {
        const RelayChannel c = relayChannel(*this, ch);
        c.cond1->setTitle(text(msg(56) + " 1: \"" + shortWord + "1\""));
        c.cond2->setTitle(text(msg(56) + " 2: \"" + shortWord + "2\""));
        c.c11->setText(text(letter + " <="));
        c.c12->setText(text(letter + " >"));
        c.c21->setText(text(letter + " >="));
        c.c22->setText(text(letter + " <"));
    }

    std::string warning;
    for (int ch = 0; ch < 2; ++ch) {
        const std::string line = impossibleCondition(ch, relayChannel(*this, ch).mode, letter);
        if (line.empty()) continue;
        if (!warning.empty()) warning += "\r\n";
        warning += line;
    }

    for (int ch = 0; ch < 2; ++ch) {
        const RelayChannel c = relayChannel(*this, ch);
        for (int k = 0; k < kMaskBits; ++k)
            c.maskBoxes[static_cast<std::size_t>(k)]->setChecked(hasBit(c.mask, k));
        c.lev1->setText(edlrl1->text());
        c.lev2->setText(edlrl2->text());
        drawChannel(c);
    }
    // The operator sees the warning over the page it speaks of, drawn already.
    if (!warning.empty() && tcconf->currentIndex() == kRelaySheet) platform::showMessage(warning);
}

void TKavCfgMainForm::cbr1onClick() {
    modeBitClicked(*this, 0, kRelayOn);
}
void TKavCfgMainForm::cbr1c1onClick() {
    modeBitClicked(*this, 0, kCond1On);
}
void TKavCfgMainForm::RBr1c11Click() {
    modeBitClicked(*this, 0, kCond1AtOrBelow);
}
void TKavCfgMainForm::cbr1c2onClick() {
    modeBitClicked(*this, 0, kCond2On);
}
void TKavCfgMainForm::rbr1c21Click() {
    modeBitClicked(*this, 0, kCond2AtOrAbove);
}
void TKavCfgMainForm::rbr1and2Click() {
    modeBitClicked(*this, 0, kCond12And);
}
void TKavCfgMainForm::cbr1c3onClick() {
    modeBitClicked(*this, 0, kCond3On);
}
void TKavCfgMainForm::rbr1c31Click() {
    modeBitClicked(*this, 0, kCond3Zero);
}
void TKavCfgMainForm::rbr1and3Click() {
    modeBitClicked(*this, 0, kCond3And);
}
void TKavCfgMainForm::cbr2onClick() {
    modeBitClicked(*this, 1, kRelayOn);
}
void TKavCfgMainForm::cbr2c1onClick() {
    modeBitClicked(*this, 1, kCond1On);
}
void TKavCfgMainForm::rbr2c11Click() {
    modeBitClicked(*this, 1, kCond1AtOrBelow);
}
void TKavCfgMainForm::cbr2c2onClick() {
    modeBitClicked(*this, 1, kCond2On);
}
void TKavCfgMainForm::rbr2c21Click() {
    modeBitClicked(*this, 1, kCond2AtOrAbove);
}
void TKavCfgMainForm::rbr2and2Click() {
    modeBitClicked(*this, 1, kCond12And);
}
void TKavCfgMainForm::cbr2c3onClick() {
    modeBitClicked(*this, 1, kCond3On);
}
void TKavCfgMainForm::rbr2c31Click() {
    modeBitClicked(*this, 1, kCond3Zero);
}
void TKavCfgMainForm::rbr2and3Click() {
    modeBitClicked(*this, 1, kCond3And);
}

void TKavCfgMainForm::edlrl1KeyPress(char16_t& Key) {
    if (relayKey(Key)) relayFieldCommit(edlrl1, true);
}

void TKavCfgMainForm::edlrl2KeyPress(char16_t& Key) {
    if (relayKey(Key)) relayFieldCommit(edlrl2, true);
}

void TKavCfgMainForm::edgistKeyPress(char16_t& Key) {
    if (relayKey(Key)) relayFieldCommit(edgist, true);
}

void TKavCfgMainForm::edlrl1Exit() {
    relayFieldCommit(edlrl1, false);
}

void TKavCfgMainForm::edlrl2Exit() {
    relayFieldCommit(edlrl2, false);
}

void TKavCfgMainForm::edgistExit() {
    relayFieldCommit(edgist, false);
}

void TKavCfgMainForm::relayFieldCommit(QLineEdit* field, bool enter) {
    const int fw = firmware();
    const bool hysteresis = field == edgist;
    const bool mm = !hysteresis && fw >= kFirstMmLevelVersion;
    // What the register holds: a word, or from the mm firmware on the farthest distance the
    // extended code reaches; anything beyond would wrap to a nearer level.
    const int largest = mm ? getdist(kLargestWord, fw) : kLargestWord;
    std::uint16_t& value = hysteresis ? cf_rel_gist : (field == edlrl1 ? cf_lrl0 : cf_lrl1);
    std::int32_t a = 0;
    if (!field->text().isEmpty() &&
        (!platform::TryStrToInt(field->text().toStdString(), a) || a < 0 || a > largest)) {
        rangeMessage(0, largest);
        field->setText(QString::number(hysteresis ? value : shownLevel(value)));
        if (!enter) keepFocus(field);
        return;
    }
    value = mm ? putdist(a, fw) : static_cast<std::uint16_t>(a);
    if (hysteresis) return;
    if (enter) {
        QLabel* labels[2] = {field == edlrl1 ? lblev1 : lblev2, field == edlrl1 ? lblev21 : lblev22};
        for (QLabel* l : labels) l->setText(field->text());
        return;
    }
    ShowRele();
}

// The boxes stand for the twelve status bits the page names; the bits above them, which no box
// shows, keep what the sensor holds rather than being cleared by a click on another bit.
void TKavCfgMainForm::CheckBox81MouseUp() {
    cf_rel_kask0 = static_cast<std::uint16_t>((cf_rel_kask0 & kUnshownMaskBits) | maskFromBoxes(relayMask1));
}

void TKavCfgMainForm::CheckBox65MouseUp() {
    cf_rel_kask1 = static_cast<std::uint16_t>((cf_rel_kask1 & kUnshownMaskBits) | maskFromBoxes(relayMask2));
}
