// Firmware loads through a pseudo-terminal into simulated sensors of both generations, the line
// paced both ways (the first generation's requests land at once; cases that check no time on the
// line run it unpaced at the link's scaled times): what the sensor's slots, INF block and boot
// program hold afterwards, the log, the line speed, and a table of the sensor's faults per generation, each
// followed by a load that succeeds.
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "common/connect_fixture.h"
#include "common/link_time_scale.h"
#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/tlog.h"
#include "platform/ui/memo_lines.h"
#include "service/prog.h"
#include "service/prog_flash.h"
#include "service/prog_image.h"

namespace progwrit {
namespace {

constexpr std::uint16_t kInf = 64908;
constexpr std::uint16_t kInf1 = 64981;
constexpr std::uint16_t kRunning = 65500;
constexpr std::uint16_t kRunning1 = 64852;

// An image file: the length field, L payload bytes and five trailer records (version first).
std::string imageFile(std::uint32_t length, std::uint16_t version, int seed = 1) {
    std::string f{'\x01',
                  '\x02',
                  '\x03',
                  '\x00',
                  static_cast<char>(length >> 16 & 0xFF),
                  static_cast<char>(length >> 24 & 0xFF),
                  static_cast<char>(length & 0xFF),
                  static_cast<char>(length >> 8 & 0xFF)};
    for (std::uint32_t i = 0; i < length; ++i) f += static_cast<char>((i * 13 + seed * 7) % 256);
    const std::uint16_t values[] = {version, 3, 1, 0, 0};
    for (std::uint16_t v : values) {
        f += static_cast<char>(v & 0xFF);
        f += static_cast<char>(v >> 8);
        f += std::string(2, '\0');
    }
    return f;
}

// Shorter reply waits keep a line drop or a silent register short enough for a test; the load's
// tries are its own.
class ShortReplyWaits {
public:
    ShortReplyWaits() : kept_(delay_com) { delay_com = 20; }
    ~ShortReplyWaits() { delay_com = kept_; }
    ShortReplyWaits(const ShortReplyWaits&) = delete;
    ShortReplyWaits& operator=(const ShortReplyWaits&) = delete;

private:
    int kept_;
};

class Load : public connecttest::ConnectTest {
protected:
    // No test here times the erase: a few of the loader's polls at the scale.
    static constexpr int kEraseMs = 100;

    void SetUp() override {
        ConnectTest::SetUp();
        sim.bus.setPaceAtWireSpeed(true);
        sim.bus.setPaceRequestsAtWireSpeed(true);
    }
    // For a case that checks no time on the line, with the link's times at the scale.
    void unpacedLine() {
        sim.bus.setPaceAtWireSpeed(false);
        sim.bus.setPaceRequestsAtWireSpeed(false);
    }
    sensorsim::Sensor& sensor(int address, int version,
                              const std::function<void(sensorsim::SensorConfig&)>& tweak = {}) {
        sensorsim::SensorConfig c = linktest::sensorAt(address, version);
        c.baud = 9600;  // the sensor hears only the speed it was told
        c.programSlots.transfer.eraseMs = kEraseMs;
        // No test here times the session's opening: within the link's pause at the scale.
        c.sessionDelayMs = 20;
        if (tweak) tweak(c);
        return sim.bus.addSensor(c);
    }
    void begin(int address) {
        start();
        form->tcmdln->stop();
        form->TRemotectrl->stop();
        typeAddress(std::to_string(address).c_str());
        form->BitBtn1Click();
        ASSERT_GE(dev_link->t_connect, 2);
        dev_link->sconnect(dev_link->ncom0, address, tcol::SearchMode::DeviceConnection, 1, 35);
        ASSERT_EQ(dev_link->t_connect, 3);
        mark = oplog->str1().size();
    }
    std::string file(const std::string& name, const std::string& bytes) {
        const auto p = dir / name;
        testutil::writeBytes(p, bytes);
        return p.string();
    }
    int load(std::string path, int slot, int trial, int speed) {
        mark = oplog->str1().size();
        Prog->disactiv();
        const int r = Prog->writ(path, slot, trial, speed);
        Prog->activ();
        return r;
    }
    std::vector<std::string> lines() const {
        return {oplog->str1().begin() + static_cast<std::ptrdiff_t>(mark), oplog->str1().end()};
    }
    bool logged(const std::string& line) const {
        const auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    static std::vector<std::uint8_t> transferred(const std::string& f) {
        const std::uint32_t L = static_cast<std::uint8_t>(f[6]) | static_cast<std::uint8_t>(f[7]) << 8;
        return {f.begin() + 4, f.begin() + 4 + L};
    }
    static bool slotHolds(const sensorsim::Sensor& s, int slot, const std::vector<std::uint8_t>& bytes) {
        const std::vector<std::uint8_t> held = s.slotImage(slot);
        return held.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), held.begin());
    }

    // Once `line` is logged the sensor hears nothing until `backAfter` is logged, and then for
    // backMs more; then it hears again.
    void dropTheLineBetween(sensorsim::Sensor& s, const std::string& line, const std::string& backAfter,
                            int backMs) {
        back_.setSingleShot(true);
        QObject::connect(&back_, &QTimer::timeout, [&s] { s.setFaults({}); });
        deaf_.emplace(
            "the line \"" + line + "\" logged", [this, line] { return logged(line); },
            [this, &s, backAfter, backMs] {
                sensorsim::Faults deaf;
                deaf.dropReplies = 1000000;
                s.setFaults(deaf);
                back_.stop();
                backWhen_.emplace(
                    "the line \"" + backAfter + "\" logged", [this, backAfter] { return logged(backAfter); },
                    [this, backMs] { back_.start(backMs); }, kDropLimit, [] {});
            },
            kDropLimit, [] {});
    }
    // The drop's timers stopped and the sensor hearing again.
    void lineBack(sensorsim::Sensor& s) {
        deaf_.reset();
        backWhen_.reset();
        back_.stop();
        s.setFaults({});
    }

    testutil::TempDir dir;
    std::size_t mark = 0;
    // The loader's pauses for the sensor's erase, speed change and restart at the scale; the line
    // keeps its own times, paced both ways.
    testutil::ProgramTimeScale pauses{0.1};

    // The longest a load of these cases waits for a line of its log.
    static constexpr std::chrono::seconds kDropLimit{60};

private:
    std::optional<testutil::ActWhen> deaf_, backWhen_;
    QTimer back_;
};

TEST_F(Load, OverTheHartModemNothingIsSent) {
    sensorsim::Sensor& s = sensor(5, 350);
    begin(5);
    const std::string bytes = imageFile(126 * 7 + 10, 362);
    const std::string path = file("fw.bin", bytes);
    // The modem's frames carry no block number: a load over it is refused before the first frame.
    dev_link->fl_fsk = 1;
    const std::uint64_t frames = sim.bus.framesReceived();
    EXPECT_NE(load(path, 2, 0, 0), 0);
    dev_link->fl_fsk = 0;
    EXPECT_TRUE(logged("Firmware burning over the HART modem is not supported"))
        << testing::PrintToString(lines());
    EXPECT_EQ(sim.bus.framesReceived(), frames) << "nothing went to the sensor";
    EXPECT_FALSE(slotHolds(s, 2, transferred(bytes)));
    EXPECT_EQ(s.reg(kInf + 4), 1) << "the boot program is unchanged";
}

TEST_F(Load, AnUnreadChecksumIsACommunicationErrorNotAMatch) {
    // No time on the line is checked: the silent sensor's reply waits at the scale.
    const testutil::LinkTimesScaled linkTimes;
    unpacedLine();
    const ShortReplyWaits waits;
    sensorsim::Sensor& s = sensor(5, 350);
    begin(5);
    const std::string bytes = imageFile(126 * 4 + 10, 362);
    const std::string path = file("fw.bin", bytes);
    // Once every block is in, the sensor stops answering reads of its status words, where the
    // image's checksum is read.
    constexpr int kWpStatus = 65019;
    {
        const testutil::ActWhen unread(
            "every block in", [&] { return logged("  Data transfer #1         100.0% done"); },
            [&] {
                sensorsim::Faults f;
                f.silentReadRegister = kWpStatus;
                s.setFaults(f);
            },
            kDropLimit, [] {});
        EXPECT_EQ(load(path, 2, 0, 0), 2);
        EXPECT_TRUE(unread.acted());
    }
    s.setFaults({});
    const auto l = lines();
    EXPECT_FALSE(logged("out  CRC: 0")) << testing::PrintToString(l);
    EXPECT_TRUE(logged("Communication error"));
    EXPECT_TRUE(logged("Slot 2 erased and incomplete, INF unchanged"));
    EXPECT_EQ(l.back(), "ERROR during firmware burning: 2");
    EXPECT_EQ(s.reg(kInf + 24 + 13 * 2 + 4), 0) << "the slot's INF record is unchanged";
    EXPECT_EQ(s.reg(kInf + 4), 1) << "the boot program is unchanged";
}

TEST_F(Load, CurrentImageGoesIntoTheNextSlotAtHighSpeedWithTrialBoot) {
    sensorsim::Sensor& s = sensor(5, 350);
    begin(5);
    const std::string bytes = imageFile(126 * 60 + 40, 361);
    const std::string path = file("fw.bin", bytes);
    EXPECT_EQ(load(path, 4, 1, 1), 0);
    const auto l = lines();
    EXPECT_TRUE(logged("Destination: 2"));
    EXPECT_TRUE(logged("speed: 57600"));
    EXPECT_TRUE(logged("Trial reset: Yes"));
    EXPECT_TRUE(logged("Connection on speed 57600 bit/s"));
    EXPECT_TRUE(logged("Erase done"));
    EXPECT_TRUE(logged("  Data transfer #2         100.0% done")) << testing::PrintToString(l);
    EXPECT_TRUE(logged("Program 2 has been set as bootable"));
    EXPECT_EQ(l.back(), "Firmware has been burned successfully");
    EXPECT_TRUE(slotHolds(s, 2, transferred(bytes)));
    EXPECT_EQ(s.reg(kInf + 24 + 13 * 2 + 4), 361) << "the version record";
    EXPECT_EQ(s.reg(kInf + 4), 2) << "the new program boots";
    EXPECT_EQ(s.reg(kRunning), 2);
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u) << "the port is back at 9600";
    EXPECT_EQ(s.listeningBaud() == 0 || s.listeningBaud() == 9600, true);
    EXPECT_EQ(Prog->loadProgress(), -1);
}

// The lines of the log as they come, each with the time it came.
class StampedLog : public LogView {
public:
    struct Line {
        std::string text;
        std::chrono::steady_clock::time_point at;
    };
    int Add(const std::string& S) override {
        lines.push_back({S, std::chrono::steady_clock::now()});
        return static_cast<int>(lines.size()) - 1;
    }
    void Delete(int i) override { lines.erase(lines.begin() + i); }
    std::string Get(int i) const override { return lines[static_cast<std::size_t>(i)].text; }
    void Put(int i, const std::string& S) override { lines[static_cast<std::size_t>(i)].text = S; }
    int GetCount() const override { return static_cast<int>(lines.size()); }
    // The last line starting with `prefix` that came before `t`.
    std::optional<std::chrono::steady_clock::time_point> lastBefore(std::chrono::steady_clock::time_point t,
                                                                    const std::string& prefix) const {
        std::optional<std::chrono::steady_clock::time_point> found;
        for (const Line& l : lines)
            if (l.at < t && l.text.starts_with(prefix)) found = l.at;
        return found;
    }
    std::vector<Line> lines;
};

TEST_F(Load, AtEightE2NoHandshakeLeavesBeforeItsBatchAndNoneIsResent) {
    // Start bit, 8 data bits, even parity and 2 stop bits: 12 bits a character on the line.
    sim.bus.setParityOnLine(true);
    constexpr std::uint16_t kBatchRegister = 65020;
    // The bus stamps a frame when its thread reads it, which a busy machine delays by tens of ms:
    // the line it reckons from a batch's first block may end that much late. So a batch's start is
    // reckoned from what must come before it: the reply before it went out, and the loader logged
    // the batch before it as taken, the last it does before it starts the next one. The batch
    // cannot have left the line before the later of the two and the batch's own line time had
    // passed; a late stamp of the handshake only makes it look later. A handshake that waits for
    // 11 bits a character instead of 12 is early by a twelfth of its batch (about 15 ms for 48
    // blocks at 57600 bit/s); the allowance is only the clocks' reading.
    constexpr auto kEarlyAllowed = std::chrono::milliseconds(2);
    // A reply that goes out this long after its frame was written may have missed the loader's
    // wait (over 50 ms at this speed), and the loader then sends the frame again.
    constexpr auto kLateReply = std::chrono::milliseconds(25);
    struct Handshake {
        std::uint16_t batch;
        std::chrono::steady_clock::time_point written, replied;  // replied: the reply before it
        std::chrono::steady_clock::duration batchOnLine;         // its batch's time on the line
    };
    std::mutex m;
    std::vector<Handshake> handshakes;
    // The frames since the last reply (the batch's blocks, which get none): the reply's time and
    // their line time.
    std::chrono::steady_clock::time_point replied{};
    std::chrono::steady_clock::duration batchOnLine{};
    struct Observed {
        sensorsim::SensorBus& bus;
        ~Observed() { bus.setFrameObserver({}); }
    } observed{sim.bus};
    sim.bus.setFrameObserver([&](const sensorsim::SensorBus::FrameOnLine& f) {
        if (f.replied != replied) {
            replied = f.replied;
            batchOnLine = {};
        }
        if (f.request.function == 16 && f.request.start == kBatchRegister && !f.request.values.empty()) {
            std::lock_guard lk(m);
            handshakes.push_back({f.request.values[0], f.written, f.replied, batchOnLine});
        }
        batchOnLine += f.landed - std::max(f.written, f.lineFree);
    });
    sensorsim::Sensor& s = sensor(5, 350);
    begin(5);
    StampedLog stamped;
    ASSERT_NE(oplog, nullptr);
    oplog->setlines2(&stamped);
    struct Detached {
        ~Detached() {
            if (oplog) oplog->freelines2();
        }
    } detached;
    const std::string bytes = imageFile(126 * 100 + 40, 362);
    const std::string path = file("fw.bin", bytes);
    EXPECT_EQ(load(path, 2, 0, 1), 0) << testing::PrintToString(lines());
    EXPECT_TRUE(slotHolds(s, 2, transferred(bytes)));
    std::lock_guard lk(m);
    ASSERT_GE(handshakes.size(), 3u) << "48, 48 and 5 blocks";
    std::uint16_t batch = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < handshakes.size(); ++i) {
        // Each batch number once, but where a busy machine delayed the simulator's reply to it:
        // the loader sent it again before that reply went out, or the reply went out late. Such
        // a copy follows its first one, not the batch.
        const Handshake& h = handshakes[i];
        if (i > 0 && h.batch == batch) {
            EXPECT_TRUE(h.written < h.replied || h.replied - handshakes[first].written >= kLateReply)
                << "handshake " << batch << " sent again after its reply had come in time";
            continue;
        }
        first = i;
        EXPECT_EQ(h.batch, ++batch) << "the batches in order";
        // The loader logs a batch as taken ("  Data transfer #n"), and a sweep's end, before it
        // starts the next batch; it logs the next one only once this handshake is answered.
        const auto logged = stamped.lastBefore(h.written, "  Data transfer #");
        const auto started = logged && *logged > h.replied ? *logged : h.replied;
        const auto early = started + h.batchOnLine - h.written;
        EXPECT_LE(early, kEarlyAllowed)
            << "handshake " << h.batch << " went out "
            << std::chrono::duration_cast<std::chrono::microseconds>(early).count()
            << " us before its batch had left the line";
    }
    EXPECT_GE(batch, 3) << "48, 48 and 5 blocks";
}

TEST_F(Load, ALineDropDuringAHighSpeedLoadLeavesTheSensorAtTheNormalSpeed) {
    // No time on the line is checked: the silent sensor's reply waits at the scale.
    const testutil::LinkTimesScaled linkTimes;
    unpacedLine();
    const ShortReplyWaits waits;
    sensorsim::Sensor& s = sensor(5, 350);
    begin(5);
    const std::string path = file("fw.bin", imageFile(126 * 100 + 40, 362));
    // After the first batch the line goes dead for longer than the load's own tries last (the
    // handshake's, the closing write's and the first try of the speed command), and comes back
    // while the sensor still listens at 57600 bit/s and the loader keeps trying to reach it.
    dropTheLineBetween(s, "  Data transfer #1", "No answer at 57600 bit/s; trying again", 500);
    EXPECT_NE(load(path, 2, 0, 1), 0);
    lineBack(s);
    const auto l = lines();
    EXPECT_TRUE(logged("Slot 2 erased and incomplete, INF unchanged")) << testing::PrintToString(l);
    EXPECT_EQ(s.listeningBaud(), 9600u)
        << "the sensor was told the normal speed " << testing::PrintToString(l);
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
    EXPECT_EQ(dev_link->t_connect, 3) << "the device connection is open at 9600 bit/s";
    EXPECT_FALSE(logged("KAVCFG set 9600 bit/s"));
    EXPECT_EQ(s.reg(kInf + 4), 1) << "the boot program is unchanged";
}

}  // namespace
}  // namespace progwrit

namespace progwrit {
namespace {

struct CurrentFault {
    const char* name;
    std::function<void(sensorsim::TransferFaults&)> set;
    int speed;
    int result;
    const char* state;    // the line on what the sensor holds; empty: the load succeeded
    const char* line;     // a further line the fault shows
    bool stored = false;  // the slot got every byte all the same (unverified)
};

void PrintTo(const CurrentFault& f, std::ostream* os) {
    *os << f.name;
}

// No row checks a time on the line: the line unpaced, and the link's reply waits and wire times
// at the scale, so that a silent sensor is waited out and the blocks go in a fraction of the time.
class CurrentFaults : public Load, public testing::WithParamInterface<CurrentFault> {
protected:
    void SetUp() override {
        Load::SetUp();
        unpacedLine();
    }
    testutil::LinkTimesScaled linkTimes;
};

TEST_P(CurrentFaults, FailedLoadLeavesTheBootProgramAndThenALoadSucceeds) {
    // A sensor fallen silent is waited out try by try.
    const ShortReplyWaits waits;
    const CurrentFault& row = GetParam();
    sensorsim::Sensor& s = sensor(5, 350);
    sensorsim::TransferFaults faults;
    faults.eraseMs = kEraseMs;
    row.set(faults);
    s.setTransferFaults(faults);
    begin(5);
    // Five blocks: past the block each fault strikes.
    const std::string bytes = imageFile(126 * 4 + 10, 362);
    const std::string path = file("fw.bin", bytes);
    EXPECT_EQ(load(path, 2, 0, row.speed), row.result);
    const auto l = lines();
    if (row.result == 0) {
        EXPECT_TRUE(slotHolds(s, 2, transferred(bytes)));
    } else {
        EXPECT_TRUE(logged(row.state)) << testing::PrintToString(l);
        EXPECT_EQ(l.back(), "ERROR during firmware burning: " + std::to_string(row.result));
        EXPECT_EQ(slotHolds(s, 2, transferred(bytes)), row.stored);
        EXPECT_EQ(s.reg(kInf + 24 + 13 * 2 + 4), 0) << "the slot's INF record is unchanged";
    }
    if (row.line[0] != '\0') {
        EXPECT_TRUE(logged(row.line)) << testing::PrintToString(l);
    }
    EXPECT_EQ(s.reg(kInf + 4), 1) << "the boot program is unchanged";
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);

    s.setTransferFaults(sensorsim::TransferFaults{.eraseMs = kEraseMs});
    dev_link->sconnect(dev_link->ncom0, 5, tcol::SearchMode::DeviceConnection, 1, 35);
    EXPECT_EQ(load(path, 2, 0, 0), 0) << testing::PrintToString(lines());
    EXPECT_TRUE(slotHolds(s, 2, transferred(bytes)));
    EXPECT_EQ(s.reg(kInf + 24 + 13 * 2 + 4), 362);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurrentFaults,
    testing::Values(CurrentFault{"LostBlock", [](auto& f) { f.lostBlock = 3; }, 0, 0, "", ""},
                    CurrentFault{"AckedNotStored", [](auto& f) { f.ackedNotStored = 3; }, 0, 30,
                                 "Slot 2 erased and incomplete, INF unchanged", "CRC does not match"},
                    CurrentFault{"NeverAcked", [](auto& f) { f.neverAcked = 3; }, 0, 13,
                                 "Slot 2 erased and incomplete, INF unchanged", "Blocks not acknowledged: 1",
                                 true},
                    CurrentFault{"SilentMidTransfer",
                                 [](auto& f) {
                                     // Back restarted, the sensor knows no batch: a short silence does.
                                     f.silentAfterBlocks = 4;
                                     f.silentMs = 300;
                                 },
                                 0, 12, "Slot 2 erased and incomplete, INF unchanged", "Write page timeout"},
                    CurrentFault{"PowerLossBetweenBatches", [](auto& f) { f.powerLossAfterBatch = 1; }, 0, 12,
                                 "Slot 2 erased and incomplete, INF unchanged", "Write page timeout", true},
                    CurrentFault{"FlashError", [](auto& f) { f.flashErrorBatch = 1; }, 0, 4,
                                 "Slot 2 erased and incomplete, INF unchanged", "FLASH ERROR", true},
                    CurrentFault{"SpeedIgnored", [](auto& f) { f.speedIgnored = true; }, 1, 11,
                                 "Sensor unchanged", "Error setting sensor connection speed"}),
    [](const testing::TestParamInfo<CurrentFault>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace progwrit

namespace progwrit {
namespace {

// A first-generation program image with its signature: the sensor's own address 5, type 15 and
// a name; no descriptor record is set, so only the slot word is patched.
std::string firstGenImage(std::size_t size) {
    std::string b(size, '\0');
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>((i * 11 + 3) % 256);
    for (int start : {96, 150, 177, 204, 231, 258, 285, 312}) b[static_cast<std::size_t>(start)] = 0;
    auto split = [&b](int at, int value) {
        b[static_cast<std::size_t>(at)] = static_cast<char>(value >> 4 & 0x0F);
        b[static_cast<std::size_t>(at + 1)] = static_cast<char>((value & 0x0F) << 4);
    };
    b[645] = 0x40;
    split(646, 5);
    split(649, 15);
    const std::string name = "NEWPROG";
    for (int i = 0; i < 8; ++i) split(664 + 6 * i, i < 7 ? name[static_cast<std::size_t>(i)] : 0);
    return b;
}

std::vector<std::uint8_t> patchedForSlot(const std::string& image, int slot) {
    std::vector<std::uint8_t> b(image.begin(), image.end());
    b[504] = 0;
    b[505] = static_cast<std::uint8_t>(slot);
    return b;
}

class FirstGen : public Load {
protected:
    void SetUp() override {
        Load::SetUp();
        // A chunk is waited for 61 ms at 57600 bit/s before its 20 ms read, and one the sensor
        // answers later is sent again and written twice. A busy machine wakes the bus's thread
        // late: the line is unpaced, so that the sensor answers at once and the loader, told by
        // the simulator that the reply is owed, waits for it past its fixed wait. (The waits'
        // lengths are held by the flash tests' table.)
        unpacedLine();
        keptSpeed = spd_prog;
        spd_prog = 57600;
    }
    void TearDown() override {
        spd_prog = keptSpeed;
        Load::TearDown();
    }
    sensorsim::Sensor& firstGenSensor(const std::function<void(sensorsim::SensorConfig&)>& tweak = {}) {
        return sensor(5, 150, [&](sensorsim::SensorConfig& c) {
            c.programSlots.firstGen.fourMbit = true;
            if (tweak) tweak(c);
        });
    }
    static bool sectorsHold(const sensorsim::Sensor& s, std::uint16_t code,
                            const std::vector<std::uint8_t>& b) {
        const std::vector<std::uint8_t> first = s.flashSector(code), second = s.flashSector(code + 1);
        for (std::size_t i = 0; i < b.size(); ++i) {
            const std::vector<std::uint8_t>& sec = i < 16384 ? first : second;
            if (sec.size() != 16384 || sec[i % 16384] != b[i]) return false;
        }
        return true;
    }
    int keptSpeed = 0;
};

TEST_F(FirstGen, ImageGoesIntoSlotTwoOfAFourMbitSensorAtHighSpeed) {
    sensorsim::Sensor& s = firstGenSensor();
    begin(5);
    const std::string image = firstGenImage(16384 + 500);
    const std::string path = file("fw1.bin", image);
    const std::vector<std::uint8_t> slot1Before = s.flashSector(4);
    EXPECT_EQ(load(path, 2, 1, 1), 0) << testing::PrintToString(lines());
    EXPECT_TRUE(logged("High speed connection..."));
    EXPECT_TRUE(logged("Burn complete successfully"));
    EXPECT_TRUE(logged("Adr = 16384  N= 131  ")) << "the second sector follows the first";
    EXPECT_TRUE(logged("New program has been set as bootable"));
    EXPECT_TRUE(sectorsHold(s, 8, patchedForSlot(image, 2))) << "slot 2 is sectors 8 and 9 on this flash";
    EXPECT_EQ(s.flashSector(4), slot1Before) << "slot 1 untouched";
    EXPECT_EQ(s.reg(kRunning1), 1024);
    EXPECT_EQ(s.reg(kInf1 + 5), 2) << "boot program";
    EXPECT_EQ(s.reg(kInf1 + 8 + 18 + 1), 15) << "INF record: the signature's type";
    EXPECT_EQ(s.reg(kInf1 + 8 + 18 + 2), ('N' << 8) | 'E');
    std::uint16_t sum = 0;
    for (std::uint16_t code : {8, 9}) {
        const std::vector<std::uint8_t> sec = s.flashSector(code);
        for (std::size_t i = 0; i + 1 < sec.size(); i += 2)
            sum = static_cast<std::uint16_t>(sum + (sec[i] << 8 | sec[i + 1]));
    }
    EXPECT_EQ(s.reg(kInf1 + 8 + 18 + 7), sum) << "the checksum the sensor computes";
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
    EXPECT_EQ(spd_sel, 0);
}

TEST_F(FirstGen, ALineDropDuringAHighSpeedLoadLeavesTheSensorAtTheNormalSpeed) {
    const ShortReplyWaits waits;
    sensorsim::Sensor& s = firstGenSensor();
    begin(5);
    const std::string path = file("fw1.bin", firstGenImage(16384 + 500));
    // Some chunks in, the line goes dead for longer than the load's own tries last (the chunk's,
    // the closing write's and the first try of the speed command), and comes back while the
    // sensor still listens at 57600 bit/s and the loader keeps trying to reach it.
    dropTheLineBetween(s, "Adr = 1260  N= 10  ", "No answer at 57600 bit/s; trying again", 500);
    EXPECT_EQ(load(path, 2, 0, 1), 23);
    lineBack(s);
    const auto l = lines();
    EXPECT_TRUE(logged("Slot 2 erased and incomplete, INF unchanged")) << testing::PrintToString(l);
    EXPECT_FALSE(logged("Burn complete successfully"));
    EXPECT_TRUE(logged("No answer at 57600 bit/s; trying again")) << "the way back waited for the line";
    EXPECT_EQ(s.listeningBaud(), 9600u)
        << "the sensor was told the normal speed " << testing::PrintToString(l);
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
    EXPECT_EQ(dev_link->t_connect, 3) << "the device connection is open at 9600 bit/s";
    EXPECT_EQ(spd_sel, 0) << "the block waits are those of 9600 bit/s again";
    EXPECT_EQ(s.reg(kInf1 + 5), 1) << "the boot program is unchanged";
}

// An image for the other generation is refused before anything reaches the sensor's flash: no
// sector test, erase, speed change or chunk, the slots as they were.
struct WrongGeneration {
    const char* name;
    int sensorVersion;
    int imageVersion;
    int result;
    const char* line;
};

void PrintTo(const WrongGeneration& g, std::ostream* os) {
    *os << g.name;
}

class WrongGenerations : public FirstGen, public testing::WithParamInterface<WrongGeneration> {};

TEST_P(WrongGenerations, ImageIsRefusedNamingBothAndNothingIsErased) {
    const WrongGeneration& row = GetParam();
    sensorsim::Sensor& s =
        fwver::isCurrentGeneration(row.sensorVersion) ? sensor(5, row.sensorVersion) : firstGenSensor();
    begin(5);
    const std::string path =
        file("fw.bin", imageFile(126 * 7 + 10, static_cast<std::uint16_t>(row.imageVersion)));
    const auto slot2 = s.slotImage(2);
    const auto sectors = std::make_pair(s.flashSector(8), s.flashSector(9));
    const auto registers = s.registers();
    const std::size_t commandsBefore = s.commands().size();
    EXPECT_EQ(load(path, 2, 1, 1), row.result) << testing::PrintToString(lines());
    EXPECT_TRUE(logged(row.line)) << testing::PrintToString(lines());
    EXPECT_FALSE(logged("Burn complete successfully"));
    const auto& texts = dialogs.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), row.line), texts.end()) << "the operator is told";
    const auto commands = s.commands();
    EXPECT_EQ(std::vector<std::uint16_t>(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                                         commands.end()),
              std::vector<std::uint16_t>{})
        << "no command reached the loader";
    EXPECT_EQ(s.slotImage(2), slot2);
    EXPECT_EQ(std::make_pair(s.flashSector(8), s.flashSector(9)), sectors);
    EXPECT_EQ(s.reg(kInf + 4), registers.count(kInf + 4) ? registers.at(kInf + 4) : 0);
    EXPECT_EQ(s.reg(kInf1 + 5), registers.count(kInf1 + 5) ? registers.at(kInf1 + 5) : 0);
    EXPECT_EQ(s.listeningBaud(), 0u) << "no speed change";
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrongGenerations,
    testing::Values(WrongGeneration{"CurrentImageIntoAFirstGenerationSensor", 150, 362, 22,
                                    "The image holds firmware 362 of the current generation; the sensor runs "
                                    "firmware 150 of the first generation. Nothing was written."},
                    WrongGeneration{"FirstGenerationVersionIntoACurrentSensor", 350, 150, 1,
                                    "The image holds firmware 150 of the first generation; the sensor runs "
                                    "firmware 350 of the current generation. Nothing was written."}),
    [](const testing::TestParamInfo<WrongGeneration>& i) { return std::string(i.param.name); });

struct FirstFault {
    const char* name;
    std::function<void(sensorsim::SensorConfig&)> config;
    int result;
    const char* line;
    const char* state;
    bool thenLoads;
};

void PrintTo(const FirstFault& f, std::ostream* os) {
    *os << f.name;
}

class FirstGenFaults : public FirstGen, public testing::WithParamInterface<FirstFault> {};

TEST_P(FirstGenFaults, ResultLogAndSlotsThenALoadSucceeds) {
    // A sensor that does not answer, or not at the speed searched, is waited out try by try.
    const ShortReplyWaits waits;
    const FirstFault& row = GetParam();
    sensorsim::Sensor& s = firstGenSensor(row.config);
    begin(5);
    // Seven chunks: past the chunk a fault strikes.
    const std::string image = firstGenImage(800);
    const std::string path = file("fw1.bin", image);
    const std::vector<std::uint8_t> slot1Before = s.flashSector(4);
    EXPECT_EQ(load(path, 2, 0, 1), row.result) << testing::PrintToString(lines());
    EXPECT_TRUE(logged(row.line)) << testing::PrintToString(lines());
    if (row.state[0] != '\0') {
        EXPECT_TRUE(logged(row.state)) << testing::PrintToString(lines());
    }
    EXPECT_EQ(s.flashSector(4), slot1Before) << "slot 1 is never touched";
    EXPECT_EQ(s.reg(kInf1 + 5), 1) << "the boot program is unchanged";
    EXPECT_EQ(dev_link->dcb.BaudRate, 9600u);
    if (!row.thenLoads) return;
    s.setTransferFaults(sensorsim::TransferFaults{});
    dev_link->sconnect(dev_link->ncom0, 5, tcol::SearchMode::DeviceConnection, 1, 35);
    EXPECT_EQ(load(path, 2, 0, 1), 0) << testing::PrintToString(lines());
    EXPECT_TRUE(sectorsHold(s, 8, patchedForSlot(image, 2)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstGenFaults,
    testing::Values(FirstFault{"FlashKindProbeFails",
                               [](auto& c) { c.programSlots.firstGen.flashKindFails = true; }, 23,
                               "Communication error", "", false},
                    FirstFault{"ChunkStuckAtBusy",
                               [](auto& c) { c.programSlots.transfer.chunkStuckBusy = 3; }, 23, "TimeOUT err",
                               "Slot 2 erased and incomplete, INF unchanged", true},
                    // The load falls back to 9600 and still completes, its waits those of 9600.
                    FirstFault{"SpeedIgnored", [](auto& c) { c.programSlots.transfer.speedIgnored = true; },
                               0, "Burn complete successfully", "", true}),
    [](const testing::TestParamInfo<FirstFault>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace progwrit
