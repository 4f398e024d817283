// The QR scanner of the board-test stand: a serial device on a pseudo-terminal of its own that
// sends a scanned label's characters as bytes (no line end), whole or in two pieces with a gap
// between them. It can vanish (its line hangs up) and come back under the same name.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sensorsim {

class QrScanner {
public:
    QrScanner() = default;
    ~QrScanner();
    QrScanner(const QrScanner&) = delete;
    QrScanner& operator=(const QrScanner&) = delete;

    // The name the device is reached by (a link to the pseudo-terminal), before start.
    void setStablePath(const std::string& path) { stablePath_ = path; }
    std::string devicePath() const { return stablePath_.empty() ? ptsPath_ : stablePath_; }
    bool start();
    // A label scanned: its characters sent at once, or the first `split` of them, then the rest
    // gapMs after the client has taken the first piece (from a thread of its own, so the caller may
    // go on at once): the rest follows the reader, however late a busy machine lets it read.
    bool scan(const std::string& label);
    bool scanInPieces(const std::string& label, std::size_t split, int gapMs);
    // The last label sent in pieces, as the scanner sent it: the last moment its first piece was
    // known to wait in the line for the reader (when it was sent, or a later look that found it
    // there), and when the rest was sent.
    struct Pieces {
        std::chrono::steady_clock::time_point firstInLine;
        std::optional<std::chrono::steady_clock::time_point> restSent;
    };
    Pieces pieces() const;
    // Bytes that wait in the line for the reader.
    int waiting() const;
    // The scanner unplugged: its line hangs up. comeBack plugs it in again.
    void vanish();
    bool comeBack() { return start(); }

private:
    bool send(const std::string& bytes) const;
    void joinPiece();
    int master_ = -1, slave_ = -1;
    std::string ptsPath_, stablePath_;
    std::thread piece_;
    mutable std::mutex m_;
    Pieces pieces_;
};

}  // namespace sensorsim
