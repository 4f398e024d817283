// The FSK link test's timer and fields, the current-source buttons, and the controls of the
// start-up page and the calibration page that these steps read.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "factory/selftest.h"
#include "platform/delphi.h"
#include "platform/ui/field_events.h"
#include "production/fm_manufacture.h"

namespace {

// Fallbacks for text that does not parse: 5 for the error threshold and 10 for the read count. The
// read-count field starts with the text "50", so its fallback differs from its initial value.
constexpr int kDefaultThreshold = 5, kDefaultReads = 10;

// Event filter that calls its callback each time the watched object receives a focus-in event.
class EnterEvents : public QObject {
public:
    EnterEvents(QObject* parent, std::function<void()> onEnter)
        : QObject(parent), onEnter_(std::move(onEnter)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) onEnter_();
        // Returning false passes every event on to the widget, so the filter only observes and
        // never consumes.
        return false;
    }

private:
    std::function<void()> onEnter_;
};

}  // namespace

// The station starts the test first; the tfsk timer then drives tfskTimer until fskTick reports
// the end.
void TfmManufacture::startFskTest() {
    factory::fskStart(station);
    tfsk->start();
}

factory::FskOptions TfmManufacture::fskOptions() {
    // Port and threshold are masked to their low byte, so a port of 257 becomes 1. Unparsable text
    // gives port 0 and threshold 5. onEnd stops tfsk, which endRun and FormCloseQuery check to see
    // whether the test still runs.
    return {
        .port = static_cast<std::uint8_t>(platform::StrToIntDef(edfskport->text().toStdString(), 0) & 0xFF),
        .threshold = platform::StrToIntDef(edpfsk->text().toStdString(), kDefaultThreshold) & 0xFF,
        .identify = [this] { return ConBroadcast(); },
        .onEnd = [this] { tfsk->stop(); }};
}

void TfmManufacture::tfskTimer() {
    // The options are rebuilt from the fields on every tick, so edits made during the test reach
    // the next tick. The buttons are restored only on the tick where fskTick returns true.
    if (!factory::fskTick(station, fskOptions())) return;
    btDO->setText(QString::fromUtf8("Сделать"));
    btDO->setEnabled(true);
    btvldo->setText(QStringLiteral("GO"));
}

void TfmManufacture::edfsknExit() {
    // Unparsable text becomes 10, and the number is written back so the field shows the value
    // actually used.
    run.man_fskn = platform::StrToIntDef(edfskn->text().toStdString(), kDefaultReads);
    edfskn->setText(QString::number(run.man_fskn));
}

void TfmManufacture::edfskportExit() {
    // SPr may be unset, and then leaving the port field does nothing.
    if (SPr) SPr();
}

// Each current button puts "uA" back into the set-point field unless the operator is typing in it.
// It then calls setCurrent with 0, 4000 or 20000 for the off, 4 mA and 20 mA buttons.
void TfmManufacture::rbi0Click() {
    if (!edsetcur->hasFocus()) edsetcur->setText(QStringLiteral("uA"));
    setCurrent(0);
}

void TfmManufacture::rbi4Click() {
    if (!edsetcur->hasFocus()) edsetcur->setText(QStringLiteral("uA"));
    setCurrent(4000);
}

void TfmManufacture::rbi20Click() {
    if (!edsetcur->hasFocus()) edsetcur->setText(QStringLiteral("uA"));
    setCurrent(20000);
}

// Every widget is parented to its page, so it exists even when the page has no grid layout; it is
// only placed when a grid is found.
void TfmManufacture::buildFactoryControls() {
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    btdefcb = named(new QPushButton(QStringLiteral("Default"), TabSheetCalibration), "btdefcb");
    // The default button goes to row 8, column 0 of the calibration page's grid.
    if (auto* g = qobject_cast<QGridLayout*>(TabSheetCalibration->layout())) g->addWidget(btdefcb, 8, 0);
    connect(btdefcb, &QPushButton::clicked, this, [this] { btdefcbClick(); });

    auto* g = qobject_cast<QGridLayout*>(tsvl->layout());
    cbfz = named(new QComboBox(tsvl), "cbfz");
    edfskport = named(new QLineEdit(tsvl), "edfskport");
    edpfsk = named(new QLineEdit(QStringLiteral("5"), tsvl), "edpfsk");
    edfskn = named(new QLineEdit(QStringLiteral("50"), tsvl), "edfskn");
    edsetcur = named(new QLineEdit(QStringLiteral("uA"), tsvl), "edsetcur");
    rbi0 = named(new QRadioButton(QString::fromUtf8("Выкл."), tsvl), "rbi0");
    rbi4 = named(new QRadioButton(QString::fromUtf8("4 мА"), tsvl), "rbi4");
    rbi20 = named(new QRadioButton(QString::fromUtf8("20 мА"), tsvl), "rbi20");
    btvldo = named(new QPushButton(QStringLiteral("GO"), tsvl), "btvldo");
    if (g) {
        g->addWidget(cbfz, 2, 1);
        g->addWidget(new QLabel(QStringLiteral("COM"), tsvl), 3, 0);
        g->addWidget(edfskport, 3, 1);
        g->addWidget(new QLabel(QStringLiteral("% ERR"), tsvl), 4, 0);
        g->addWidget(edpfsk, 4, 1);
        g->addWidget(new QLabel(QStringLiteral("NUM"), tsvl), 5, 0);
        g->addWidget(edfskn, 5, 1);
        g->addWidget(rbi0, 6, 0);
        g->addWidget(rbi4, 6, 1);
        g->addWidget(rbi20, 6, 2);
        g->addWidget(edsetcur, 7, 0);
        g->addWidget(btvldo, 8, 0);
    }
    connect(rbi0, &QRadioButton::clicked, this, [this] { rbi0Click(); });
    connect(rbi4, &QRadioButton::clicked, this, [this] { rbi4Click(); });
    connect(rbi20, &QRadioButton::clicked, this, [this] { rbi20Click(); });
    // tfsk must exist before this call, because its timeout is connected here.
    connect(tfsk, &QTimer::timeout, this, [this] { tfskTimer(); });
    // The number and port fields ignore keystrokes and act only when the operator leaves them.
    platform::FieldEvents::attach(
        edfskn, [](platform::KeyChar&) {}, [this] { edfsknExit(); });
    platform::FieldEvents::attach(
        edfskport, [](platform::KeyChar&) {}, [this] { edfskportExit(); });
    // edsetcur handles each key itself. The EnterEvents filter, owned by the field, calls
    // edsetcurEnter whenever the field gains focus.
    platform::FieldEvents::attach(edsetcur, [this](platform::KeyChar& k) { edsetcurKeyPress(k); });
    edsetcur->installEventFilter(new EnterEvents(edsetcur, [this] { edsetcurEnter(); }));
}
