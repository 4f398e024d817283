#include "platform/ui/memo_lines.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// A memo shows CR LF, LF or CR as one line break.
QString lineText(const std::string& s) {
    QString text = QString::fromStdString(s);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // A line is measured when it is first drawn: one wider than the memo brings the horizontal
    // scroll bar only then, after the new line was scrolled to, and the bar takes a line's room
    // at the bottom. The view stays on the newest line while it was there, whatever changes the
    // range (that bar, a resize); a user who scrolled up is left where he is.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (followsNewest_) verticalScrollBar()->setValue(max);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { followsNewest_ = value >= verticalScrollBar()->maximum(); });
}

int TMemo::GetCount() const {
    // An empty document still has one (empty) block; an empty first line is a line all the same.
    return hasLines_ ? document()->blockCount() : 0;
}

void TMemo::Clear() {
    clear();
    hasLines_ = false;
}

int TMemo::Add(const std::string& S) {
    const int index = GetCount();
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    if (hasLines_) c.insertBlock();
    c.insertText(lineText(S));
    hasLines_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    return index;
}

void TMemo::Delete(int Index) {
    const int count = GetCount();
    if (Index < 0 || Index >= count) return;
    QTextCursor c(document()->findBlockByNumber(Index));
    if (Index + 1 < count) {
        // The line with the break that follows it.
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    } else if (Index > 0) {
        // The last line with the break before it.
        c.movePosition(QTextCursor::PreviousBlock);
        c.movePosition(QTextCursor::EndOfBlock);
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    } else {
        c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        hasLines_ = false;
    }
    c.removeSelectedText();
}

std::string TMemo::Get(int Index) const {
    if (Index < 0 || Index >= GetCount()) return {};
    return document()->findBlockByNumber(Index).text().toStdString();
}

void TMemo::Put(int Index, const std::string& S) {
    if (Index < 0 || Index >= GetCount()) return;
    QTextCursor c(document()->findBlockByNumber(Index));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(lineText(S));
}
