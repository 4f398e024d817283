// A window's global made at its first use: asking whether it is made or shown makes nothing, and
// the global itself is no question.
#include "platform/ui/lazy_window.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <type_traits>

namespace {

using Global = platform::LazyWindow<QWidget>;

// Testing the global as a condition or against nullptr would read as a question and either make
// the window or answer for one not made: neither compiles.
template <typename W>
concept AskedDirectly = requires(const W& w) {
    w == nullptr;
}
|| requires(const W& w) {
    w != nullptr;
}
|| std::is_constructible_v<bool, const W&>;
static_assert(!AskedDirectly<Global>);

TEST(LazyWindow, AskingWhetherItIsMadeOrShownMakesNone) {
    Global global;
    std::unique_ptr<QWidget> window;
    int made = 0;
    global.buildOnFirstUse([&] {
        ++made;
        window = std::make_unique<QWidget>();
        global = window.get();
    });
    EXPECT_EQ(global.built(), nullptr);
    EXPECT_FALSE(platform::shown(global));
    EXPECT_EQ(made, 0);

    global->show();  // a use makes it, once
    EXPECT_EQ(made, 1);
    EXPECT_EQ(global.built(), window.get());
    EXPECT_TRUE(platform::shown(global));
    global->hide();
    EXPECT_FALSE(platform::shown(global));
    EXPECT_EQ(global.get(), window.get());
    EXPECT_EQ(made, 1);
    global = nullptr;
}

}  // namespace
