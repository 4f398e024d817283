// Tests only: a sensor simulator serving a pseudo-terminal in the test's process may tell the link
// what became of a frame written to it. The link's reply waits on the simulator's line are scaled
// down, and a machine so busy that it runs the simulator's thread late would otherwise make a reply
// that is on its way miss its wait: the frame is sent again, and a write is taken twice. Where the
// simulator has not yet taken the frame, or is answering it at once, a scaled wait that has run
// out goes on for the reply (see tcom::awaitReply); a frame it leaves unanswered, or answers late
// on purpose, keeps its scaled wait. No line is registered in the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

enum class SimulatedFate {
    NotTaken,     // not read yet, or not a frame the simulator told of
    Answering,    // taken, and its reply going out at once
    NotAnswering  // taken, and no reply, or one late or cut short on purpose
};

class SimulatedLine {
public:
    virtual ~SimulatedLine() = default;
    // Frames the simulator has taken on this line so far.
    virtual std::uint64_t framesTaken() const = 0;
    // The first frame of these bytes taken after the first `takenBefore` frames.
    virtual SimulatedFate fate(std::uint64_t takenBefore, const std::uint8_t* frame, std::size_t n) const = 0;
};

// The line at a device path (as the port opens it), registered for its lifetime; the registry holds
// it until it is unregistered, which waits for a question asked of it meanwhile.
void registerSimulatedLine(const std::string& devicePath, std::shared_ptr<const SimulatedLine> line);
void unregisterSimulatedLine(const std::string& devicePath);
// The frames the line's simulator has taken so far; none where no line is registered.
std::optional<std::uint64_t> simulatedFramesTaken(const std::string& devicePath);
// NotTaken where no line is registered.
SimulatedFate simulatedFate(const std::string& devicePath, std::uint64_t takenBefore,
                            const std::uint8_t* frame, std::size_t n);

}  // namespace platform
