// The hand-over of a command line from a later copy of the program to the configuring copy, in
// place of a window message between the two: a per-user local socket (mode 0600) in the user's
// runtime folder, served by the copy that holds the configuring slot.
//
// One hand-over is one connection: the sender writes a header (the size in bytes of the text,
// 32 bits, little-endian) and then the argument list as UTF-16LE text, the arguments separated by
// a zero character, so an argument with blanks arrives whole. The receiver reads exactly the
// announced size and answers with the acknowledgement (the message number and wParam, 32 bits
// each, little-endian).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"

class QSocketNotifier;

namespace platform {

// The acknowledgement: WM_USER + 20 with wParam 1 means the command line was taken.
constexpr std::uint32_t WM_CMDLN_ACK = WM_USER + 20;
constexpr WParam kCmdlnTaken = 1;
// The longest text a receiver takes, in UTF-16 units (the receiver always took at most 1000).
constexpr std::size_t kHandoverMaxChars = 1000;
// A sender writes its whole hand-over right after connecting; one whose hand-over has not all
// arrived within this time is dropped.
constexpr int kHandoverReceiveLimitMs = 3000;

// The socket of the configuring copy of this program version.
std::filesystem::path handoverSocketPath(const std::string& version);

// Encodes the arguments as the bytes that follow the header, and back. decode gives false for
// an odd byte count.
std::string encodeHandoverArgs(const std::vector<std::string>& args);
bool decodeHandoverArgs(const std::string& bytes, std::vector<std::string>& args);

// The receiving end, served on the UI thread. Each complete hand-over is acknowledged and then
// given to the handler.
class HandoverServer {
public:
    using Handler = std::function<void(const std::vector<std::string>& args)>;
    // A hand-over that cannot be taken (too long, cut short, malformed): what went wrong.
    using Refusal = std::function<void(const std::string& why)>;

    HandoverServer();
    ~HandoverServer();
    HandoverServer(const HandoverServer&) = delete;
    HandoverServer& operator=(const HandoverServer&) = delete;

    // Binds and listens at path; a socket file left by a copy that ended is replaced (the
    // caller holds the configuring slot, so no live copy serves it). False with errorText().
    bool listen(const std::filesystem::path& path, Handler handler, Refusal refusal = {});
    void close();
    bool listening() const { return fd_ >= 0; }
    const std::string& errorText() const { return error_; }

    // Takes every connection waiting now; the notifier calls it when one arrives. Each one is then
    // read as its bytes come, never blocking the UI thread, and dropped when its whole hand-over
    // has not arrived within kHandoverReceiveLimitMs.
    void serveWaiting();

private:
    struct Pending;
    void readSome(int client);
    void drop(int client, const std::string& why);
    void finish(int client);

    std::map<int, std::unique_ptr<Pending>> pending_;
    int fd_ = -1;
    std::filesystem::path path_;
    Handler handler_;
    Refusal refusal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::string error_;
};

// The sending end. The outcome of one hand-over.
enum class HandoverResult {
    Acknowledged,   // the configuring copy took the command line
    NoReceiver,     // no configuring copy of this version is running
    NoAcknowledge,  // it did not answer within the time limit, or answered otherwise
    TooLong,        // the text exceeds what a receiver takes
};

// Sends the arguments and waits for the acknowledgement at most `limit`, delivering this copy's
// messages meanwhile.
HandoverResult sendHandover(const std::filesystem::path& path, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit);

}  // namespace platform
