/*
 * A small comment window holding a line of text, a switch and an OK button. An event filter
 * catches Enter on the text and on the switch and routes it into the key handlers. A handler marks
 * a key as used by clearing it. Enter in the text presses OK, which accepts the window. Enter on
 * the switch toggles it and moves focus to OK. Typing in the text sets the switch to match whether
 * the text is empty, except while an existing monitor window is running. Each showing puts the
 * focus in the text.
 */
#include "monitor/fm_comment.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "monitor/form7.h"

platform::LazyWindow<TfmComment> fmComment;

namespace {

// The constructor uses these as the window's minimum and maximum size, so it can only be resized
// by a few pixels.
constexpr int kMinWidth = 250, kMaxWidth = 258, kMinHeight = 120, kMaxHeight = 131;

}  // namespace

TfmComment::TfmComment(QWidget* parent)
    : platform::Form("fmComment", QString::fromUtf8("Комментарий"), parent) {
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QString::fromUtf8("Текст комментария:"), this);
    edComment = new QLineEdit(this);
    edComment->setObjectName(QStringLiteral("edComment"));
    CBComment = new QCheckBox(QString::fromUtf8("Вставлять комментарий в фотографии"), this);
    CBComment->setObjectName(QStringLiteral("CBComment"));
    btOK = new QPushButton(QString::fromUtf8("ОК"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setAutoDefault(false);
    layout->addWidget(Label1);
    layout->addWidget(edComment);
    layout->addWidget(CBComment);
    layout->addWidget(btOK);
    setMinimumSize(kMinWidth, kMinHeight);
    setMaximumSize(kMaxWidth, kMaxHeight);
    // Without these filters, Enter would reach the line edit and the check box directly and never
    // get to the key handlers.
    edComment->installEventFilter(this);
    CBComment->installEventFilter(this);
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(edComment, &QLineEdit::textChanged, this, [this] { edCommentChange(); });
}

void TfmComment::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    FormActivate();
}

bool TfmComment::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == edComment || watched == CBComment)) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            QChar key('\r');
            if (watched == edComment)
                edCommentKeyPress(key);
            else
                CBCommentKeyPress(key);
            // A handler that cleared the key has used it, so returning true keeps the widget from
            // also acting on Enter; every other key goes on to the base filter.
            if (key.isNull()) return true;
        }
    }
    return platform::Form::eventFilter(watched, event);
}

void TfmComment::FormActivate() {
    edComment->setFocus();
}

void TfmComment::btOKClick() {
    accept();
}

void TfmComment::edCommentKeyPress(QChar& key) {
    // Any other character passes through unchanged; clearing the key tells eventFilter to swallow
    // Enter.
    if (key != '\r') return;
    key = QChar();
    btOK->click();
}

void TfmComment::CBCommentKeyPress(QChar& key) {
    if (key != '\r') return;
    key = QChar();
    CBComment->toggle();
    btOK->setFocus();
}

// While the monitor runs the switch stays as the operator set it: the running recorders use it.
void TfmComment::edCommentChange() {
    // built() is tested first so the monitor window is read only when it already exists; a comment
    // emptied while the monitor runs leaves the switch unchanged.
    if (Form7.built() != nullptr && Form7->fl_MonitorOn) return;
    CBComment->setChecked(!edComment->text().isEmpty());
}
