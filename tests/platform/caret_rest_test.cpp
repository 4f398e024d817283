// The text cursor stops blinking after a spell without input and blinks again at the next key.
#include "platform/ui/caret_rest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleHints>

#include "common/wait.h"

namespace {

TEST(CaretRest, StopsBlinkingAtRestAndBlinksAgainAtTheNextKey) {
    QStyleHints* hints = QGuiApplication::styleHints();
    const int before = hints->cursorFlashTime();
    hints->setCursorFlashTime(1000);
    QLineEdit field;
    field.show();
    {
        const platform::CaretRest caret(50);
        EXPECT_TRUE(caret.blinking());
        ASSERT_TRUE(testutil::waitUntil([&] { return !caret.blinking(); }));
        EXPECT_EQ(hints->cursorFlashTime(), 0) << "line edits stop their blink timers";

        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&field, &key);
        EXPECT_TRUE(caret.blinking());
        EXPECT_EQ(hints->cursorFlashTime(), 1000);
        EXPECT_EQ(field.text(), "a") << "the key still reaches the field";

        // Input that is no key or press leaves it resting.
        ASSERT_TRUE(testutil::waitUntil([&] { return !caret.blinking(); }));
        QEvent hover(QEvent::HoverMove);
        QApplication::sendEvent(&field, &hover);
        EXPECT_FALSE(caret.blinking());
    }
    EXPECT_EQ(hints->cursorFlashTime(), 1000) << "given back when it goes";
    hints->setCursorFlashTime(before);
}

}  // namespace
