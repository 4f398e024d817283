/*
 * Tests the message layer, which posts messages with WM_USER-based ids to registered targets and
 * runs waits that keep serving the Qt event loop; it also tests the dialog responder and the
 * filter conversion. Recorder is the target: it keeps each message id and the thread it arrived
 * on. The cases check delivery and drop handlers, ordered cross-thread posting, pauses and
 * deadline waits (including while the program is told to end), and the scripted dialog answers.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/message_loop.h"
#include "common/wait.h"
#include "platform/dialogs.h"

namespace {

// Records the thread each message is handled on, so the cross-thread case can check delivery
// happened on the test's thread.
struct Recorder : platform::MessageTarget {
    std::vector<std::uint32_t> msgs;
    std::vector<std::thread::id> threads;
    void handleMessage(std::uint32_t msg, platform::WParam, platform::LParam) override {
        msgs.push_back(msg);
        threads.push_back(std::this_thread::get_id());
    }
};

// Both an unregistered handle and handle 0 make postMessage return false, so a sender that owns a
// payload knows the payload was not taken.
TEST(PostMessage, ToVanishedWindowFailsSoTheSenderFreesThePayload) {
    Recorder r;
    const auto h = platform::registerWindow(&r);
    platform::unregisterWindow(h);
    EXPECT_FALSE(platform::isWindow(h));
    EXPECT_FALSE(platform::postMessage(h, platform::WM_USER + 1, 0, 0));
    EXPECT_FALSE(platform::postMessage(0, platform::WM_USER + 1, 0, 0));
}

// The window is unregistered before any event processing, so delivery finds no window and the drop
// handler runs in its place.
TEST(PostMessage, WindowGoneBeforeDeliveryRunsTheDropHandlerInstead) {
    Recorder r;
    const auto h = platform::registerWindow(&r);
    bool dropped = false;
    ASSERT_TRUE(platform::postMessage(h, platform::WM_USER + 2, 0, 0, [&] { dropped = true; }));
    platform::unregisterWindow(h);
    ASSERT_TRUE(testutil::waitUntil([&] { return dropped; }));
    EXPECT_TRUE(r.msgs.empty());
}

TEST(PostMessage, AMessageDroppedFromTheQueueUndeliveredRunsItsDropHandlerOnce) {
    // What the application's end does to every message still queued.
    Recorder r;
    const auto h = platform::registerWindow(&r);
    int dropped = 0;
    ASSERT_TRUE(platform::postMessage(h, platform::WM_USER + 3, 0, 0, [&] { ++dropped; }));
    // Removing the queued meta-call events discards the posted message as the application's end
    // does. The drop handler must run at that point, and later processing must neither run it
    // again nor deliver the message.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    EXPECT_EQ(dropped, 1);
    platform::processMessages();
    EXPECT_EQ(dropped, 1);
    EXPECT_TRUE(r.msgs.empty());
    platform::unregisterWindow(h);
}

TEST(PostMessage, ADeliveredMessageNeverRunsItsDropHandler) {
    Recorder r;
    const auto h = platform::registerWindow(&r);
    int dropped = 0;
    ASSERT_TRUE(platform::postMessage(h, platform::WM_USER + 4, 0, 0, [&] { ++dropped; }));
    ASSERT_TRUE(testutil::waitUntil([&] { return !r.msgs.empty(); }));
    // Processing again after delivery shows that no late drop follows a delivered message.
    platform::processMessages();
    EXPECT_EQ(dropped, 0);
    platform::unregisterWindow(h);
}

TEST(PostMessage, MessagesFromAnotherThreadArriveOnTheUiThreadInOrder) {
    Recorder r;
    const auto h = platform::registerWindow(&r);
    // All 50 posts come from one other thread that is joined before the wait. Arrival order must
    // therefore match posting order exactly.
    std::thread sender([h] {
        for (std::uint32_t i = 0; i < 50; ++i) platform::postMessage(h, platform::WM_USER + i, i, 0);
    });
    sender.join();
    ASSERT_TRUE(testutil::waitUntil([&] { return r.msgs.size() == 50; }));
    for (std::uint32_t i = 0; i < 50; ++i) EXPECT_EQ(r.msgs[i], platform::WM_USER + i);
    for (auto id : r.threads) EXPECT_EQ(id, std::this_thread::get_id());
    platform::unregisterWindow(h);
}

TEST(PostMessage, PauseKeepsDeliveringMessages) {
    Recorder r;
    const auto h = platform::registerWindow(&r);
    platform::postMessage(h, platform::WM_USER + 7, 0, 0);
    // The message posted just before the pause is delivered during the pause itself.
    platform::pauseWithMessages(10);
    ASSERT_EQ(r.msgs.size(), 1u);
    platform::unregisterWindow(h);
}

TEST(PostMessage, PauseUntilATimePointDeliversMessagesAndEndsNoEarlier) {
    Recorder r;
    const auto h = platform::registerWindow(&r);
    platform::postMessage(h, platform::WM_USER + 8, 0, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(15);
    platform::pauseWithMessagesUntil(until);
    EXPECT_GE(std::chrono::steady_clock::now(), until);
    EXPECT_EQ(r.msgs.size(), 1u);

    // A time point already passed: nothing is waited for, nothing delivered.
    platform::postMessage(h, platform::WM_USER + 9, 0, 0);
    // The time point has already passed, so the message just posted stays queued. The final
    // processMessages runs after the window is gone, so the message is not left queued for the
    // cases that follow.
    platform::pauseWithMessagesUntil(until);
    EXPECT_EQ(r.msgs.size(), 1u);
    platform::unregisterWindow(h);
    platform::processMessages();
}

// The program told to end while a handler below its message loop still waits, whether the end
// comes through quitMessageLoop or from Qt itself, before the handler's wait or during a pause of
// it: that wait goes on receiving its messages and the timer tick it waits for, each of its pauses
// takes its time (no spinning), the waits that may be cut short are, and the loop returns once the
// handler has, with the code it was ended with.
TEST(MessageLoop, AWaitBelowTheProgramsEndGetsItsTickAndTheLoopReturnsAfterIt) {
    using namespace std::chrono;
    // The first case asks for the end before the handler waits. The second asks by a 20 ms timer
    // inside the 60 ms pause. The third does the same through QCoreApplication::exit.
    struct Case {
        const char* name;
        bool byQt;         // QCoreApplication::exit, as Qt ends the loop itself
        bool duringPause;  // asked by a timer inside the first pause, not before the wait
    } const cases[] = {{"asked before the wait", false, false},
                       {"asked during a pause", false, true},
                       {"Qt's own end during a pause", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        const auto h = platform::registerWindow(&r);
        // Both ways of ending pass code 7, which the loop must return.
        auto end = [&] {
            if (c.byQt)
                QCoreApplication::exit(7);
            else
                platform::quitMessageLoop(7);
        };
        QTimer ender;
        ender.setSingleShot(true);
        QObject::connect(&ender, &QTimer::timeout, end);
        bool ticked = false;
        QTimer tick;
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, [&] { ticked = true; });
        int rounds = 0;
        bool cut = false;
        steady_clock::duration cutTook{}, firstPause{};
        platform::WaitEnd waited = platform::WaitEnd::Met;
        const int code = testutil::runMessageLoopWith(
            [&] {
                EXPECT_FALSE(platform::quitRequested());
                if (c.duringPause)
                    ender.start(20);
                else
                    end();
                const auto start = steady_clock::now();
                platform::pauseWithMessages(60);
                firstPause = steady_clock::now() - start;
                // A starved test process may serve the 20 ms timer only after the pause: the end
                // must still come inside a pause, so wait on in pauses until it has come.
                while (ender.isActive() && steady_clock::now() - start < seconds(5))
                    platform::pauseWithMessages(5);
                EXPECT_TRUE(platform::quitRequested());
                // A wait for a timer's tick, as the program's waits are.
                tick.start(40);
                while (!ticked && steady_clock::now() - start < seconds(5)) {
                    platform::pauseWithMessages(5);
                    ++rounds;
                }
                // A message posted after the end request must still be delivered, exactly once.
                platform::postMessage(h, platform::WM_USER + 3, 0, 0);
                platform::pauseWithMessages(5);
                const auto before = steady_clock::now();
                // pauseUnlessQuit returns false when the pending end cuts it short. A
                // waitWithMessages whose condition is never met and that has no deadline must end
                // with Quit. Together both must take under 1000 ms, though the pause alone asks
                // for 2000.
                cut = !platform::pauseUnlessQuit(2000);
                waited = platform::waitWithMessages([] { return false; }, 10, platform::kNoDeadline);
                cutTook = steady_clock::now() - before;
            },
            seconds(30), c.name);
        EXPECT_EQ(code, 7);
        EXPECT_GE(firstPause, milliseconds(60)) << "the end does not cut a pause short";
        EXPECT_TRUE(ticked);
        EXPECT_LE(rounds, 40) << "each pause took its time";
        EXPECT_EQ(r.msgs, std::vector<std::uint32_t>{platform::WM_USER + 3});
        EXPECT_TRUE(cut);
        EXPECT_EQ(waited, platform::WaitEnd::Quit);
        EXPECT_LT(cutTook, milliseconds(1000));
        // Once the loop has returned, the end request is no longer reported.
        EXPECT_FALSE(platform::quitRequested()) << "the loop has returned";
        platform::unregisterWindow(h);
    }
    // Local loops work as before once the loop has returned.
    const auto before = steady_clock::now();
    // With no end pending any more, the pause runs its full 20 ms and returns true.
    EXPECT_TRUE(platform::pauseUnlessQuit(20));
    EXPECT_GE(steady_clock::now() - before, milliseconds(20));
}

// The condition is checked on each poll and first holds on the third look, so the wait ends Met
// with looks at 3. With a 100 ms poll and a 30 ms deadline, the wait must end at the deadline
// rather than after a whole poll.
TEST(MessageLoop, WaitEndsWhenMetOrAtItsDeadlineByTheClock) {
    using namespace std::chrono;
    int looks = 0;
    EXPECT_EQ(platform::waitWithMessages([&] { return ++looks == 3; }, 1, platform::kNoDeadline),
              platform::WaitEnd::Met);
    EXPECT_EQ(looks, 3);
    const auto deadline = steady_clock::now() + milliseconds(30);
    EXPECT_EQ(platform::waitWithMessages([] { return false; }, 100, deadline), platform::WaitEnd::TimedOut);
    EXPECT_GE(steady_clock::now(), deadline);
    EXPECT_LT(steady_clock::now(), deadline + milliseconds(500))
        << "a poll longer than the wait is cut to it";
}

// The script holds one Yes, which the first question takes; once the script is used up, the next
// question gets No. The message box and both questions are recorded as three requests, while the
// beep is counted separately.
TEST(DialogResponder, AnswersByScriptAndRecordsEveryRequest) {
    platform::DialogResponder responder;
    responder.answer(platform::DialogAnswer::Yes);
    platform::showMessage("Ошибка записи", "KAV", platform::DialogKind::Error);
    EXPECT_TRUE(platform::askYesNo("Сохранить параметры во флешь?"));
    EXPECT_FALSE(platform::askYesNo("again"));  // the script is used up: No
    platform::beep();
    const auto asked = responder.asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, "Ошибка записи");
    EXPECT_EQ(asked[0].kind, platform::DialogKind::Error);
    EXPECT_EQ(asked[1].kind, platform::DialogKind::Question);
    EXPECT_EQ(responder.beeps(), 1);
}

// Responders nest: the inner one records while it lives, and once it is gone the outer one
// receives messages again.
TEST(DialogResponder, RestoresTheHandlerItReplaced) {
    platform::DialogResponder outer;
    {
        platform::DialogResponder inner;
        platform::showMessage("inner");
        EXPECT_EQ(inner.texts().size(), 1u);
    }
    platform::showMessage("outer");
    EXPECT_EQ(outer.texts(), std::vector<std::string>{"outer"});
}

// With neither a screen nor a responder, choosing returns empty. A responder hands out its
// scripted files in order and then returns empty, recording each request's initial folder and
// filter.
TEST(DialogResponder, OpenFileDialogsTakeTheScriptedFilesThenChooseNothing) {
    EXPECT_EQ(platform::chooseOpenFile({"/tmp", "cnf|*.cnf", ""}), "") << "no screen, no responder";
    platform::DialogResponder responder;
    responder.answerFile("/tmp/a.cnf");
    EXPECT_EQ(platform::chooseOpenFile({"/tmp", "cnf|*.cnf", ""}), "/tmp/a.cnf");
    EXPECT_EQ(platform::chooseOpenFile({"/home", "bin|*.bin", ""}), "");
    const auto asked = responder.fileRequests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].initialDir, "/tmp");
    EXPECT_EQ(asked[1].filter, "bin|*.bin");
    EXPECT_TRUE(responder.asked().empty()) << "file dialogs are not message boxes";
}

// Filters are description|pattern pairs. A ';'-separated pattern list becomes a space-separated
// list in parentheses, and pairs are joined with ";;". For example, "Images|*.bmp;*.jpg|All|*.*"
// becomes "Images (*.bmp *.jpg);;All (*.*)". An empty string, or a description with no pattern,
// gives an empty filter.
TEST(QtFileFilter, PairsBecomeQtFilters) {
    const std::pair<const char*, const char*> cases[] = {
        {"cnf|*.cnf", "cnf (*.cnf)"},
        {"Программа для датчика(*.bin)|*.bin", "Программа для датчика(*.bin) (*.bin)"},
        {"Images|*.bmp;*.jpg|All|*.*", "Images (*.bmp *.jpg);;All (*.*)"},
        {"", ""},
        {"lone description", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::qtFileFilter(in), out) << in;
}

}  // namespace
