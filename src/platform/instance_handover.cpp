/*
 * Passes one process's command-line arguments to another running instance of the same user over a
 * local stream socket. sendHandover encodes the arguments as UTF-16 units separated by NUL, puts a
 * 4-byte little-endian length in front and waits for an 8-byte acknowledgement while still
 * processing its own messages. HandoverServer listens on an owner-only socket and accepts only
 * connections from the same user. It gathers each connection's bytes in a Pending entry keyed by
 * descriptor, with its own notifier and time limit. A complete message is acknowledged, closed and
 * passed to the handler; every other outcome is reported to the refusal callback.
 */
#include "platform/instance_handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/instance_lock.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The header is the payload's length in bytes; the acknowledgement is two 32-bit values.
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kAckBytes = 8;
// The sender looks for the acknowledgement this often and delivers its own messages between.
constexpr int kAckPollMs = 100;

// Little-endian, lowest byte first: 0x01020304 becomes 04 03 02 01.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The top byte is widened to uint32 before its shift, so it never shifts into an int's sign bit.
std::uint32_t getU32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The path plus its terminating NUL must fit in sun_path, so a path as long as sun_path or longer
// is refused, as is an empty one.
bool fillAddress(const fs::path& path, sockaddr_un& addr) {
    if (path.empty()) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; partial sends are continued,
// EINTR is retried, and any other error or a zero-byte send fails.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        sent += static_cast<std::size_t>(w);
    }
    return true;
}

// SO_PEERCRED gives the credentials the peer had when it connected; they are compared with this
// process's real user id.
bool sameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

}  // namespace

// The version is part of the socket's name, so different version strings use different sockets.
fs::path handoverSocketPath(const std::string& version) {
    const fs::path folder = instanceLockFolder();
    // No folder of this user's own: no socket, rather than one in a folder others control.
    return folder.empty() ? fs::path() : folder / ("kavcfg0-" + version + ".sock");
}

// Arguments are joined with U+0000 and each UTF-16 unit is written low byte first: {"a","b"} gives
// 61 00 00 00 62 00. An empty list and a list of one empty argument both encode to no bytes.
std::string encodeHandoverArgs(const std::vector<std::string>& args) {
    QString text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) text.append(QChar(0));
        text.append(QString::fromStdString(args[i]));
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) * 2);
    for (QChar c : text) {
        bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Fails only on an odd byte count. Splits at every NUL, so empty input decodes to one empty
// argument.
bool decodeHandoverArgs(const std::string& bytes, std::vector<std::string>& args) {
    args.clear();
    if (bytes.size() % 2 != 0) return false;
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u'\0', start);
        const std::u16string piece = text.substr(start, end == std::u16string::npos ? end : end - start);
        args.push_back(QString::fromStdU16String(piece).toStdString());
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return true;
}

// A connection whose hand-over is still arriving.
struct HandoverServer::Pending {
    // Everything received so far, header included.
    std::string bytes;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> limit;
};

HandoverServer::HandoverServer() = default;

HandoverServer::~HandoverServer() {
    close();
}

// Any earlier socket is closed first, so calling listen again replaces it.
bool HandoverServer::listen(const fs::path& path, Handler handler, Refusal refusal) {
    close();
    error_.clear();
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) {
        error_ = path.empty() ? std::string("no folder of this user's own for the hand-over socket")
                              : path.string() + ": name too long for a local socket";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());
    // Owner-only from the moment the name exists: other users must not hand us commands.
    const mode_t previous = ::umask(0177);
    // A umask of 0177 leaves the socket file with mode 0600. The umask is process-wide, so it is
    // restored straight after bind.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(previous);
    // errno comes from whichever call failed; the backlog of 8 limits connections waiting to be
    // accepted.
    if (bound != 0 || ::listen(fd, 8) != 0) {
        error_ = path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    handler_ = std::move(handler);
    refusal_ = std::move(refusal);
    // The listening socket becomes readable when connections wait, which runs serveWaiting.
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { serveWaiting(); });
    return true;
}

// Stops accepting, drops every unfinished hand-over without reporting it, and removes the socket
// file.
void HandoverServer::close() {
    notifier_.reset();
    // The notifiers go before the descriptors they watch.
    std::vector<int> clients;
    for (const auto& entry : pending_) clients.push_back(entry.first);
    pending_.clear();
    for (const int client : clients) ::close(client);
    // The socket file is removed only when this object was listening.
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

// Accepts until the non-blocking accept fails, which with no connection waiting is EAGAIN; each
// accepted connection gets a read notifier and a single-shot timer of kHandoverReceiveLimitMs.
void HandoverServer::serveWaiting() {
    while (fd_ >= 0) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR) continue;
            return;  // nothing more waiting
        }
        if (!sameUser(client)) {
            ::close(client);
            if (refusal_) refusal_("hand-over from another user refused");
            continue;
        }
        auto p = std::make_unique<Pending>();
        p->notifier = std::make_unique<QSocketNotifier>(client, QSocketNotifier::Read);
        QObject::connect(p->notifier.get(), &QSocketNotifier::activated,
                         [this, client] { readSome(client); });
        p->limit = std::make_unique<QTimer>();
        p->limit->setSingleShot(true);
        QObject::connect(p->limit.get(), &QTimer::timeout, [this, client] {
            drop(client, "hand-over not complete within " + std::to_string(kHandoverReceiveLimitMs) + " ms");
        });
        p->limit->start(kHandoverReceiveLimitMs);
        pending_[client] = std::move(p);
        readSome(client);  // what came with the connection
    }
}

// Reads until the socket would block. End of file or an error before the message is complete drops
// the connection: a header announcing 10 bytes followed by 6 and then end of file gives "hand-over
// cut short: 10 bytes announced".
void HandoverServer::readSome(int client) {
    const auto it = pending_.find(client);
    if (it == pending_.end()) return;
    std::string& bytes = it->second->bytes;
    for (;;) {
        char buf[4096];
        const ssize_t r = ::read(client, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest comes later
        if (r <= 0) {
            const std::string announced =
                bytes.size() >= kHeaderBytes
                    ? std::to_string(getU32(reinterpret_cast<const unsigned char*>(bytes.data()))) + " bytes"
                    : std::string("its size");
            return drop(client, bytes.size() < kHeaderBytes
                                    ? "hand-over without its size"
                                    : "hand-over cut short: " + announced + " announced");
        }
        bytes.append(buf, static_cast<std::size_t>(r));
        // The size is unknown until all four header bytes are in.
        if (bytes.size() < kHeaderBytes) continue;
        const std::uint32_t size = getU32(reinterpret_cast<const unsigned char*>(bytes.data()));
        // The announced size is checked before more is taken in.
        if (size > kHandoverMaxChars * 2)
            return drop(client, "hand-over too long: " + std::to_string(size) + " bytes");
        // Bytes past the announced size are ignored: finish takes exactly size bytes after the
        // header.
        if (bytes.size() >= kHeaderBytes + size) return finish(client);
    }
}

// Ignores a client no longer pending. Otherwise removes its entry, closes its descriptor and
// reports why to the refusal callback.
void HandoverServer::drop(int client, const std::string& why) {
    const auto it = pending_.find(client);
    if (it == pending_.end()) return;
    // Called from the connection's own notifier or timer: they go once control is back.
    it->second->notifier->setEnabled(false);
    it->second->notifier.release()->deleteLater();
    it->second->limit->stop();
    it->second->limit.release()->deleteLater();
    pending_.erase(it);
    ::close(client);
    if (refusal_) refusal_(why);
}

// Decoding fails only when the announced size is odd.
void HandoverServer::finish(int client) {
    const auto it = pending_.find(client);
    if (it == pending_.end()) return;
    const std::string& bytes = it->second->bytes;
    const std::uint32_t size = getU32(reinterpret_cast<const unsigned char*>(bytes.data()));
    std::vector<std::string> args;
    if (!decodeHandoverArgs(bytes.substr(kHeaderBytes, size), args))
        return drop(client, "hand-over is not UTF-16 text");
    // The same teardown as in drop, for the same reason.
    it->second->notifier->setEnabled(false);
    it->second->notifier.release()->deleteLater();
    it->second->limit->stop();
    it->second->limit.release()->deleteLater();
    pending_.erase(it);
    // The acknowledgement goes out before the handler runs, so the sender is not kept waiting
    // while the arguments are handled; a failed write is ignored.
    std::string ack;
    putU32(ack, WM_CMDLN_ACK);
    putU32(ack, static_cast<std::uint32_t>(kCmdlnTaken));
    writeAll(client, ack);
    ::close(client);
    // The handler runs after the entry is erased and the client closed, so it may call close or
    // listen without touching this connection.
    if (handler_) handler_(args);
}

// The size is checked before connecting. The socket is blocking, so writeAll waits until
// everything is sent. Afterwards each round polls for up to kAckPollMs, calls processMessages
// whether or not data came, and checks the deadline, so even a zero limit gets one poll.
HandoverResult sendHandover(const fs::path& path, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) {
    const std::string payload = encodeHandoverArgs(args);
    if (payload.size() > kHandoverMaxChars * 2) return HandoverResult::TooLong;
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) return HandoverResult::NoReceiver;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandoverResult::NoReceiver;
    // A receiver run by another user is none of ours: the command line is not handed to it.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || !sameUser(fd)) {
        ::close(fd);
        return HandoverResult::NoReceiver;
    }
    std::string message;
    putU32(message, static_cast<std::uint32_t>(payload.size()));
    message += payload;
    if (!writeAll(fd, message)) {
        ::close(fd);
        return HandoverResult::NoAcknowledge;
    }
    const auto deadline = Clock::now() + limit;
    std::string ack;
    HandoverResult result = HandoverResult::NoAcknowledge;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kAckPollMs);
        if (ready > 0) {
            char buf[kAckBytes];
            // At most the bytes still missing are read, so ack never grows past kAckBytes.
            const ssize_t r = ::read(fd, buf, kAckBytes - ack.size());
            if (r <= 0) break;  // closed without (a whole) acknowledgement
            ack.append(buf, static_cast<std::size_t>(r));
            if (ack.size() == kAckBytes) {
                const auto* a = reinterpret_cast<const unsigned char*>(ack.data());
                // Eight bytes with any other content end the wait with NoAcknowledge.
                if (getU32(a) == WM_CMDLN_ACK && getU32(a + 4) == kCmdlnTaken)
                    result = HandoverResult::Acknowledged;
                break;
            }
        }
        processMessages();
        if (Clock::now() >= deadline) break;
    }
    ::close(fd);
    return result;
}

}  // namespace platform
