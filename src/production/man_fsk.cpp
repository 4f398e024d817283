// The FSK link test through the HART modem, the current-source buttons, and the controls of
// the start-up page and the calibration page that these steps read.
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
#include <cmath>

#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "mainwindow/program_state.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "platform/serial.h"
#include "platform/textfile.h"
#include "platform/ui/field_events.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "factory/man_io.h"

namespace {

constexpr std::uint16_t kHartInterface = 1, kRs485Interface = 2;
constexpr std::uint16_t kUnlockWord = 16000;
constexpr int kSwitchPauseMs = 500;  // the sensor moves its interface after the write's reply
constexpr int kNoSensor = 8887;
constexpr int kGiveUpRate = 90, kGiveUpReads = 10;
constexpr int kDefaultThreshold = 5, kDefaultReads = 10;
// Port settings of the two sides (baud / 1200, stop-bit code, parity code).
struct Side {
    std::uint16_t fl_spd;
    std::uint8_t stopbit, parity;
};
constexpr Side kHartSide{1, 0, 1}, kRs485Side{8, 2, 2};

// Replaces the program's link by a closed one with the side's settings; the flag word and the
// interface kind stay.
void makeLink(const Side& side) {
    com_par.fl_spd = side.fl_spd;
    com_par.stopbit = side.stopbit;
    com_par.parity = side.parity;
    if (MainWindowFace* main = mainWindow()) main->renewLink();
}

// The sensor leaves the RS-485 side and the link moves to the modem's port: false when the port
// did not open.
bool moveToModem(std::uint8_t port) {
    // A sensor told to leave RS-485 while the modem's port will not open could be reached on
    // neither side any more: it is switched only when the port opens.
    bool portOpens = false;
    {
        platform::SerialPort probe;
        portOpens = probe.open(port);
    }
    if (portOpens) manio::write(regmap::set_interface, kHartInterface);
    manPause(kSwitchPauseMs);
    makeLink(kHartSide);
    if (!dev_link->opencom(port)) {
        dev_link->t_connect = 0;
        return false;
    }
    dev_link->t_connect = 2;
    return true;
}

int hart(std::int64_t id) {
    std::unique_ptr<trez> rez;
    return waitrez(rez, id);
}

// HART 128: the unlock word, then the RS-485 interface. The status of the unlock write.
int backToRs485() {
    // The long frames go to the address the last identify reply gave; after a test in which no
    // reply came the sensor is asked for it once more.
    if (dev_link->fsk_dt == 0 && dev_link->fsk_zn == 0) hart(dev_link->rh0(0));
    const int status = hart(dev_link->wh128(static_cast<std::uint16_t>(regmap::fsk_unlock), kUnlockWord));
    if (status == 0)
        hart(dev_link->wh128(static_cast<std::uint16_t>(regmap::set_interface), kRs485Interface));
    return status;
}

class EnterEvents : public QObject {
public:
    EnterEvents(QObject* parent, std::function<void()> onEnter)
        : QObject(parent), onEnter_(std::move(onEnter)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) onEnter_();
        return false;
    }

private:
    std::function<void()> onEnter_;
};

}  // namespace

int fskRate(int errors, int reads) {
    return reads <= 0 ? 100 : static_cast<int>(std::trunc(errors * 100.0 / reads + 0.5));
}

bool fskGoesOn(int errors, int reads, int wanted, bool stopped) {
    if (stopped || reads >= wanted) return false;
    return !(fskRate(errors, reads) > kGiveUpRate && reads > kGiveUpReads);
}

bool fskPasses(int errors, int reads, int threshold) {
    return fskRate(errors, reads) <= threshold;
}

std::uint8_t fskread(std::uint8_t port) {
    if (!dev_link || dev_link->t_connect < 2) {
        manRun.man_fskcnt = manRun.man_fskerr = kNoSensor;
        return 1;
    }
    if (manRun.man_fskcnt == 0 && !moveToModem(port)) return 1;
    return hart(dev_link->rh0(0)) == 0 ? 0 : 1;
}

bool fskcheck(std::uint8_t port) {
    if (!dev_link || dev_link->t_connect < 2) return true;
    bool silent = true;
    if (moveToModem(port)) {
        silent = hart(dev_link->rh0(0)) != 0;
        // The sensor answers only on HART until it is told otherwise.
        backToRs485();
    }
    makeLink(kRs485Side);
    return silent;
}

void TfmManufacture::startFskTest() {
    log("FSK test...");
    run.man_fskcnt = 0;
    run.man_fskerr = 0;
    run.man_fskbusy = false;
    tfsk->start();
}

void TfmManufacture::tfskTimer() {
    if (run.man_fskbusy) return;
    run.man_fskbusy = true;
    const auto port =
        static_cast<std::uint8_t>(platform::StrToIntDef(edfskport->text().toStdString(), 0) & 0xFF);
    if (fskread(port) != 0) ++run.man_fskerr;
    ++run.man_fskcnt;
    replaceLast(platform::Format("FSK read: %d ok; %d err; %4.1f%s", run.man_fskcnt - run.man_fskerr,
                                 run.man_fskerr, run.man_fskerr * 100.0 / run.man_fskcnt, "%"));
    pb1->setValue(run.man_fskn > 0 ? std::min(1000, static_cast<int>(1000.0 / run.man_fskn * run.man_fskcnt))
                                   : 1000);
    if (fskGoesOn(run.man_fskerr, run.man_fskcnt, run.man_fskn, run.man_stop)) {
        run.man_fskbusy = false;
        return;
    }
    tfsk->stop();
    if (dev_link && dev_link->t_connect >= 1) {
        if (backToRs485() != 0) {
            log("fsk_w 1818 err");
        } else {
            log("fsk_w 1818 ok");
            log("fsk_w 93,2 goto rs485");
            dev_link->nd0 = 255;
        }
    } else {
        log("fsk_w 1818 err");
    }
    makeLink(kRs485Side);
    const int threshold = platform::StrToIntDef(edpfsk->text().toStdString(), kDefaultThreshold) & 0xFF;
    std::string result;
    if (run.man_stop) {
        result = "FSK test aborted by user";
    } else if (!fskPasses(run.man_fskerr, run.man_fskcnt, threshold)) {
        result = "FSK тестирование не прошёл";
    } else {
        const auto path = platform::executableDir() / (std::to_string(run.man_vnum) + ".fsk");
        if (!platform::writeFileAtomic(path, "")) result = "error: create fsk file";
    }
    if (!result.empty()) log(result);
    log("==============< Г О Т О В О >===============");
    ConBroadcast();
    run.man_busy = false;
    btDO->setText(QString::fromUtf8("Сделать"));
    btDO->setEnabled(true);
    btvldo->setText(QStringLiteral("GO"));
    pb1->setValue(0);
    run.man_fskbusy = false;
}

void TfmManufacture::edfsknExit() {
    run.man_fskn = platform::StrToIntDef(edfskn->text().toStdString(), kDefaultReads);
    edfskn->setText(QString::number(run.man_fskn));
}

void TfmManufacture::edfskportExit() {
    if (SPr) SPr();
}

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

void TfmManufacture::buildFactoryControls() {
    const auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    btdefcb = named(new QPushButton(QStringLiteral("Default"), TabSheetCalibration), "btdefcb");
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
    connect(tfsk, &QTimer::timeout, this, [this] { tfskTimer(); });
    platform::FieldEvents::attach(
        edfskn, [](platform::KeyChar&) {}, [this] { edfsknExit(); });
    platform::FieldEvents::attach(
        edfskport, [](platform::KeyChar&) {}, [this] { edfskportExit(); });
    platform::FieldEvents::attach(edsetcur, [this](platform::KeyChar& k) { edsetcurKeyPress(k); });
    edsetcur->installEventFilter(new EnterEvents(edsetcur, [this] { edsetcurEnter(); }));
}
