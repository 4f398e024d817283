// The first firmware generation's flash service: six 16 KB logical program sectors placed on the
// flash by its kind, program images with their signature at byte 645, the running program's
// identity registers, the parameter-set descriptors and headers, the INF block of 37 words, and
// the service commands (erase, flash read, INF save, sector sum).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sensorsim/boot_transfer.h"

namespace sensorsim {

// The first generation's service registers.
namespace flash1reg {
constexpr std::uint16_t kResult = 65021;
constexpr std::uint16_t kCommand = 65022;
constexpr std::uint16_t kData = 65023;  // data window
constexpr std::uint16_t kInf = 64981;
constexpr int kInfWords = 37;
constexpr std::uint16_t kRunning = 64852;  // running slot x 512
constexpr std::uint16_t kSector = 64888;
constexpr std::uint16_t kAddress = 64882;
constexpr std::uint16_t kCount = 64878;
constexpr std::uint16_t kPsType = 64843;
constexpr std::uint16_t kFlashKind = 64828;  // 1: 4 MBit
constexpr std::uint16_t kSectorResult = 64880;
constexpr std::uint16_t kName = 64844;  // eight registers, a character in each low byte
constexpr std::uint16_t kProgSect = 64885;
constexpr std::uint16_t kTabPs1 = 64949;
constexpr std::uint16_t kResetCount2 = 64860;
constexpr std::uint16_t kRunCount = 64861;
constexpr std::uint16_t kSession = 64872;
}  // namespace flash1reg

namespace flash1cmd {
constexpr std::uint16_t kErase = 1;
constexpr std::uint16_t kRead = 10;
constexpr std::uint16_t kSaveInf = 15;
constexpr std::uint16_t kSectorSum = 32;
constexpr std::uint16_t kSumReady = 0x8000;
constexpr std::uint16_t kSectorTest = 2;
constexpr std::uint16_t kWriteChunk = 23;
constexpr std::uint16_t kRunProgram = 26;
constexpr std::uint16_t kSpeed = 31;
constexpr std::uint16_t kBusy = 1000;
}  // namespace flash1cmd

constexpr int kSectorBytes = 16384;

struct FirstGenProgram {
    bool present = false;
    std::uint16_t type = 0;       // required parameter-set type (signature and INF record)
    std::string name;             // up to eight characters
    std::uint16_t address = 256;  // the address its signature assigns; 256 none
    int bytes = 20000;            // image length: more than one sector uses the second
    bool signature = true;        // the image carries the signature marker
};

struct FirstGenSettings {
    bool fourMbit = false;
    std::array<FirstGenProgram, 3> programs{FirstGenProgram{true, 15, "RESERVE", 1, 20000, true},
                                            FirstGenProgram{true, 15, "KAV-P1", 256, 20000, true},
                                            FirstGenProgram{true, 16, "KAV-P2", 256, 9000, true}};
    // Bindings (INF record word +0) and the types of each program's parameter set (0 absent).
    std::array<std::uint16_t, 3> bindings{1, 2, 3};
    std::array<std::uint16_t, 3> setTypes{15, 15, 16};
    bool infSaveRefused = false;  // command 15 answers 1 and saves nothing
    bool flashKindFails = false;  // the flash-kind register is never answered
};

class FirstGenFlash {
public:
    using Regs = std::map<std::uint16_t, std::uint16_t>;

    using Clock = std::chrono::steady_clock;

    FirstGenFlash(const FirstGenSettings& settings, const TransferFaults& faults);

    void init(Regs& regs, int bootSlot);
    bool command(std::uint16_t code, Regs& regs, Clock::time_point now);
    void tick(Clock::time_point now, Regs& regs);
    std::optional<unsigned> takeSpeed();
    void setFaults(const TransferFaults& faults) {
        faults_ = faults;
        chunks_ = 0;
        stuck_ = false;
    }
    void restart(Regs& regs);
    bool silencesRead(std::uint16_t start, std::uint16_t count) const;
    std::vector<std::uint8_t> sector(std::uint16_t code) const;
    // The word sum of slot k through its last written sector.
    std::uint16_t slotSum(int slot) const;

private:
    std::uint16_t codeOf(int logical) const;
    int tableSector() const;
    void run(Regs& regs, int slot) const;

    void writeChunk(Regs& regs, Clock::time_point now);

    FirstGenSettings settings_;
    TransferFaults faults_;
    std::optional<Clock::time_point> chunkDone_;
    bool stuck_ = false;
    int chunks_ = 0;
    std::optional<unsigned> speed_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> flash_;  // by sector code
    std::set<std::uint16_t> written_;                           // sector codes
    std::vector<std::uint16_t> savedInf_;
};

}  // namespace sensorsim
