// A window's handlers stop with its destructor: the controls that go after it (a field with the
// focus reporting its edit finished) call none of them.
#include "platform/ui/form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "common/wait.h"

namespace {

// What the window's handlers did, kept outside the window so that it can be read after the window
// has gone.
struct Calls {
    int editFinished = 0;
    int lambda = 0;
};

// A window as the program makes them: handlers connected to its field, the field taking the focus.
class FieldWindow : public platform::Form {
public:
    explicit FieldWindow(Calls& calls)
        : platform::Form("FieldWindow", QStringLiteral("Field")), calls_(calls) {
        field = new QLineEdit(this);
        connect(field, &QLineEdit::editingFinished, this, &FieldWindow::fieldExit);
        connect(field, &QLineEdit::editingFinished, this, [this] { ++calls_.lambda; });
    }

    void fieldExit() { ++calls_.editFinished; }

    QLineEdit* field;

private:
    Calls& calls_;
};

// The window shown with its field focused and edited, as a user leaves it.
FieldWindow* shownWithFocusedField(Calls& calls) {
    auto* w = new FieldWindow(calls);
    w->show();
    QApplication::setActiveWindow(w);
    w->field->setFocus();
    w->field->setText(QStringLiteral("12"));
    w->field->setModified(true);
    return w;
}

TEST(WindowHandlers, AFocusedFieldReportsItsEditFinishedWhileTheWindowLives) {
    Calls calls;
    FieldWindow* w = shownWithFocusedField(calls);
    ASSERT_TRUE(testutil::waitUntil([&] { return w->field->hasFocus(); }, std::chrono::seconds(5),
                                    "the field to take the focus"));
    // Leaving the field while the window lives reaches both handlers: the case below would show
    // nothing if the field never reported it.
    w->field->clearFocus();
    EXPECT_EQ(calls.editFinished, 1);
    EXPECT_EQ(calls.lambda, 1);
    delete w;
}

TEST(WindowHandlers, NoneRunsOnceTheWindowsDestructorHasBegun) {
    Calls calls;
    FieldWindow* w = shownWithFocusedField(calls);
    ASSERT_TRUE(testutil::waitUntil([&] { return w->field->hasFocus(); }, std::chrono::seconds(5),
                                    "the field to take the focus"));
    delete w;
    EXPECT_EQ(calls.editFinished, 0) << "the field's edit reached the handler of a window being destroyed";
    EXPECT_EQ(calls.lambda, 0);
}

}  // namespace
