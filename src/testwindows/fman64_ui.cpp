// The 64-beam window's controls, built once, and the one place their handlers are connected.
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/memo_lines.h"
#include "testwindows/fman64.h"

namespace {
using platform::ui::named;
// Polling interval of the amplitude line; tampTimer skips a tick while the previous one is still
// running.
constexpr int kAmpLineMs = 100;
constexpr int kFontPx = 14;
constexpr int kLogMinWidth = 420;

// Gives each widget the object name it is known by.
QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    return named(new QPushButton(QString::fromUtf8(caption), parent), name);
}
// Fields are narrow by default; number fields pass a smaller width.
QLineEdit* edit(QWidget* parent, const char* name, int width = 70) {
    auto* e = named(new QLineEdit(parent), name);
    e->setMaximumWidth(width);
    return e;
}

// The arrow and page keys of an angle field, which carry no character for the key filter.
class AngleKeys : public QObject {
public:
    // Parented to the field, so the filter is deleted together with it.
    AngleKeys(Tfman64* form, QLineEdit* field) : QObject(field), form_(form), field_(field) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only key presses on its own field are examined; everything else passes through.
        if (watched != field_ || event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown)
            return false;
        // The four step keys go to edxKeyDown and are consumed, so the line edit does not also
        // handle them. Other keys reach the field and its key filter.
        form_->edxKeyDown(field_, key);
        return true;
    }

private:
    Tfman64* form_;
    QLineEdit* field_;
};
}  // namespace

void Tfman64::build() {
    QFont f = font();
    f.setPixelSize(kFontPx);
    setFont(f);
    mlog = named(new TMemo(this), "mlog");
    mlog->setMinimumWidth(kLogMinWidth);
    dired1 = named(new platform::DirectoryEdit(this), "dired1");
    edcomstend = edit(this, "edcomstend", 50);
    edvn = edit(this, "edvn");
    btcon = button(this, "btcon", "Connect");
    btstop = button(this, "btstop", "Stop");
    btGetAmp = button(this, "btGetAmp", "Amp+Prlz");
    btprolaz = button(this, "btprolaz", "Prolaz");
    btoslo = button(this, "btoslo", "Oslo");
    btfot = button(this, "btfot", "btfot");
    Button1 = button(this, "Button1", "Move");
    btsetzero = button(this, "btsetzero", "SetZero");
    edx = edit(this, "edx");
    Edy = edit(this, "Edy");
    Edch = edit(this, "Edch", 50);
    edchone = edit(this, "edchone", 50);
    edakr = edit(this, "edakr", 50);
    edcnt = edit(this, "edcnt", 50);
    edcntmax = edit(this, "edcntmax", 50);
    cbaprlz = named(new QCheckBox(QStringLiteral("Amp+Prlz"), this), "cbaprlz");
    cbaprlz->setChecked(true);
    // The sample text gives the label the width of a full line before the first reading.
    lbamp = named(new QLabel(QStringLiteral("A9999 L1234.5 S4096"), this), "lbamp");
    lbtest = named(new QLabel(this), "lbtest");
    rgmode = named(new QGroupBox(QStringLiteral("angles"), this), "rgmode");
    rgmodeItems = new QButtonGroup(this);
    auto* modes = new QVBoxLayout(rgmode);
    int idx = 0;
    // Button ids 0, 1 and 2 equal the Mode values; mode() and setMode rely on this.
    for (const char* item : {"manual", "amp", "amp-15"}) {
        auto* r = named(new QRadioButton(QString::fromUtf8(item), rgmode), std::string("rgmode_") + item);
        rgmodeItems->addButton(r, idx++);
        modes->addWidget(r);
    }
    rgmodeItems->button(Manual)->setChecked(true);
    // Not started here; showEvent starts the timer and hideEvent stops it.
    tamp = new QTimer(this);
    tamp->setInterval(kAmpLineMs);

    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    auto* top = new QHBoxLayout;
    top->addWidget(label("COM"));
    top->addWidget(edcomstend);
    top->addWidget(label("Материалы:"));
    top->addWidget(dired1, 1);
    top->addWidget(label("VN"));
    top->addWidget(edvn);
    auto* grid = new QGridLayout;
    // Each inner list is one grid row, placed column by column in order.
    const std::vector<std::vector<QWidget*>> rows = {
        {btcon, btstop, btfot},
        {btGetAmp, cbaprlz, btprolaz, btoslo},
        {label("гор"), edx, label("вер"), Edy},
        {Button1, btsetzero, label("ch"), Edch},
        {label("CH"), edchone, label("akr"), edakr},
        {label("cnt"), edcnt, label("cntmax"), edcntmax},
    };
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) grid->addWidget(rows[r][c], r, c);
    auto* right = new QVBoxLayout;
    right->addLayout(grid);
    right->addWidget(rgmode);
    right->addWidget(lbamp);
    right->addWidget(lbtest);
    right->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addWidget(mlog, 3);
    body->addLayout(right, 2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(body, 1);
    resize(860, 560);
}

void Tfman64::connectHandlers() {
    const auto click = [this](QPushButton* b, void (Tfman64::*h)()) {
        // The member pointer is captured by value, so each button keeps its own handler.
        QObject::connect(b, &QPushButton::clicked, this, [this, h] { (this->*h)(); });
    };
    click(btcon, &Tfman64::btconClick);
    click(btstop, &Tfman64::btstopClick);
    click(btGetAmp, &Tfman64::btGetAmpClick);
    click(btprolaz, &Tfman64::btprolazClick);
    click(btoslo, &Tfman64::btosloClick);
    click(btfot, &Tfman64::btfotClick);
    click(Button1, &Tfman64::Button1Click);
    click(btsetzero, &Tfman64::btsetzeroClick);
    QObject::connect(cbaprlz, &QCheckBox::clicked, this, [this] { cbaprlzClick(); });
    // idClicked comes only from user clicks, not from setMode's setChecked; EdchKeyPress therefore
    // calls rgmodeClick itself.
    QObject::connect(rgmodeItems, &QButtonGroup::idClicked, this, [this] { rgmodeClick(); });
    QObject::connect(tamp, &QTimer::timeout, this, [this] { tampTimer(); });
    // editingFinished fires on Enter or when focus leaves, so a finished folder entry is checked
    // and saved once.
    QObject::connect(dired1, &QLineEdit::editingFinished, this, [this] { dired1Change(); });
    for (QLineEdit* angle : {edx, Edy}) {
        platform::FieldEvents::attach(angle, [this, angle](platform::KeyChar& k) { edxKeyPress(angle, k); });
        // Owned by the field, so it needs no other reference.
        new AngleKeys(this, angle);
    }
    for (auto [field, exit] : {std::pair{edakr, &Tfman64::edakrExit}, std::pair{edcnt, &Tfman64::edcntExit},
                               std::pair{edcntmax, &Tfman64::edcntmaxExit}})
        platform::FieldEvents::attach(
            field, [this, exit](platform::KeyChar& k) { limitedKeyPress(k, exit); },
            [this, exit] { (this->*exit)(); });
    // Edch and edvn have no exit handler: they act only on an accepted key, not when focus leaves.
    platform::bindFields(this, {{Edch, &Tfman64::EdchKeyPress, nullptr},
                                {edchone, &Tfman64::edchoneKeyPress, &Tfman64::edchoneExit},
                                {edcomstend, &Tfman64::edcomstendKeyPress, &Tfman64::edcomstendExit},
                                {edvn, &Tfman64::edvnKeyPress, nullptr}});
}
