// Return typed in a text field of a factory or test window confirms that field and presses no
// button: not the window's first button (STOP, Connect), which a dialog would press as its
// default. Checked in every plain text field of each window (fields with a key filter of their own
// take Return themselves), idle and during a run, and by what the field's confirmation leaves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/memo_reader.h"
#include "common/temp_dir.h"
#include "factory/station.h"
#include "link/tlog.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/field_events.h"
#include "platform/ui/form.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/fm_man3d.h"
#include "testwindows/fm_man3dch.h"
#include "testwindows/fm_man83fch.h"
#include "testwindows/fm_man_ch.h"
#include "testwindows/fm_man_pyxch.h"
#include "testwindows/fman64.h"

namespace {

namespace fs = std::filesystem;

struct WindowCase {
    const char* name;
    std::function<std::unique_ptr<platform::Form>()> make;
};

template <class W>
std::unique_ptr<platform::Form> make() {
    return std::make_unique<W>();
}

const WindowCase kWindows[] = {
    {"3D", make<TfmMan3d>},          {"two-wire", make<TfmMan2w>},
    {"model 34", make<TfmMan83fch>}, {"single sensor", make<TfmManCh>},
    {"3D stand", make<TfmMan3dch>},  {"8x stand", make<TfmManPYXch>},
    {"64-beam", make<Tfman64>},      {"production", make<TfmManufacture>},
};

void returnIn(QWidget* field) {
    field->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(field, &enter);
}

// A field whose own key filter takes Return (a window's handler for it) never lets it reach the
// window.
bool filtersItsKeys(const QWidget* field) {
    for (const QObject* c : field->children())
        if (dynamic_cast<const platform::FieldEvents*>(c)) return true;
    return false;
}

class FieldReturn : public ::testing::Test {
protected:
    void SetUp() override {
        oplog = nullptr;
        man_timescale = 0.01;
        platform::setExecutableDirForTesting(exe.path());
        fs::create_directories(exe.path() / "configs");
    }
    void TearDown() override {
        man_timescale = 1.0;
        platform::setExecutableDirForTesting({});
    }
    // The clicks of every button of the window from now on.
    static std::shared_ptr<std::vector<std::string>> countClicks(QWidget& w) {
        auto clicked = std::make_shared<std::vector<std::string>>();
        for (QPushButton* b : w.findChildren<QPushButton*>())
            QObject::connect(b, &QPushButton::clicked, b,
                             [clicked, b] { clicked->push_back(b->objectName().toStdString()); });
        return clicked;
    }
    static int lines(const TMemo& memo, const std::string& line) {
        int n = 0;
        for (const std::string& l : memoLines(memo)) n += l == line;
        return n;
    }

    testutil::TempDir exe{"kavexeret"}, work{"kavworkret"};
    platform::DialogResponder dialogs;
};

TEST_F(FieldReturn, ReturnInAPlainTextFieldPressesNoButton) {
    for (const WindowCase& c : kWindows) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<platform::Form> w = c.make();
        w->show();
        int fields = 0;
        for (QLineEdit* field : w->findChildren<QLineEdit*>()) {
            if (!field->isVisible() || !field->isEnabled() || filtersItsKeys(field)) continue;
            SCOPED_TRACE(field->objectName().toStdString());
            ++fields;
            const auto clicked = countClicks(*w);
            returnIn(field);
            EXPECT_TRUE(clicked->empty()) << "pressed: " << testing::PrintToString(*clicked);
            EXPECT_TRUE(w->isVisible());
        }
        EXPECT_GT(fields, 0) << "no plain text field: the window's folder field at least";
    }
}

// The folder corrected and confirmed with Return during a 3D or two-wire SIGNAL TEST: the test
// goes on, no STOP in the log.
TEST_F(FieldReturn, ReturnInTheWorkingPathDuringARunStopsNothing) {
    const std::vector<std::function<std::unique_ptr<testwin::TestFrame>()>> frames = {
        [] { return std::make_unique<TfmMan3d>(); }, [] { return std::make_unique<TfmMan2w>(); },
        [] { return std::make_unique<TfmMan83fch>(); }};
    for (const auto& m : frames) {
        const std::unique_ptr<testwin::TestFrame> w = m();
        SCOPED_TRACE(w->objectName().toStdString());
        w->show();
        // STOP the window's default button, as the operator finds it during a run.
        w->btStop->setDefault(true);
        bool stoppedInTheRun = true;
        w->guarded([&] {
            w->dired1->setText(QString::fromStdString(work.path().string()));
            returnIn(w->dired1);
            stoppedInTheRun = w->run.fl_break || w->run.fl_abort();
        });
        EXPECT_FALSE(stoppedInTheRun) << "the run stopped";
        EXPECT_EQ(lines(*w->mlog, "STOP..."), 0);
        EXPECT_EQ(w->dired1->text().toStdString(), work.path().string()) << "the folder kept as typed";
    }
}

// The 64-beam window's folder confirmed with Return is its working folder; Connect is not pressed.
TEST_F(FieldReturn, ReturnInTheSixtyFourBeamFolderTakesItAndConnectsNothing) {
    Tfman64 w;
    w.show();
    const auto clicked = countClicks(w);
    // The showing connects by itself: only what follows the Return counts.
    const std::size_t shown = memoLines(*w.mlog).size();
    w.dired1->setText(QString::fromStdString(work.path().string()));
    returnIn(w.dired1);
    EXPECT_EQ(w.workdir, work.path().string()) << "the folder confirmed";
    EXPECT_TRUE(clicked->empty()) << "pressed: " << testing::PrintToString(*clicked);
    const std::vector<std::string> memo = memoLines(*w.mlog);
    for (std::size_t i = shown; i < memo.size(); ++i)
        EXPECT_EQ(memo[i].find("Connection"), std::string::npos) << "connected: " << memo[i];
}

}  // namespace
