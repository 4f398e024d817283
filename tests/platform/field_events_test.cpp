/*
 * Checks what FieldEvents::attach adds to a QLineEdit, driven by events sent straight to the
 * field. An exit callback runs on focus loss according to the field's leave rule. A key filter
 * sees each typed character, Enter and Escape included, and may replace it or drop it by setting
 * it to 0 before the field gets it. Escape goes to a Form that takes it from its fields instead of
 * to the filter. decimalKey and isDigit decide what a numeric field's decimal key and digits are.
 */
#include "platform/ui/field_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <vector>

#include "platform/ui/form.h"

namespace {

using platform::FieldEvents;

// One focus-loss case: the field's leave rule, the focus reason sent, and whether the exit
// callback must run.
struct LeaveCase {
    FieldEvents::Leave leave;
    Qt::FocusReason reason;
    bool exits;
};

// WithinWindow runs the exit callback only for Tab and mouse focus changes, not when the window
// deactivates or a popup opens, while AnyFocusLoss runs it for every reason. Each case builds a
// fresh field with an empty key filter, so no count carries over.
TEST(FieldEvents, ExitRunsAsTheFieldsLeaveRuleSays) {
    const std::vector<LeaveCase> cases = {
        {FieldEvents::Leave::WithinWindow, Qt::TabFocusReason, true},
        {FieldEvents::Leave::WithinWindow, Qt::MouseFocusReason, true},
        {FieldEvents::Leave::WithinWindow, Qt::ActiveWindowFocusReason, false},
        {FieldEvents::Leave::WithinWindow, Qt::PopupFocusReason, false},
        {FieldEvents::Leave::AnyFocusLoss, Qt::TabFocusReason, true},
        {FieldEvents::Leave::AnyFocusLoss, Qt::ActiveWindowFocusReason, true},
        {FieldEvents::Leave::AnyFocusLoss, Qt::PopupFocusReason, true},
    };
    for (const LeaveCase& c : cases) {
        QLineEdit field;
        int exits = 0;
        FieldEvents::attach(
            &field, {}, [&exits] { ++exits; }, c.leave);
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(&field, &out);
        EXPECT_EQ(exits, c.exits ? 1 : 0) << "reason " << c.reason;
    }
}

// The filter takes the character by reference: assigning a new one replaces what the field
// inserts, and 0 drops it. Enter and Escape reach the filter as kEnter and kEscape, and the final
// text "b1" shows that Enter was not inserted.
TEST(FieldEvents, KeyFilterSeesEnterAndMayReplaceOrDropACharacter) {
    QLineEdit field;
    std::vector<platform::KeyChar> seen;
    FieldEvents::attach(&field, [&seen](platform::KeyChar& k) {
        seen.push_back(k);
        if (k == u'a') k = u'b';  // replaced
        if (k == u'x') k = 0;     // dropped
    });
    auto press = [&field](Qt::Key key, const QString& text) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&field, &e);
    };
    press(Qt::Key_A, QStringLiteral("a"));
    press(Qt::Key_X, QStringLiteral("x"));
    press(Qt::Key_1, QStringLiteral("1"));
    press(Qt::Key_Return, QStringLiteral("\r"));
    press(Qt::Key_Escape, QString(QChar(27)));
    const std::vector<platform::KeyChar> expected = {u'a', u'x', u'1', platform::kEnter, platform::kEscape};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(field.text(), QStringLiteral("b1"))
        << "a became b, x was dropped, Enter never reached the field";
}

// A window that counts its closes by Escape or the close box.
class CountingForm : public platform::Form {
public:
    // reject() only counts, so Escape leaves the form open for the check.
    CountingForm() : platform::Form("countingForm", QStringLiteral("counting")) {}
    void reject() override { ++rejects; }
    int rejects = 0;
};

// Escape in a field whose filter drops every key it does not know: in a window that takes Escape
// from its fields the window has it (and the filter never does); in any other the filter has it.
TEST(FieldEvents, EscapeGoesToTheWindowThatTakesItFromItsFields) {
    // A fresh form for each setting. The field is parented to the form, so the form deletes it at
    // the end of the iteration.
    for (const bool fromFields : {true, false}) {
        CountingForm form;
        form.setEscapeFromFields(fromFields);
        auto* field = new QLineEdit(&form);
        std::vector<platform::KeyChar> seen;
        FieldEvents::attach(field, [&seen](platform::KeyChar& k) {
            seen.push_back(k);
            k = 0;
        });
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
        QApplication::sendEvent(field, &esc);
        EXPECT_EQ(form.rejects, fromFields ? 1 : 0) << "from fields " << fromFields;
        EXPECT_EQ(seen, fromFields ? std::vector<platform::KeyChar>{} : std::vector{platform::kEscape})
            << "from fields " << fromFields;
    }
}

// The one decimal filter of every numeric field: the mark's keys of both layouts become the mark
// given, once in a field; other keys are left to the field's own filter.
TEST(FieldEvents, DecimalKeysGiveTheMarkOncePerField) {
    struct Case {
        char16_t key;
        const char* text;
        bool decimal;
        char16_t after;
    };
    // ',', '.', '/', 'б' and 'ю' are decimal keys, but uppercase 'Б' is not. A decimal key becomes
    // the given mark while the text has none, and 0, which drops it, once the text holds it. Any
    // other key is left unchanged.
    const Case cases[] = {
        {u',', "12", true, u'.'}, {u'.', "12", true, u'.'},   {u'/', "", true, u'.'},
        {u'б', "1", true, u'.'},  {u'ю', "1", true, u'.'},    {u'ю', "1.5", true, 0},
        {u',', "1.5", true, 0},   {u'Б', "1", false, u'Б'},   {u'7', "1", false, u'7'},
        {u'-', "1", false, u'-'}, {u'a', "1,5", false, u'a'},
    };
    for (const Case& c : cases) {
        char16_t key = c.key;
        EXPECT_EQ(platform::decimalKey(key, QString::fromUtf8(c.text), u'.'), c.decimal)
            << static_cast<int>(c.key) << " in " << c.text;
        EXPECT_EQ(key, c.after) << static_cast<int>(c.key) << " in " << c.text;
    }
    // With ',' as the mark, 'ю' turns into ',', which shows the result follows the mark argument.
    char16_t comma = u'ю';
    EXPECT_TRUE(platform::decimalKey(comma, QStringLiteral("1"), u','));
    EXPECT_EQ(comma, u',') << "the mark given, not a fixed one";
    // Only ASCII 0 to 9 count as digits, not Arabic-Indic or fullwidth ones.
    EXPECT_TRUE(platform::isDigit(u'0') && platform::isDigit(u'9'));
    EXPECT_FALSE(platform::isDigit(u'٣') || platform::isDigit(u'３')) << "no other script's digits";
}

}  // namespace
