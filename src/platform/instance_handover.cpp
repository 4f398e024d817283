#include "platform/instance_handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QString>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/instance_lock.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kAckBytes = 8;
// A sender writes its whole hand-over right after connecting; one that stalls longer than this
// is given up, so a stuck peer cannot hold the receiving window.
constexpr int kReceiveStallMs = 2000;
// The sender looks for the acknowledgement this often and delivers its own messages between.
constexpr int kAckPollMs = 100;

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t getU32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool fillAddress(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Reads exactly n bytes, waiting at most kReceiveStallMs for each piece.
bool readExactly(int fd, char* buf, std::size_t n, int stallMs) {
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, stallMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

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

bool sameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

}  // namespace

fs::path handoverSocketPath(const std::string& version) {
    return instanceLockFolder() / ("kavcfg0-" + version + ".sock");
}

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

HandoverServer::HandoverServer() = default;

HandoverServer::~HandoverServer() {
    close();
}

bool HandoverServer::listen(const fs::path& path, Handler handler, Refusal refusal) {
    close();
    error_.clear();
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) {
        error_ = path.string() + ": name too long for a local socket";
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
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(previous);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        error_ = path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    handler_ = std::move(handler);
    refusal_ = std::move(refusal);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { serveWaiting(); });
    return true;
}

void HandoverServer::close() {
    notifier_.reset();
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

void HandoverServer::serveWaiting() {
    while (fd_ >= 0) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            return;  // nothing more waiting
        }
        serveOne(client);
    }
}

void HandoverServer::serveOne(int client) {
    auto refuse = [&](const std::string& why) {
        ::close(client);
        if (refusal_) refusal_(why);
    };
    if (!sameUser(client)) return refuse("hand-over from another user refused");
    unsigned char header[kHeaderBytes];
    if (!readExactly(client, reinterpret_cast<char*>(header), kHeaderBytes, kReceiveStallMs))
        return refuse("hand-over without its size");
    const std::uint32_t size = getU32(header);
    // The announced size is checked before anything is read into a buffer of that size.
    if (size > kHandoverMaxChars * 2) return refuse("hand-over too long: " + std::to_string(size) + " bytes");
    std::string bytes(size, '\0');
    if (!readExactly(client, bytes.data(), size, kReceiveStallMs))
        return refuse("hand-over cut short: " + std::to_string(size) + " bytes announced");
    std::vector<std::string> args;
    if (!decodeHandoverArgs(bytes, args)) return refuse("hand-over is not UTF-16 text");
    std::string ack;
    putU32(ack, WM_CMDLN_ACK);
    putU32(ack, static_cast<std::uint32_t>(kCmdlnTaken));
    writeAll(client, ack);
    ::close(client);
    if (handler_) handler_(args);
}

HandoverResult sendHandover(const fs::path& path, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) {
    const std::string payload = encodeHandoverArgs(args);
    if (payload.size() > kHandoverMaxChars * 2) return HandoverResult::TooLong;
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) return HandoverResult::NoReceiver;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandoverResult::NoReceiver;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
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
            const ssize_t r = ::read(fd, buf, kAckBytes - ack.size());
            if (r <= 0) break;  // closed without (a whole) acknowledgement
            ack.append(buf, static_cast<std::size_t>(r));
            if (ack.size() == kAckBytes) {
                const auto* a = reinterpret_cast<const unsigned char*>(ack.data());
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
