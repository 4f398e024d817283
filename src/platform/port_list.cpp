#include "platform/port_list.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>

extern char** environ;

namespace platform {
namespace fs = std::filesystem;

namespace {

// More digits than this could overflow an int; no real port has such a number.
constexpr std::size_t kMaxComDigits = 9;

const char* const kAdapterPrefixes[] = {"ttyUSB", "ttyACM", "rfcomm"};

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// k for a name that is prefix followed by a decimal number k, else -1.
long numberAfter(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix) return -1;
    const auto digits = name.substr(prefix.size());
    if (!allDigits(digits) || digits.size() > kMaxComDigits) return -1;
    return std::strtol(std::string(digits).c_str(), nullptr, 10);
}

// The device a path leads to, so that a by-id link, a KAV_COM path and /dev/ttyUSB0 compare equal.
std::string resolved(const fs::path& p) {
    std::error_code ec;
    const auto c = fs::canonical(p, ec);
    return ec ? p.lexically_normal().string() : c.string();
}

PortEntry makeEntry(int com, const std::string& path) {
    return PortEntry{path, "COM" + std::to_string(com), com, path};
}

std::vector<PortEntry> environmentPorts() {
    constexpr std::string_view kPrefix = "KAV_COM";
    std::vector<PortEntry> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos || entry.substr(0, kPrefix.size()) != kPrefix) continue;
        const int com = comNumberFromName(std::string(entry.substr(4, eq - 4)));
        const std::string path(entry.substr(eq + 1));
        if (com > 0 && !path.empty()) out.push_back(makeEntry(com, path));
    }
    return out;
}

// 8250-style drivers create ttyS0..ttyS31 whether or not a UART answers; those without one
// report port type 0 (unknown) and would only fail to open.
bool uartPresent(const fs::path& sysTty) {
    std::error_code ec;
    if (!fs::exists(sysTty / "device", ec)) return false;
    std::ifstream typeFile(sysTty / "type");
    int type = -1;
    if (typeFile >> type) return type != 0;
    return true;  // a driver without the attribute: the device link is all there is to go by
}

// Resolved device -> its first /dev/serial/by-id name. The by-id names carry the adapter's
// vendor, product and serial number, so they stay the same from one plug-in to the next.
std::map<std::string, std::string> byIdNames(const fs::path& byIdDir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto target = resolved(it->path());
        const auto name = it->path().filename().string();
        auto [pos, added] = out.emplace(target, name);
        if (!added && name < pos->second) pos->second = name;
    }
    return out;
}

struct Adapter {
    std::string byId;  // empty when the adapter has no by-id name
    std::string prefix;
    long index = 0;
    std::string path;
};

bool adapterOrder(const Adapter& a, const Adapter& b) {
    if (a.byId.empty() != b.byId.empty()) return !a.byId.empty();
    if (!a.byId.empty() && a.byId != b.byId) return a.byId < b.byId;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.index < b.index;  // ttyUSB2 before ttyUSB10
}

}  // namespace

int comNumberFromName(const std::string& name) {
    if (name.size() < 4) return 0;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
    const long n = numberAfter(std::string_view(name).substr(3), "");
    return n > 0 ? static_cast<int>(n) : 0;
}

std::vector<PortEntry> listPorts() {
    return listPorts(PortScanRoots{});
}

std::vector<PortEntry> listPorts(const PortScanRoots& roots) {
    std::vector<PortEntry> ports = environmentPorts();
    std::set<int> taken;
    std::set<std::string> mapped;
    for (const auto& p : ports) {
        taken.insert(p.com);
        mapped.insert(resolved(p.devicePath));
    }

    const fs::path dev(roots.dev);
    std::vector<Adapter> adapters;
    const auto byId = byIdNames(dev / "serial" / "by-id");
    std::error_code ec;
    for (fs::directory_iterator it(dev, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        const auto path = (dev / name).string();
        if (mapped.count(resolved(path))) continue;
        if (const long k = numberAfter(name, "ttyS"); k >= 0) {
            const int com = static_cast<int>(k) + 1;
            if (!taken.count(com) && uartPresent(fs::path(roots.sysClassTty) / name)) {
                ports.push_back(makeEntry(com, path));
                taken.insert(com);
            }
            continue;
        }
        for (const char* prefix : kAdapterPrefixes) {
            if (const long k = numberAfter(name, prefix); k >= 0) {
                const auto id = byId.find(resolved(path));
                adapters.push_back({id == byId.end() ? std::string() : id->second, prefix, k, path});
            }
        }
    }

    std::sort(adapters.begin(), adapters.end(), adapterOrder);
    int next = kFirstAdapterCom;
    for (const auto& a : adapters) {
        while (taken.count(next)) ++next;
        ports.push_back(makeEntry(next, a.path));
        taken.insert(next);
    }

    std::sort(ports.begin(), ports.end(),
              [](const PortEntry& a, const PortEntry& b) { return a.com < b.com; });
    return ports;
}

std::string devicePathForCom(int com) {
    if (com <= 0) return {};
    if (const char* env = std::getenv(("KAV_COM" + std::to_string(com)).c_str()); env && *env) return env;
    for (const auto& p : listPorts())
        if (p.com == com) return p.devicePath;
    return {};
}

}  // namespace platform
