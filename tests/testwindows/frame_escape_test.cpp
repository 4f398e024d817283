// Escape typed in a numeric field of a production test window is the window's Escape: during a
// run it stops the run as STOP does, and the window closes once the run has ended, whatever the
// field's key filter does with keys it does not know.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/memo_reader.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/tlog.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/fm_man3d.h"
#include "testwindows/fm_man83fch.h"
#include "testwindows/fm_man_ch.h"

namespace {

namespace fs = std::filesystem;

struct FieldCase {
    const char* window;
    const char* field;
    std::function<std::unique_ptr<testwin::TestFrame>()> make;
};

template <class W>
std::unique_ptr<testwin::TestFrame> make() {
    return std::make_unique<W>();
}

// The 3D window's distance, KNorm, sensor ID and module angles; the single-sensor window's sensor
// ID; the model-34 window's distance.
const std::vector<FieldCase>& fieldCases() {
    static const std::vector<FieldCase> cases = {
        {"3D", "edl", make<TfmMan3d>},          {"3D", "edkn", make<TfmMan3d>},
        {"3D", "edVN", make<TfmMan3d>},         {"3D", "eda2", make<TfmMan3d>},
        {"3D", "eda3", make<TfmMan3d>},         {"3D", "eda4", make<TfmMan3d>},
        {"3D", "eda5", make<TfmMan3d>},         {"single sensor", "edVN", make<TfmManCh>},
        {"model 34", "edl", make<TfmMan83fch>},
    };
    return cases;
}

class FrameEscape : public ::testing::Test {
protected:
    void SetUp() override {
        oplog = nullptr;
        platform::setExecutableDirForTesting(exe.path());
        fs::create_directories(exe.path() / "configs");
    }
    void TearDown() override { platform::setExecutableDirForTesting({}); }

    static void escapeIn(QWidget* field) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
        QCoreApplication::sendEvent(field, &esc);
    }
    static int stops(const testwin::TestFrame& w) {
        int n = 0;
        for (const std::string& l : memoLines(*w.mlog)) n += l == "STOP...";
        return n;
    }

    testutil::TempDir exe{"kavexeesc"};
    platform::DialogResponder dialogs;
};

TEST_F(FrameEscape, EscapeInAFieldDuringARunStopsItAndTheWindowClosesAfterIt) {
    for (const FieldCase& c : fieldCases()) {
        SCOPED_TRACE(std::string(c.window) + " " + c.field);
        const std::unique_ptr<testwin::TestFrame> w = c.make();
        w->show();
        auto* field = w->findChild<QLineEdit*>(c.field);
        ASSERT_NE(field, nullptr);
        bool stopped = false, shownInTheRun = false;
        // A run of the window's busy gate: it goes on until it is stopped, as every step does.
        w->guarded([&] {
            field->setFocus();
            escapeIn(field);
            stopped = w->run.fl_abort() && w->run.fl_break;
            shownInTheRun = w->isVisible();
            escapeIn(field);
        });
        EXPECT_TRUE(stopped) << "the run went on after Escape in the field: the window did not stop it";
        EXPECT_EQ(stops(*w), 1) << "one stop for two presses";
        EXPECT_TRUE(shownInTheRun) << "the window waits for the run";
        // A window that did not take the Escape keeps no close for the run's end: nothing to wait for.
        if (stopped) {
            // The close kept for the run's end comes with the window's enabling tick after it; this
            // counter hears each tick after the window's own handler.
            int ticks = 0;
            const QMetaObject::Connection tick =
                QObject::connect(w->tflmu, &QTimer::timeout, [&] { ++ticks; });
            EXPECT_TRUE(testutil::waitUntil([&] { return !w->isVisible() || ticks > 0; },
                                            std::chrono::seconds(5),
                                            "the window's enabling tick after the run"));
            QObject::disconnect(tick);
            EXPECT_FALSE(w->isVisible())
                << "still shown after the tick that followed the run: the close was not kept";
        }

        // With no run, Escape in the field closes the window at once.
        w->show();
        escapeIn(field);
        EXPECT_FALSE(w->isVisible()) << "closed by Escape with no run";
    }
}

}  // namespace
