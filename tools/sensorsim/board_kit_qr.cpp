/*
 * Acts as a QR scanner on a raw pseudo-terminal: start opens it, and labels are written to the
 * master side for a client reading the slave. scanInPieces sends the first part at once and the
 * rest from a background thread, which records times under m_ for pieces(). scan, scanInPieces and
 * vanish each first join any earlier piece thread, so at most one runs at a time.
 */
#include "sensorsim/board_kit_qr.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

#include "sensorsim/pty.h"

namespace sensorsim {

QrScanner::~QrScanner() {
    joinPiece();
    vanish();
}

bool QrScanner::start() {
    // Starting twice keeps the same terminal.
    if (master_ >= 0) return true;
    RawPty pty;
    if (!openRawPty(pty)) return false;
    master_ = pty.master;
    slave_ = pty.slave;
    ptsPath_ = pty.path;
    if (!stablePath_.empty()) linkStably(ptsPath_, stablePath_);
    return true;
}

bool QrScanner::send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        // write may take fewer bytes than asked, hence the loop; a failing or zero write returns
        // false with part of the label possibly sent.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool QrScanner::scan(const std::string& label) {
    joinPiece();
    return master_ >= 0 && send(label);
}

bool QrScanner::scanInPieces(const std::string& label, std::size_t split, int gapMs) {
    joinPiece();
    // Each moment is taken before the look it stands for: the reader cannot have read the piece
    // before it.
    const auto sending = std::chrono::steady_clock::now();
    if (master_ < 0 || !send(label.substr(0, split))) return false;
    {
        const std::lock_guard hold(m_);
        // Clearing restSent marks the rest as not yet sent for this label.
        pieces_ = {sending, std::nullopt};
    }
    const std::string rest = label.substr(split);
    // rest is captured by value so the thread does not depend on the caller's label.
    piece_ = std::thread([this, rest, gapMs] {
        // The first piece waits in the line until the client reads it; a client that never does
        // gets the rest after a while all the same.
        constexpr auto kLookEvery = std::chrono::milliseconds(1);
        constexpr auto kGiveUp = std::chrono::seconds(10);
        const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
        for (;;) {
            const auto look = std::chrono::steady_clock::now();
            // Polls every 1 ms while bytes wait for the reader, moving firstInLine forward; stops
            // once the reader has taken them, or after 10 s.
            if (look >= giveUp || waiting() <= 0) break;
            {
                const std::lock_guard hold(m_);
                pieces_.firstInLine = look;
            }
            std::this_thread::sleep_for(kLookEvery);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        send(rest);
        const auto sent = std::chrono::steady_clock::now();
        const std::lock_guard hold(m_);
        pieces_.restSent = sent;
    });
    return true;
}

QrScanner::Pieces QrScanner::pieces() const {
    const std::lock_guard hold(m_);
    return pieces_;
}

int QrScanner::waiting() const {
    int n = 0;
    // FIONREAD on the slave counts unread bytes; a closed slave or a failing ioctl gives 0.
    return slave_ >= 0 && ::ioctl(slave_, FIONREAD, &n) == 0 ? n : 0;
}

void QrScanner::joinPiece() {
    if (piece_.joinable()) piece_.join();
}

void QrScanner::vanish() {
    joinPiece();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // Both set to -1 so start opens a new terminal and a second vanish closes nothing.
    master_ = slave_ = -1;
}

}  // namespace sensorsim
