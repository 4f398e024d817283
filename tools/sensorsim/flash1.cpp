/*
 * Simulates the first firmware generation's flash service on a register map. init lays program
 * images and parameter-set headers into per-code sector buffers, fills the INF block and starts
 * the boot program through restart. command then serves each service command the loader writes,
 * and tick ends the busy state a written chunk leaves. Chunk writes, init and erase all update the
 * sector buffers in flash_ and the written_ set that slotSum reads, so a sum covers a second
 * sector only while it has been written since its last erase.
 */
#include "sensorsim/flash1.h"

#include <algorithm>
#include <utility>

namespace sensorsim {

namespace {

// Where the six logical program sectors lie on each flash kind.
constexpr std::array<std::uint16_t, 6> kCodes1MBit{0, 1, 2, 3, 4, 5};
// Here the three slots lie on codes 0-1, 4-5 and 8-9, leaving 2, 3, 6 and 7 between them.
constexpr std::array<std::uint16_t, 6> kCodes4MBit{0, 1, 4, 5, 8, 9};
// The sector the parameter-set headers lie in, and what prog_sect then holds.
constexpr std::uint16_t kSetSector1MBit = 6;
constexpr std::uint16_t kSetSector4MBit = 24;
// Headers of sets 0 to 2 start at 0x100, 0x140 and 0x180 of the table sector, each 12 words long.
constexpr std::uint16_t kFirstHeader = 0x100;
constexpr std::uint16_t kHeaderStep = 0x40;
constexpr int kHeaderTypeWord = 5;
constexpr std::uint8_t kErased = 0xFF;
constexpr std::uint16_t kDone = 256;
constexpr std::uint16_t kSumFailed = 1;
constexpr std::uint16_t kSaveRefused = 1;
// A read returns at most 125 words, and a chunk carries 126 bytes, that is 63 words, from the data
// window.
constexpr int kReadMax = 125;
constexpr int kChunkBytes = 126;
// Divisors of the speed command and the line speeds they give.
constexpr std::pair<std::uint16_t, unsigned> kDivisors[] = {
    {1160, 9600}, {286, 38400}, {190, 57600}, {96, 115200}};

// Signature layout of a program image.
constexpr int kMarkerAt = 645;
constexpr int kAddressAt = 646;
constexpr int kTypeAt = 649;
constexpr int kNameAt = 664;
constexpr int kNameStep = 6;
constexpr int kNameChars = 8;
constexpr std::uint8_t kMarker = 0x40;

constexpr int kBootWord = 5;
constexpr int kRecord = 8;
constexpr int kRecordWords = 9;

// A value split over two bytes: its high nibble in the first byte's low nibble, its low nibble
// in the second byte's high nibble.
void putSplit(std::vector<std::uint8_t>& b, int at, int value) {
    b[static_cast<std::size_t>(at)] =
        static_cast<std::uint8_t>((b[static_cast<std::size_t>(at)] & 0xF0) | (value >> 4 & 0x0F));
    b[static_cast<std::size_t>(at + 1)] =
        static_cast<std::uint8_t>((value & 0x0F) << 4 | (b[static_cast<std::size_t>(at + 1)] & 0x0F));
}

// Bytes follow a pattern of position and slot; only images of at least 664 + 6 * 8 = 712 bytes get
// the marker, address, type and name, each split by putSplit.
std::vector<std::uint8_t> image(const FirstGenProgram& p, int slot) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(p.bytes));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + slot * 13 + 1);
    if (b.size() < static_cast<std::size_t>(kNameAt + kNameStep * kNameChars)) return b;
    b[kMarkerAt] = p.signature ? kMarker : 0x41;
    // The address byte's high nibble is 0 when an address is assigned.
    b[kAddressAt] = 0;
    // Address 1 leaves byte 646 at 0x00 and puts 1 in the high nibble of byte 647; with no address
    // (256 and above) byte 646 becomes 0x10 and byte 647 keeps its pattern byte.
    if (p.address < 256)
        putSplit(b, kAddressAt, p.address);
    else
        b[kAddressAt] = 0x10;
    putSplit(b, kTypeAt, p.type);
    // Characters go six bytes apart, at 664, 670 up to 706; short names are padded with zeros and
    // long ones cut to eight.
    for (int i = 0; i < kNameChars; ++i) {
        const int c = i < static_cast<int>(p.name.size())
                          ? static_cast<std::uint8_t>(p.name[static_cast<std::size_t>(i)])
                          : 0;
        putSplit(b, kNameAt + kNameStep * i, c);
    }
    return b;
}

}  // namespace

FirstGenFlash::FirstGenFlash(const FirstGenSettings& settings, const TransferFaults& faults)
    : settings_(settings), faults_(faults) {}

// Each matched speed command yields its line speed once; later calls give nullopt until another
// divisor matches.
std::optional<unsigned> FirstGenFlash::takeSpeed() {
    return std::exchange(speed_, std::nullopt);
}

// A chunk counted as stuck stays at kBusy until setFaults clears stuck_.
void FirstGenFlash::tick(Clock::time_point now, Regs& regs) {
    if (chunkDone_ && now >= *chunkDone_ && !stuck_) {
        chunkDone_.reset();
        regs[flash1reg::kResult] = 0;
    }
}

void FirstGenFlash::writeChunk(Regs& regs, Clock::time_point now) {
    // The chunk goes where the address points and the address moves on, into the next sector
    // when this one is full: the loader names only the first sector.
    const std::uint16_t code = regs[flash1reg::kSector];
    const int at = regs[flash1reg::kAddress];
    // With the address at 16320, n is 64: 32 words are programmed and the address moves to 0 of
    // the next code.
    const int n = std::min(kChunkBytes, kSectorBytes - at);
    auto& sector = flash_[code];
    if (sector.empty()) sector.assign(kSectorBytes, kErased);
    for (int i = 0; i < n / 2; ++i) {
        const std::uint16_t w = regs[static_cast<std::uint16_t>(flash1reg::kData + i)];
        // Programming only clears bits: a byte that was not erased keeps its zeros.
        sector[static_cast<std::size_t>(at + 2 * i)] &= static_cast<std::uint8_t>(w >> 8);
        sector[static_cast<std::size_t>(at + 2 * i + 1)] &= static_cast<std::uint8_t>(w & 0xFF);
    }
    written_.insert(code);
    if (at + n >= kSectorBytes) {
        // code + 1 reaches a program's second half because both flash kinds put logical 2k and
        // 2k+1 on adjacent codes.
        regs[flash1reg::kSector] = static_cast<std::uint16_t>(code + 1);
        regs[flash1reg::kAddress] = 0;
    } else {
        regs[flash1reg::kAddress] = static_cast<std::uint16_t>(at + n);
    }
    ++chunks_;
    // Only the chunk whose running count equals chunkStuckBusy sticks, and a setting of 0 never
    // sticks; the count restarts only in setFaults.
    stuck_ = faults_.chunkStuckBusy != 0 && chunks_ == faults_.chunkStuckBusy;
    regs[flash1reg::kResult] = flash1cmd::kBusy;
    chunkDone_ = now + std::chrono::milliseconds(faults_.chunkBusyMs);
}

std::uint16_t FirstGenFlash::codeOf(int logical) const {
    // Slot k owns logical sectors 2k and 2k+1.
    return (settings_.fourMbit ? kCodes4MBit : kCodes1MBit)[static_cast<std::size_t>(logical)];
}

int FirstGenFlash::tableSector() const {
    return settings_.fourMbit ? kSetSector4MBit : kSetSector1MBit;
}

void FirstGenFlash::init(Regs& regs, int bootSlot) {
    for (int l = 0; l < 6; ++l) flash_[codeOf(l)].assign(kSectorBytes, kErased);
    if (settings_.fourMbit)  // the odd 4 MBit codes between the programs exist too
        for (std::uint16_t c : {2, 3, 6, 7}) flash_[c].assign(kSectorBytes, kErased);
    for (int k = 0; k < 3; ++k) {
        const FirstGenProgram& p = settings_.programs[static_cast<std::size_t>(k)];
        if (!p.present) continue;
        const std::vector<std::uint8_t> b = image(p, k);
        // A 20000-byte image fills the first sector and puts its last 3616 bytes in the second; a
        // 9000-byte image touches only the first, so slotSum covers one sector. Bytes past two
        // sectors are dropped.
        for (std::size_t i = 0; i < b.size() && i < 2 * kSectorBytes; ++i) {
            const std::uint16_t code = codeOf(2 * k + static_cast<int>(i / kSectorBytes));
            flash_[code][i % kSectorBytes] = b[i];
            written_.insert(code);
        }
    }
    auto& sets = flash_[static_cast<std::uint16_t>(tableSector())];
    sets.assign(kSectorBytes, kErased);
    for (int k = 0; k < 3; ++k) {
        const std::uint16_t type = settings_.setTypes[static_cast<std::size_t>(k)];
        const int at = kFirstHeader + kHeaderStep * k;
        // Register kTabPs1+1+k flags whether set k exists and kTabPs1+5+k holds its header offset,
        // written even for an absent set.
        regs[static_cast<std::uint16_t>(flash1reg::kTabPs1 + 1 + k)] = type != 0 ? 1 : 0;
        regs[static_cast<std::uint16_t>(flash1reg::kTabPs1 + 5 + k)] = static_cast<std::uint16_t>(at);
        if (type == 0) continue;
        for (int w = 0; w < 12; ++w) {
            // Word 5 is the set type and the other eleven words are 0x1100 + w, each stored high
            // byte first.
            const std::uint16_t v = w == kHeaderTypeWord ? type : static_cast<std::uint16_t>(0x1100 + w);
            sets[static_cast<std::size_t>(at + 2 * w)] = static_cast<std::uint8_t>(v >> 8);
            sets[static_cast<std::size_t>(at + 2 * w + 1)] = static_cast<std::uint8_t>(v & 0xFF);
        }
    }
    std::vector<std::uint16_t> inf(flash1reg::kInfWords, 0);
    // Word 5 holds the boot slot; the three 9-word records start at words 8, 17 and 26, holding
    // binding, type, a name packed two characters per word in words 2 to 6, and the slot sum in
    // word 7.
    inf[kBootWord] = static_cast<std::uint16_t>(bootSlot);
    for (int k = 0; k < 3; ++k) {
        const FirstGenProgram& p = settings_.programs[static_cast<std::size_t>(k)];
        std::uint16_t* rec = inf.data() + kRecord + kRecordWords * k;
        // The sum is filled even for an absent slot: with its second sector unwritten, the erased
        // first sector gives 8192 words of 0xFFFF, which sum to 0xE000.
        rec[7] = slotSum(k);
        if (!p.present) continue;
        rec[0] = settings_.bindings[static_cast<std::size_t>(k)];
        rec[1] = p.type;
        std::string name = p.name;
        name.resize(10, '\0');
        for (int w = 0; w < 5; ++w)
            rec[2 + w] = static_cast<std::uint16_t>(
                static_cast<std::uint8_t>(name[static_cast<std::size_t>(2 * w)]) << 8 |
                static_cast<std::uint8_t>(name[static_cast<std::size_t>(2 * w + 1)]));
    }
    for (int i = 0; i < flash1reg::kInfWords; ++i)
        regs[static_cast<std::uint16_t>(flash1reg::kInf + i)] = inf[static_cast<std::size_t>(i)];
    savedInf_ = inf;
    regs[flash1reg::kFlashKind] = settings_.fourMbit ? 1 : 0;
    restart(regs);
}

// kRunning is slot x 512, so slot 2 gives 1024; prog_sect gets the table sector, 6 or 24.
void FirstGenFlash::run(Regs& regs, int slot) const {
    const FirstGenProgram& p = settings_.programs[static_cast<std::size_t>(slot)];
    regs[flash1reg::kRunning] = static_cast<std::uint16_t>(slot * 512);
    regs[flash1reg::kPsType] = p.type;
    for (int i = 0; i < kNameChars; ++i)
        regs[static_cast<std::uint16_t>(flash1reg::kName + i)] =
            i < static_cast<int>(p.name.size())
                ? static_cast<std::uint8_t>(p.name[static_cast<std::size_t>(i)])
                : 0;
    regs[flash1reg::kProgSect] = static_cast<std::uint16_t>(tableSector());
}

void FirstGenFlash::restart(Regs& regs) {
    // The INF block comes back as it was last saved.
    for (int i = 0; i < flash1reg::kInfWords; ++i)
        regs[static_cast<std::uint16_t>(flash1reg::kInf + i)] = savedInf_[static_cast<std::size_t>(i)];
    // A boot word outside 0 to 2, or one naming an absent program, falls back to slot 0, which
    // runs whether present or not.
    const int boot = savedInf_[kBootWord];
    const bool runs = boot >= 0 && boot < 3 && settings_.programs[static_cast<std::size_t>(boot)].present;
    run(regs, runs ? boot : 0);
}

// Bytes are summed as big-endian words modulo 65536; a code missing from flash_ adds nothing.
std::uint16_t FirstGenFlash::slotSum(int slot) const {
    std::uint16_t sum = 0;
    const int last = written_.count(codeOf(2 * slot + 1)) != 0 ? 2 : 1;
    for (int s = 0; s < last; ++s) {
        const auto it = flash_.find(codeOf(2 * slot + s));
        if (it == flash_.end()) continue;
        for (std::size_t i = 0; i + 1 < it->second.size(); i += 2)
            sum = static_cast<std::uint16_t>(sum + (it->second[i] << 8 | it->second[i + 1]));
    }
    return sum;
}

// Unknown codes return false; the sector register selects the target of sector test, erase, read
// and sum.
bool FirstGenFlash::command(std::uint16_t code, Regs& regs, Clock::time_point now) {
    const std::uint16_t sector = regs[flash1reg::kSector];
    switch (code) {
        case flash1cmd::kSectorTest: {
            const auto it = flash_.find(sector);
            // A code never created counts as erased and gives 0; any byte other than 0xFF gives 1.
            const bool erased =
                it == flash_.end() || std::all_of(it->second.begin(), it->second.end(),
                                                  [](std::uint8_t b) { return b == kErased; });
            regs[flash1reg::kResult] = erased ? 0 : 1;
            return true;
        }
        case flash1cmd::kWriteChunk:
            writeChunk(regs, now);
            return true;
        case flash1cmd::kSpeed: {
            // Any divisor outside the four listed leaves the pending speed as it was.
            if (faults_.speedIgnored) return true;
            const std::uint16_t div = regs[flash1reg::kResult];
            for (const auto& [d, baud] : kDivisors)
                if (d == div) speed_ = baud;
            return true;
        }
        case flash1cmd::kRunProgram: {
            // The program starts; its start-up counts in the service area's counters.
            const int p = regs[flash1reg::kResult];
            // A slot outside 0 to 2 is ignored without touching a register.
            if (p < 0 || p > 2) return true;
            settings_.programs[static_cast<std::size_t>(p)].present = true;
            run(regs, p);
            ++regs[flash1reg::kResetCount2];
            ++regs[flash1reg::kRunCount];
            return true;
        }
        case flash1cmd::kErase: {
            // On the 4 MBit flash one erase takes both halves of the program.
            const int count = settings_.fourMbit ? 2 : 1;
            for (int i = 0; i < count; ++i) {
                // With 4 MBit and sector 4, codes 4 and 5 are erased and leave written_, so the
                // slot's sum stops at its first sector until the second is written again.
                const auto c = static_cast<std::uint16_t>(sector + i);
                flash_[c].assign(kSectorBytes, kErased);
                written_.erase(c);
            }
            regs[flash1reg::kResult] = kDone;
            return true;
        }
        case flash1cmd::kRead: {
            const int at = regs[flash1reg::kAddress];
            // Word i comes from bytes at + 2i and at + 2i + 1; bytes outside the sector, or of a
            // code never created, read as 0xFF.
            const int count = std::min<int>(regs[flash1reg::kCount], kReadMax);
            const auto it = flash_.find(sector);
            auto byte = [&](int i) -> std::uint8_t {
                if (it == flash_.end() || i < 0 || i >= kSectorBytes) return kErased;
                return it->second[static_cast<std::size_t>(i)];
            };
            for (int i = 0; i < count; ++i)
                regs[static_cast<std::uint16_t>(flash1reg::kData + i)] =
                    static_cast<std::uint16_t>(byte(at + 2 * i) << 8 | byte(at + 2 * i + 1));
            regs[flash1reg::kResult] = kDone;
            return true;
        }
        case flash1cmd::kSaveInf:
            // A refused save keeps the older savedInf_, which the next restart brings back.
            if (settings_.infSaveRefused) {
                regs[flash1reg::kResult] = kSaveRefused;
                return true;
            }
            for (int i = 0; i < flash1reg::kInfWords; ++i)
                savedInf_[static_cast<std::size_t>(i)] =
                    regs[static_cast<std::uint16_t>(flash1reg::kInf + i)];
            regs[flash1reg::kResult] = 0;
            return true;
        case flash1cmd::kSectorSum:
            // Only a slot's first code (logical 0, 2 or 4) is accepted, and its sum covers both
            // halves; any other code sets kSumFailed and leaves the result register unchanged.
            for (int k = 0; k < 3; ++k) {
                if (codeOf(2 * k) != sector) continue;
                regs[flash1reg::kResult] = slotSum(k);
                regs[flash1reg::kSectorResult] = flash1cmd::kSumReady;
                return true;
            }
            regs[flash1reg::kSectorResult] = kSumFailed;
            return true;
        default:
            return false;
    }
}

bool FirstGenFlash::silencesRead(std::uint16_t start, std::uint16_t count) const {
    // start + count is computed in int, so a range ending at 65535 does not wrap.
    return settings_.flashKindFails && start <= flash1reg::kFlashKind &&
           flash1reg::kFlashKind < start + count;
}

std::vector<std::uint8_t> FirstGenFlash::sector(std::uint16_t code) const {
    const auto it = flash_.find(code);
    return it == flash_.end() ? std::vector<std::uint8_t>{} : it->second;
}

}  // namespace sensorsim
