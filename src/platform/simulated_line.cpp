/*
 * Keeps one process-wide map from device path to a simulated line, guarded by a single mutex. Each
 * query looks the path up and asks the line while still holding the lock, so an unregister waits
 * for a question already running. A path with no line gives nullopt or NotTaken. Function-local
 * statics make the map and lock exist at first use.
 */
#include "platform/simulated_line.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

std::mutex& registryLock() {
    static std::mutex m;
    return m;
}

std::map<std::string, std::shared_ptr<const SimulatedLine>>& registry() {
    static std::map<std::string, std::shared_ptr<const SimulatedLine>> lines;
    return lines;
}

}  // namespace

void registerSimulatedLine(const std::string& devicePath, std::shared_ptr<const SimulatedLine> line) {
    std::lock_guard lk(registryLock());
    // Registering a path again replaces its earlier line.
    registry()[devicePath] = std::move(line);
}

void unregisterSimulatedLine(const std::string& devicePath) {
    std::lock_guard lk(registryLock());
    registry().erase(devicePath);
}

std::optional<std::uint64_t> simulatedFramesTaken(const std::string& devicePath) {
    std::lock_guard lk(registryLock());
    const auto it = registry().find(devicePath);
    if (it == registry().end()) return std::nullopt;
    return it->second->framesTaken();
}

SimulatedFate simulatedFate(const std::string& devicePath, std::uint64_t takenBefore,
                            const std::uint8_t* frame, std::size_t n) {
    std::lock_guard lk(registryLock());
    const auto it = registry().find(devicePath);
    return it == registry().end() ? SimulatedFate::NotTaken : it->second->fate(takenBefore, frame, n);
}

}  // namespace platform
