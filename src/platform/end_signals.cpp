// The end signals through a pipe: the handler writes the signal's number, the message loop reads
// it through a socket notifier and hands it on.
#include "platform/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace platform {

namespace {

constexpr std::array<int, 3> kEndSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe is made once and kept for the process's life: a handler running on another thread as
// the handlers are given back could otherwise write into a descriptor closed and reused meanwhile.
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;
std::atomic<bool> g_taken{false};
std::array<struct sigaction, kEndSignals.size()> g_previous{};
std::array<bool, kEndSignals.size()> g_handled{};

extern "C" void onEndSignal(int signal) {
    // Only async-signal-safe calls here: one write of one byte, errno kept for the code the signal
    // interrupted. A full pipe drops the byte; the ones in it already end the program.
    const int savedErrno = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        const ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

bool makePipe() {
    if (g_readFd >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    return true;
}

// Empties the pipe, giving each signal's number to take.
template <typename Take>
void drain(Take take) {
    unsigned char buf[64];
    for (;;) {
        const ssize_t n = ::read(g_readFd, buf, sizeof buf);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) take(buf[i]);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // empty (EAGAIN), or nothing more to read
    }
}

}  // namespace

EndSignals::EndSignals() {
    if (g_taken.exchange(true)) return;
    if (!makePipe()) {
        g_taken = false;
        return;
    }
    // A signal left from an earlier owner is none of this one's.
    drain([](int) {});
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the program's reads and waits see nothing of the signal.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
        // A signal the program was started to ignore stays ignored: nohup's SIGHUP, SIGINT of a
        // program a shell started in the background.
        g_handled[i] = ::sigaction(kEndSignals[i], nullptr, &g_previous[i]) == 0 &&
                       g_previous[i].sa_handler != SIG_IGN &&
                       ::sigaction(kEndSignals[i], &action, nullptr) == 0;
    }
    installed_ = true;
}

EndSignals::EndSignals(std::function<void(int)> onSignal) : EndSignals() {
    deliverTo(std::move(onSignal));
}

void EndSignals::deliverTo(std::function<void(int)> onSignal) {
    if (!installed_) return;
    onSignal_ = std::move(onSignal);
    if (notifier_) return;
    // The pipe holds what came so far: it is read as soon as the message loop looks at it.
    notifier_ = std::make_unique<QSocketNotifier>(g_readFd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { deliver(); });
}

EndSignals::~EndSignals() {
    if (!installed_) return;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i)
        if (g_handled[i]) ::sigaction(kEndSignals[i], &g_previous[i], nullptr);
    notifier_.reset();
    g_taken = false;
}

void EndSignals::deliver() {
    drain([this](int signal) {
        if (onSignal_) onSignal_(signal);
    });
}

std::string endSignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

}  // namespace platform
