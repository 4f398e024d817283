// A window's global that builds the window on its first use. The program's windows are made once
// and then only shown and hidden; a window that nothing needs before it is first shown costs its
// memory only from then on. Every use of the global (`->`, `*`, taking the pointer) builds it;
// asking whether there is one (`if (w)`, `w == nullptr`) does not.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

namespace platform {

template <typename T>
class LazyWindow {
public:
    LazyWindow() = default;
    LazyWindow(const LazyWindow&) = delete;
    LazyWindow& operator=(const LazyWindow&) = delete;

    // A window made elsewhere (or none): the global names it and builds nothing.
    LazyWindow& operator=(T* window) {
        window_ = window;
        build_ = nullptr;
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
    // The window if it is made already, without making it.
    T* built() const { return window_; }

    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }
    explicit operator bool() const { return window_ != nullptr || static_cast<bool>(build_); }
    friend bool operator==(const LazyWindow& w, std::nullptr_t) { return !static_cast<bool>(w); }

private:
    mutable T* window_ = nullptr;
    mutable std::function<void()> build_;
};

}  // namespace platform
