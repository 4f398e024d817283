#include "platform/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/wait.h"
#include "platform/dialogs.h"

namespace {

struct Recorder : platform::MessageTarget {
    std::vector<std::uint32_t> msgs;
    std::vector<std::thread::id> threads;
    void handleMessage(std::uint32_t msg, platform::WParam, platform::LParam) override {
        msgs.push_back(msg);
        threads.push_back(std::this_thread::get_id());
    }
};

TEST(PostMessage, ToVanishedWindowFailsSoTheSenderFreesThePayload) {
    Recorder r;
    const auto h = platform::registerWindow(&r);
    platform::unregisterWindow(h);
    EXPECT_FALSE(platform::isWindow(h));
    EXPECT_FALSE(platform::postMessage(h, platform::WM_USER + 1, 0, 0));
    EXPECT_FALSE(platform::postMessage(0, platform::WM_USER + 1, 0, 0));
}

TEST(PostMessage, WindowGoneBeforeDeliveryRunsTheDropHandlerInstead) {
    Recorder r;
    const auto h = platform::registerWindow(&r);
    bool dropped = false;
    ASSERT_TRUE(platform::postMessage(h, platform::WM_USER + 2, 0, 0, [&] { dropped = true; }));
    platform::unregisterWindow(h);
    ASSERT_TRUE(testutil::waitUntil([&] { return dropped; }));
    EXPECT_TRUE(r.msgs.empty());
}

TEST(PostMessage, MessagesFromAnotherThreadArriveOnTheUiThreadInOrder) {
    Recorder r;
    const auto h = platform::registerWindow(&r);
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
    platform::pauseWithMessagesUntil(until);
    EXPECT_EQ(r.msgs.size(), 1u);
    platform::unregisterWindow(h);
    platform::processMessages();
}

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
