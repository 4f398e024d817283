// Where the source generator's controls meet their handlers.
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>

#include "lmaline/source_gen.h"

void TSourceGen::connectHandlers() {
    using platform::FieldEvents;
    // toControls binds the control itself as the sender, so SetControls(o) takes the same branch
    // as a direct call with that control's name.
    const auto toControls = [this](QObject* o) { return [this, o] { SetControls(o); }; };
    // Combo boxes answer the operator's choice only, as a program's own assignment runs no handler.
    for (QComboBox* c : {cbDT, cbsrc, cbfz}) connect(c, &QComboBox::activated, this, toControls(c));
    connect(cbVn, &QComboBox::activated, this, [this] { cbVnChange(cbVn); });
    connect(cbpatern, &QComboBox::activated, this, [this] { cbpaternChange(); });
    for (QCheckBox* b : {cbDTPath, cbzn, cbIgnore, cbwfz, cbonemode, cbdirtmp})
        connect(b, &QCheckBox::toggled, this, toControls(b));
    // RTC goes through cbVnChange, so toggling it also rereads the sensor's results with GetAll,
    // and the "cbrtc" branch of SetControls saves the settings.
    connect(cbrtc, &QCheckBox::toggled, this, [this] { cbVnChange(cbrtc); });
    for (QCheckBox* b : {cballvnum, cbin, cbout})
        connect(b, &QCheckBox::toggled, this, [this] { SavePar(); });
    connect(dirsource, &QLineEdit::textChanged, this, toControls(dirsource));
    // These two folders are saved on every keystroke, but they are checked and created only on
    // Enter or as the field is left (below), so a half-typed path is not made while typing.
    for (QLineEdit* e : {static_cast<QLineEdit*>(dirrab), static_cast<QLineEdit*>(dirsource2)})
        connect(e, &QLineEdit::textChanged, this, [this] { SavePar(); });
    const auto noKey = [](platform::KeyChar&) {};
    FieldEvents::attach(dirwork, noKey, toControls(dirwork));
    for (QLineEdit* e : {static_cast<QLineEdit*>(dirsource2), static_cast<QLineEdit*>(dirrab)})
        FieldEvents::attach(
            e,
            [this, e](platform::KeyChar& k) {
                // Keys other than Enter pass through unchanged.
                if (k == platform::kEnter) SetControls(e);
            },
            [this, e] { SetControls(e); });
    connect(edzn, &QLineEdit::textChanged, this, [this] { edznChange(); });
    connect(edreg, &QLineEdit::textChanged, this, [this] { edregChange(); });
    // One key filter serves all these number fields: anything but digits and Backspace is dropped,
    // and Enter in any of them clears ZNum and renumbers through AutoZnum.
    const auto numberKey = [this](platform::KeyChar& k) { edzn0KeyPress(k); };
    for (QLineEdit* e : {edzn, edn0, ednm, edlm, ednsp, ed4ma, ed20ma, edld, edreg, edzl0})
        FieldEvents::attach(e, numberKey);
    FieldEvents::attach(edh0, numberKey, [this] { edh0Exit(); });
    FieldEvents::attach(edzn0, numberKey, [this] { edzn0Exit(); });
    // These four fields are emptied on leaving when their value falls outside its range.
    for (QLineEdit* e : {edx0, edy0, edc4, edc18})
        FieldEvents::attach(e, numberKey, [this, e] { edx0Exit(e); });
    FieldEvents::attach(edsse, [this](platform::KeyChar& k) { edsseKeyPress(k); });
    edzak->installEventFilter(this);
    edinvoice->installEventFilter(this);
    connect(cbvnzn, &QCheckBox::toggled, this, [this] { cbvnznClick(); });
    connect(cbznt, &QCheckBox::toggled, this, [this] { cbzntClick(); });
    for (QCheckBox* b : {cbfot, cbf3d, cbpyxch})
        connect(b, &QCheckBox::toggled, this, [this, b] { cbfotClick(b); });
    // toutcmp's timeout only stops it, so it ticks at most once per start.
    connect(&toutcmp, &QTimer::timeout, this, [this] { toutcmp.stop(); });
    connect(btDoSrc, &QPushButton::clicked, this, [this] { btDoSrcClick(); });
    connect(btPrepOne, &QPushButton::clicked, this, [this] { btPrepOneClick(); });
    connect(btCpySrc, &QPushButton::clicked, this, [this] { btCpySrcClick(); });
    connect(btcompile, &QPushButton::clicked, this, [this] { btcompileClick(); });
    connect(btgetbin, &QPushButton::clicked, this, [this] { btgetbinClick(); });
    connect(btrvs, &QPushButton::clicked, this, [this] { btrvsClick(); });
    connect(btdoall, &QPushButton::clicked, this, [this] { btdoallClick(); });
}

// The caption is kept as the field's real text: entering a field that shows it empties the field,
// and leaving the field empty puts the caption back. The event is always passed on to the base
// filter afterwards.
bool TSourceGen::eventFilter(QObject* watched, QEvent* event) {
    // The customer and invoice fields show their caption while empty.
    for (auto [e, caption] : {std::pair{edzak, "Заказчик"}, std::pair{edinvoice, "Счёт"}}) {
        if (watched != e) continue;
        const QString placeholder = QString::fromUtf8(caption);
        if (event->type() == QEvent::FocusIn && e->text() == placeholder) e->clear();
        if (event->type() == QEvent::FocusOut && e->text().isEmpty()) e->setText(placeholder);
    }
    return platform::Form::eventFilter(watched, event);
}
