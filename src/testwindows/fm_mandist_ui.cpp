// The board-test stand window's controls, built once, and the one place their handlers are
// connected.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/memo_lines.h"
#include "testwindows/fm_mandist.h"

namespace {
using platform::ui::named;
constexpr int kFontPx = 11, kLabelPx = 13, kBigPx = 16;
// tbtn ticks every 50 ms. The QR, switch and indicator timers tick every 100 ms.
constexpr int kButtonMs = 50, kTickMs = 100;
// The switch picture's image and its label keep this size, so drawdip always draws on an image of
// these dimensions.
constexpr int kDipWidth = 300, kDipHeight = 80;

// Only the pixel size changes; the family inherited from the window stays.
void pixels(QWidget* w, int px) {
    QFont f = w->font();
    f.setPixelSize(px);
    w->setFont(f);
}
// Timers are created stopped and owned by their parent. Each is started by the code that needs it.
QTimer* timer(QObject* parent, int ms) {
    auto* t = new QTimer(parent);
    t->setInterval(ms);
    return t;
}
}  // namespace

// Every control exists once build has run, and only then can connectHandlers wire their signals.
void Tfmmandist::build() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(kFontPx);
    setFont(f);
    DERoot = named(new platform::DirectoryEdit(this), "DERoot");
    lbtip = named(new QLabel(QStringLiteral("Модель: "), this), "lbtip");
    lbres = named(new QLabel(this), "lbres");
    pixels(lbtip, kLabelPx);
    pixels(lbres, kLabelPx);
    cbtestlist = named(new QListWidget(this), "cbtestlist");
    mlog = named(new TMemo(this), "mlog");
    mlog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mpcb = named(new QPlainTextEdit(this), "mpcb");
    mpcb->setReadOnly(true);
    mpcb->setFrameShape(QFrame::NoFrame);
    btconnect = named(new QPushButton(QStringLiteral("Подключить"), this), "btconnect");
    btdoall = named(new QPushButton(QStringLiteral("Пуск"), this), "btdoall");
    btstop = named(new QPushButton(QStringLiteral("Стоп"), this), "btstop");
    rg1 = named(new QGroupBox(QStringLiteral("Отметить тесты:"), this), "rg1");
    rball = named(new QRadioButton(QStringLiteral("Все"), rg1), "rball");
    rbleft = named(new QRadioButton(QStringLiteral("Оставшиеся"), rg1), "rbleft");
    rbcustom = named(new QRadioButton(QStringLiteral("Произвольно"), rg1), "rbcustom");
    // "Оставшиеся" is selected at start, so filltestlist ticks only the tests still left.
    rbleft->setChecked(true);
    auto* radios = new QVBoxLayout(rg1);
    for (QRadioButton* r : {rball, rbleft, rbcustom}) radios->addWidget(r);

    // The switch panel lies over the log while a check runs.
    pnsw = named(new QWidget(this), "pnsw");
    imdip = named(new QLabel(pnsw), "imdip");
    dip = QImage(kDipWidth, kDipHeight, QImage::Format_RGB32);
    // The picture starts in the button colour, so its empty state blends into the panel.
    dip.fill(palette().button().color());
    imdip->setFixedSize(kDipWidth, kDipHeight);
    lbsw = named(new QLabel(pnsw), "lbsw");
    lbVal = named(new QLabel(pnsw), "lbVal");
    edind = named(new QLineEdit(pnsw), "edind");
    btnext = named(new QPushButton(QStringLiteral("Далее>"), pnsw), "btnext");
    for (QPushButton* b : {btconnect, btdoall, btstop, btnext}) pixels(b, kBigPx);
    auto* panel = new QVBoxLayout(pnsw);
    panel->addWidget(lbsw);
    panel->addWidget(imdip);
    panel->addWidget(lbVal);
    panel->addWidget(edind);
    panel->addWidget(btnext);
    panel->addStretch(1);
    pnsw->hide();

    // tbtn runs every kButtonMs; the other timers tick every kTickMs.
    tbtn = timer(this, kButtonMs);
    timqr = timer(this, kTickMs);
    tsw8 = timer(this, kTickMs);
    tswh = timer(this, kTickMs);
    tswr = timer(this, kTickMs);
    tswf = timer(this, kTickMs);
    tind = timer(this, kTickMs);

    auto* logArea = new QStackedLayout;
    // In StackAll mode both widgets are laid out in the same area. Whether the log is visible
    // depends only on whether pnsw is shown.
    logArea->setStackingMode(QStackedLayout::StackAll);
    logArea->addWidget(pnsw);
    logArea->addWidget(mlog);
    // The panel, opaque, lies on top of the log; hidden, the log shows. Making it the layout's
    // current widget shows it, so it is hidden again: only a check shows it.
    pnsw->setAutoFillBackground(true);
    logArea->setCurrentWidget(pnsw);
    pnsw->hide();
    auto* left = new QVBoxLayout;
    left->addWidget(DERoot);
    left->addWidget(lbtip);
    // The board names and the test list share the left column's height in a 1:2 ratio.
    left->addWidget(mpcb, 1);
    left->addWidget(lbres);
    left->addWidget(cbtestlist, 2);
    left->addWidget(rg1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btconnect, btdoall, btstop}) buttons->addWidget(b);
    auto* right = new QVBoxLayout;
    right->addLayout(logArea, 1);
    right->addLayout(buttons);
    auto* all = new QHBoxLayout(this);
    // The left column takes two fifths of the width and the log side three fifths.
    all->addLayout(left, 2);
    all->addLayout(right, 3);
    resize(900, 600);
}

void Tfmmandist::connectHandlers() {
    // The handlers are passed as member pointers, so one helper connects every button.
    const auto click = [this](QPushButton* b, void (Tfmmandist::*h)()) {
        QObject::connect(b, &QPushButton::clicked, this, [this, h] { (this->*h)(); });
    };
    click(btconnect, &Tfmmandist::btconnectClick);
    click(btdoall, &Tfmmandist::btdoallClick);
    click(btstop, &Tfmmandist::btstopClick);
    click(btnext, &Tfmmandist::btnextClick);
    QObject::connect(rball, &QRadioButton::clicked, this, [this] { rballClick(); });
    QObject::connect(rbleft, &QRadioButton::clicked, this, [this] { rbleftClick(); });
    QObject::connect(rbcustom, &QRadioButton::clicked, this, [this] { rbcustomClick(); });
    // itemChanged fires for ticks made by code as well. filltestlist, cleantestlist and rballClick
    // block it, so only a tick by hand switches the selection to "Произвольно".
    QObject::connect(cbtestlist, &QListWidget::itemChanged, this, [this] { cbtestlistClickCheck(); });
    QObject::connect(cbtestlist, &QListWidget::itemDoubleClicked, this, [this] { cbtestlistDblClick(); });
    const auto tick = [this](QTimer* t, void (Tfmmandist::*h)()) {
        QObject::connect(t, &QTimer::timeout, this, [this, h] { (this->*h)(); });
    };
    tick(tbtn, &Tfmmandist::tbtnTimer);
    tick(timqr, &Tfmmandist::timqrTimer);
    tick(tsw8, &Tfmmandist::tsw8Timer);
    tick(tswh, &Tfmmandist::tswhTimer);
    tick(tswr, &Tfmmandist::tswrTimer);
    tick(tswf, &Tfmmandist::tswfTimer);
    tick(tind, &Tfmmandist::tindTimer);
    // Only a folder typed anew counts as a change (leaving the field does not).
    QObject::connect(DERoot, &QLineEdit::editingFinished, this, [this] {
        if (!DERoot->isModified()) return;
        DERoot->setModified(false);
        DERootChange();
    });
    // Key filters let the handler change or zero each typed character before the field receives
    // it.
    platform::FieldEvents::attach(DERoot, [this](platform::KeyChar& k) { DERootKeyPress(k); });
    platform::FieldEvents::attach(edind, [this](platform::KeyChar& k) { edindKeyPress(k); });
}
