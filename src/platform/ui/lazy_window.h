// A window's global that builds the window on its first use. The program's windows are made once
// and then only shown and hidden; a window that nothing needs before it is first shown costs its
// memory only from then on. Every use of the global (`->`, `*`, `get()`, taking the pointer)
// builds it. The one question that builds nothing is `built()`: the window if it is made, else
// null; `shown(w)` asks it whether the window is shown. Whether a window has something to redraw
// or a state to report is asked there too: a window not made is not shown and is in its initial
// state. Testing the global itself (`if (w)`, `w != nullptr`) does not compile, as it would read
// as that question and either build the window or answer for one that is not made. What is to be
// set in a window not made yet waits for it (`whenMade`): the window made later is then as it
// would have been had it been made and set at that moment.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

template <typename T>
class LazyWindow {
public:
    LazyWindow() = default;
    LazyWindow(const LazyWindow&) = delete;
    LazyWindow& operator=(const LazyWindow&) = delete;

    // A window made elsewhere (or none): the global names it and builds nothing. What waited for
    // the window is set in it now; with none, it is dropped.
    LazyWindow& operator=(T* window) {
        window_ = window;
        build_ = nullptr;
        if (window == nullptr) {
            pending_.clear();
        } else {
            // Taken first: a setting that uses the global finds the window and nothing waiting.
            const std::vector<std::function<void(T&)>> pending = std::exchange(pending_, {});
            for (const auto& apply : pending) apply(*window);
        }
        return *this;
    }
    // The window is made by `build` when first used; `build` names it here.
    void buildOnFirstUse(std::function<void()> build) {
        window_ = nullptr;
        build_ = std::move(build);
    }

    T* get() const {
        if (window_ == nullptr && build_) {
            // Cleared first: while the window is being made its global reads empty, as it did when
            // every window was made at start.
            const std::function<void()> build = std::exchange(build_, nullptr);
            build();
        }
        return window_;
    }
    // Sets something in the window: now if it is made, else as soon as it is, before anything else
    // uses it. Settings wait in the order given.
    void whenMade(std::function<void(T&)> apply) {
        if (window_ != nullptr) {
            apply(*window_);
        } else {
            pending_.push_back(std::move(apply));
        }
    }
    // The window if it is made already, without making it.
    T* built() const { return window_; }

    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }
    // Not questions: ask built(), or get() where the window is to be made.
    explicit operator bool() const = delete;
    friend bool operator==(const LazyWindow&, std::nullptr_t) = delete;

private:
    mutable T* window_ = nullptr;
    mutable std::function<void()> build_;
    std::vector<std::function<void(T&)>> pending_;
};

// Whether the window is shown: a window not made is not, and asking makes none.
template <typename T>
bool shown(const LazyWindow<T>& window) {
    const T* w = window.built();
    return w != nullptr && w->isVisible();
}

}  // namespace platform
