/*
 * Simulates one sensor on a bus. Sensor holds a register map and a set of per-feature blocks; each
 * block is seeded in the constructor and then sees the writes, commands, reads and timer ticks.
 * The public methods that touch state take the mutex m_, and the private helpers run with it held.
 * answer and answerOnModem first run due timers, then filter by address, speed, silence and
 * lockout, and only then build the Modbus or HART reply, applying configured faults to its bytes
 * at the end. A register write is stored first and takes effect afterwards, passing through the
 * blocks in a fixed order that a restart cuts short.
 */
#include "sensorsim/sensor.h"

#include <cmath>

namespace sensorsim {

namespace {

constexpr std::uint8_t kModemModbusAddress = 254;
constexpr std::uint8_t kBroadcastAddress = 255;
// Firmware from this version understands the modem's 0x86 wrap of Modbus frames.
constexpr int kFirstWrapVersion = 315;
// Firmware above this version asks the Bluetooth challenge.
constexpr int kLastVersionWithoutChallenge = 315;
// Registers one read may ask for: the link's longest reads stay well below.
constexpr int kMaxReadRegisters = 1000;
// Firmware below this version saves its parameter block only inside a device connection.
constexpr int kFirstSessionlessSaveVersion = 200;

constexpr std::uint8_t kHartIdentify = 0;
constexpr std::uint8_t kHartWriteRegister = 128;
constexpr std::uint8_t kHartExpansion = 254;
constexpr std::uint8_t kHartUniversalRevision = 7;
constexpr std::uint8_t kHartPreambles = 5;

constexpr int kHartTagChars = 8;
constexpr int kHartTagRegisters = 6;

// Drops the last two bytes and appends a fresh CRC, for use after a byte of a finished frame has
// changed.
void fixCrc(Bytes& rtu) {
    rtu.resize(rtu.size() - 2);
    appendCrc(rtu);
}

}  // namespace

// Tags longer than eight characters are cut and shorter ones padded with spaces; each of the six
// registers holds one byte of the 48 bits, high byte first, so register 0 holds the first
// character's six bits and the top two of the second.
std::array<std::uint16_t, 6> encodeHartTag(const std::string& tag) {
    std::string padded = tag.substr(0, kHartTagChars);
    padded.resize(kHartTagChars, ' ');
    // 48 bits, the first character in the top 6: each character keeps its low 6 bits, which is
    // how the HART alphabet ('@'..'_' and ' '..'?') packs ASCII.
    std::uint64_t bits = 0;
    for (char c : padded) bits = bits << 6 | (static_cast<std::uint8_t>(c) & 0x3F);
    std::array<std::uint16_t, 6> regs{};
    for (int i = 0; i < kHartTagRegisters; ++i)
        regs[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(bits >> (8 * (kHartTagRegisters - 1 - i)) & 0xFF);
    return regs;
}

Sensor::Sensor(const SensorConfig& config)
    : config_(config),
      firmware_(config.version, config.model),
      layout_(layoutFor(firmware_)),
      params_(config.version, config.model, config.params, config.typeHighByte),
      slots_(config.version, config.model, config.programSlots),
      diag_(config.version, config.model, config.distance, config.diag),
      production_(firmware_, config.production),
      level_(firmware_),
      stand_(firmware_, config.stand),
      absorber_(firmware_),
      ampSequence_(firmware_),
      selfTest_(firmware_, config.selfTest),
      fzag_(firmware_, config.fzag),
      boardTests_(firmware_, config.boardTests),
      tiltOutput_(firmware_, config.tiltOutput),
      twoWire_(firmware_, config.twoWire),
      finalCheck_(firmware_, config.model, config.finalCheck),
      ampLine_(firmware_, config.model, config.ampLine),
      standBoard_(firmware_, config.standBoard, config.model),
      standSignal_(firmware_, config.standSignal),
      kitBoard_(firmware_, config.kitBoard),
      beam64_(firmware_, config.model, config.beam64) {
    // Parameter defaults go in first, so every later put and block init may overwrite them.
    for (const auto& [number, value] : params_.initialValues()) regs_[number] = value;
    // Zero fields get defaults from the address: address 5 gives HART id 0x1005 and factory number
    // 1005.
    if (config_.hartDeviceId == 0) config_.hartDeviceId = 0x1000 + static_cast<std::uint32_t>(config.address);
    if (config_.factoryNumber == 0) config_.factoryNumber = 1000 + config.address;
    regs_[reg::kVersion] = static_cast<std::uint16_t>(config.version);
    regs_[reg::kDistanceHigh] = static_cast<std::uint16_t>(config.distance >> 16);
    regs_[reg::kDistanceLow] = static_cast<std::uint16_t>(config.distance & 0xFFFF);
    // A register the firmware does not have is number 0 in the layout: nothing goes there.
    auto put = [this](int number, int value) {
        if (number != 0) regs_[static_cast<std::uint16_t>(number)] = static_cast<std::uint16_t>(value);
    };
    // The type word puts the type high byte above the model's low byte.
    put(layout_.tip, (config.typeHighByte & 0xFF) << 8 | (config.model & 0xFF));
    put(layout_.modbus_adr, config.address);
    put(layout_.hart_adr, config.hartAddress);
    put(layout_.znum, config_.factoryNumber);
    put(layout_.onekoef, config.onekoef);
    put(layout_.bt_pas_state, initialPasswordState());
    if (layout_.hart_tag != 0) {
        const std::array<std::uint16_t, 6> tag = encodeHartTag(config.hartTag);
        for (int i = 0; i < kHartTagRegisters; ++i)
            put(layout_.hart_tag + i, tag[static_cast<std::size_t>(i)]);
    }
    // Blocks init in this order, so a later block overwrites a register it shares with an earlier
    // one; initLiveRegisters fills only numbers that are still empty.
    slots_.init(regs_);
    diag_.init(regs_);
    production_.init(regs_);
    initModeRegisters(firmware_, config.model, config.modes, regs_);
    stand_.init(regs_);
    selfTest_.init(regs_);
    boardTests_.init(regs_);
    tiltOutput_.init(regs_);
    twoWire_.init(regs_);
    standBoard_.init(regs_);
    kitBoard_.init(regs_);
    finalCheck_.init(regs_);
    initLiveRegisters();
    level_.init(regs_, Clock::now());
    ampLine_.init(regs_);
    beam64_.init(regs_);
}

AmpLine Sensor::ampLine() const {
    std::lock_guard lk(m_);
    return ampLine_;
}

void Sensor::setAmpLine(const AmpLineSettings& settings) {
    std::lock_guard lk(m_);
    config_.ampLine = settings;
    ampLine_.setSettings(settings);
}

std::array<bool, 2> Sensor::relaysClosed() const {
    std::lock_guard lk(m_);
    std::array<bool, 2> closed{};
    // The last write to each output decides its state; an output never written reads open, and
    // entries for other outputs are ignored.
    for (const RelayWrite& w : production_.relayWrites())
        if (w.output == 0 || w.output == 1) closed[static_cast<std::size_t>(w.output)] = w.value != 0;
    return closed;
}

void Sensor::setKitBoard(const KitBoardSettings& settings) {
    std::lock_guard lk(m_);
    config_.kitBoard = settings;
    kitBoard_.setSettings(settings, regs_);
}

int Sensor::indicator() const {
    std::lock_guard lk(m_);
    return kitBoard_.indicator();
}

void Sensor::setStandBoard(const StandBoardSettings& settings) {
    std::lock_guard lk(m_);
    config_.standBoard = settings;
    standBoard_.setSettings(settings, regs_);
}

double Sensor::loopCurrentUa() {
    std::lock_guard lk(m_);
    return tiltOutput_.loopCurrent(Clock::now(), regs_);
}

std::vector<std::uint16_t> Sensor::fzagBlock() const {
    std::lock_guard lk(m_);
    return fzag_.stored();
}

bool Sensor::hartOnly() const {
    std::lock_guard lk(m_);
    return hartOnly_;
}

// On the modem line a two-wire sensor takes the request through answerTwoWire; otherwise only a
// HART-only sensor answers, and only HART requests addressed to it. Unlike answer, this path
// neither counts the frame nor uses up held replies.
std::optional<Reply> Sensor::answerOnModem(const Request& request) {
    std::lock_guard lk(m_);
    runTimers(Clock::now());
    if (config_.twoWire.on) return answerTwoWire(request);
    if (!hartOnly_ || request.kind == RequestKind::Modbus || !meantForMe(request, false)) return std::nullopt;
    if (production_.silent(Clock::now())) return std::nullopt;
    std::optional<Bytes> bytes = answerHart(request);
    if (!bytes || faults_.silent) return std::nullopt;
    return Reply{std::move(*bytes), config_.replyDelayMs, faults_, replyOnItsWay_};
}

std::vector<RelayWrite> Sensor::relayWrites() const {
    std::lock_guard lk(m_);
    return production_.relayWrites();
}

void Sensor::setAbsorber(const AbsorberSettings& settings) {
    std::lock_guard lk(m_);
    absorber_.setSettings(settings);
}

void Sensor::setAmpSequence(std::vector<std::uint16_t> values) {
    std::lock_guard lk(m_);
    ampSequence_.set(std::move(values));
}

void Sensor::setStandSignal(const StandSignalSettings& settings) {
    std::lock_guard lk(m_);
    config_.standSignal = settings;
    standSignal_.setSettings(settings);
}

void Sensor::setStand(const StandSettings& settings) {
    std::lock_guard lk(m_);
    config_.stand = settings;
    stand_.setSettings(settings);
}

int Sensor::averagings() const {
    std::lock_guard lk(m_);
    return stand_.averagings();
}

void Sensor::setBeam64(const Beam64Settings& settings) {
    std::lock_guard lk(m_);
    config_.beam64 = settings;
    beam64_.setSettings(settings, regs_);
}

int Sensor::beamBuffers() const {
    std::lock_guard lk(m_);
    return beam64_.buffers();
}

int Sensor::beamTests() const {
    std::lock_guard lk(m_);
    return beam64_.captures();
}

void Sensor::setProduction(const ProductionSettings& settings) {
    std::lock_guard lk(m_);
    config_.production = settings;
    production_.setSettings(settings);
}

namespace {

// The 3D models and the firmware from which they keep one interference line per beam.
constexpr int kModel3d = 16;
constexpr int kModel64Beam = 33;
constexpr int kFirstPackedPomVersion = 314;
constexpr int kFirstBlockVersion = 30;

int beamsOf(int model) {
    return (model & 0xFF) == kModel64Beam ? 64 : 5;
}
int pomLineOf(int model) {
    return (model & 0xFF) == kModel64Beam ? 80 : 40;
}

}  // namespace

// The measuring block a live view reads beside the echo: values a working sensor shows, where the
// parameter block left none.
void Sensor::initLiveRegisters() {
    // Fills only registers the firmware has and that are still absent, so parameter defaults and
    // block inits win.
    auto setDefault = [this](std::string_view name, int value) {
        const int number = firmware_.number(name);
        if (number > 0 && regs_.find(static_cast<std::uint16_t>(number)) == regs_.end())
            regs_[static_cast<std::uint16_t>(number)] = static_cast<std::uint16_t>(value);
    };
    // f0 24 kHz as the high and low words of f0 x 5242.88; the deviation and the sine level in
    // their register units (x 1.28, x 2.56).
    setDefault("f0", 1920);
    setDefault("f0_lo", 0);
    setDefault("dev", 64);
    setDefault("sin", 128);
    setDefault("N0", 10);
    setDefault("nmax", 200);
    setDefault("amp_sig", 700);
    setDefault("sled", 0);
    setDefault("height", 15000);
    setDefault("xn01", 10);
    setDefault("kr3", 300);
    // The far zone: its second part from coefficient 40 with a lower level.
    setDefault("n_kr3", 40);
    setDefault("kr3_1", 200);
    setDefault("vnum", 12);
    setDefault("usil", 3);
    setDefault("reg", 1);
    setDefault("Ver1", 10);
    // try_emplace below leaves coefficients already set; the new ones run 60, 58, ... down to 30.
    const int kk01 = firmware_.number("kk01");
    // The minimum-amplitude line's sixteen coefficients, falling with the distance.
    for (int i = 0; kk01 > 0 && i < 16; ++i)
        regs_.try_emplace(static_cast<std::uint16_t>(kk01 + i), static_cast<std::uint16_t>(60 - 2 * i));
    if (config_.version < kFirstBlockVersion) regs_[2] = 900;  // the old block's amplitude word
    const int model = config_.model & 0xFF;
    const int pom = firmware_.number("buf_packpom");
    // Only the 3D models on packed-pom firmware get per-beam lines: 5 lines of 40 words, or 64
    // lines of 80.
    if ((model == kModel3d || model == kModel64Beam) && config_.version >= kFirstPackedPomVersion &&
        pom > 0) {
        // E.g. model 33: beam 2's word 55 lies at pom + 80 + 55 and holds 2 * 100 + 5 = 205.
        const int ln = pomLineOf(model);
        // Each beam's line carries its beam number, so a reader can tell which one it got.
        for (int b = 1; b <= beamsOf(model); ++b)
            for (int i = 0; i < ln; ++i)
                regs_[static_cast<std::uint16_t>(pom + (b - 1) * ln + i)] =
                    static_cast<std::uint16_t>(b * 100 + i % 50);
    }
}

std::uint32_t Sensor::distance() const {
    std::lock_guard lk(m_);
    return config_.distance;
}

// Sets the base distance and its two registers; a configured swing is added later, at read time,
// by liveDistance.
void Sensor::setDistance(std::uint32_t tenthsMm) {
    std::lock_guard lk(m_);
    config_.distance = tenthsMm;
    regs_[reg::kDistanceHigh] = static_cast<std::uint16_t>(tenthsMm >> 16);
    regs_[reg::kDistanceLow] = static_cast<std::uint16_t>(tenthsMm & 0xFFFF);
}

std::uint64_t Sensor::echoFrames() const {
    std::lock_guard lk(m_);
    return echoFrames_;
}

std::uint32_t Sensor::liveDistance() {
    // Adds a sine swing of the configured amplitude and period to the base distance, clamps it at
    // 0 and writes it to the distance registers, leaving config_ unchanged. E.g. swing 100, period
    // 4000 ms and t = 1000 ms add 100.
    std::uint32_t d = config_.distance;
    if (config_.distanceSwing != 0 && config_.swingPeriodMs > 0) {
        const double t = std::chrono::duration<double, std::milli>(Clock::now() - madeAt_).count();
        const double swing = config_.distanceSwing * std::sin(6.283185307179586 * t / config_.swingPeriodMs);
        d = static_cast<std::uint32_t>(std::max(0.0, static_cast<double>(d) + swing));
        regs_[reg::kDistanceHigh] = static_cast<std::uint16_t>(d >> 16);
        regs_[reg::kDistanceLow] = static_cast<std::uint16_t>(d & 0xFFFF);
    }
    return d;
}

// Each call counts a new frame, so echoFrames tells how many echoes were built.
LiveEchoState Sensor::liveEcho() {
    LiveEchoState s;
    s.distance = liveDistance();
    // onekoef and leakBins are kept at least 1.
    s.onekoef = std::max(1, config_.onekoef);
    const int n0 = firmware_.number("n0_mbuf");
    if (n0 > 0) s.n0mbuf = regs_[static_cast<std::uint16_t>(n0)];
    const int sled = firmware_.number("sled");
    if (sled > 0) s.sled = regs_[static_cast<std::uint16_t>(sled)];
    const int ampSig = firmware_.number("amp_sig");
    if (ampSig > 0) s.ampSig = regs_[static_cast<std::uint16_t>(ampSig)];
    s.version = config_.version;
    s.leakTop = config_.leakTop;
    s.leakBins = std::max(1, config_.leakBins);
    s.reflectorAt = config_.reflectorAt;
    s.reflectorTop = config_.reflectorTop;
    const int model = config_.model & 0xFF;
    s.threeD = model == kModel3d || model == kModel64Beam;
    s.frame = static_cast<std::uint32_t>(++echoFrames_);
    // The stand block gets the last word on the echo.
    stand_.fillEcho(s, regs_);
    return s;
}

// A read over the extended-spectrum buffer takes a fresh frame, as the firmware fills the buffer
// at every measurement.
void Sensor::overlayLive(std::uint16_t start, std::vector<std::uint16_t>& values) {
    const int buf = firmware_.number("buf_sp15");
    const int first = start, last = start + static_cast<int>(values.size());
    // Only a read that starts at or below kDistanceLow refreshes and copies the distance words.
    if (first <= reg::kDistanceLow) liveDistance();
    for (int i = first; i < last && i <= reg::kDistanceLow; ++i)
        values[static_cast<std::size_t>(i - first)] = regs_[static_cast<std::uint16_t>(i)];
    // No fresh frame when a test pinned the buffer, the firmware has none, or the read misses it.
    // E.g. buf 1000 and a read of 10 from 995 put frame words 0..4 into values[5..9].
    if (!liveBuffer_ || buf <= 0 || last <= buf || first >= buf + kExtendedSpectrumWords) return;
    SpectrumOffsets at;
    // Older firmware gets default-constructed offsets.
    if (config_.version >= kFirstBlockVersion) {
        at.sdv = firmware_.number("sp_sdv");
        at.dist = firmware_.number("sp_dist");
        at.amp = firmware_.number("sp_amp");
        at.sled = firmware_.number("sp_sled");
        at.status = firmware_.number("sp_status");
        at.ampsig = firmware_.number("sp_ampsig");
        at.speed = firmware_.number("sp_speed");
        at.kodPw = firmware_.number("sp_kod_pw");
    }
    const std::vector<std::uint16_t> frame = extendedSpectrum(liveEcho(), at);
    for (int r = std::max(first, buf); r < std::min(last, buf + kExtendedSpectrumWords); ++r)
        values[static_cast<std::size_t>(r - first)] = frame[static_cast<std::size_t>(r - buf)];
}

std::uint16_t Sensor::initialPasswordState() const {
    // A negative configured password means none is asked for.
    return config_.btPassword < 0 ? btstate::kNoPassword : btstate::kPasswordWanted;
}

SensorConfig Sensor::config() const {
    std::lock_guard lk(m_);
    return config_;
}

int Sensor::address() const {
    std::lock_guard lk(m_);
    return config_.address;
}

std::uint16_t Sensor::reg(std::uint16_t number) const {
    std::lock_guard lk(m_);
    auto it = regs_.find(number);
    return it == regs_.end() ? 0 : it->second;
}

void Sensor::setReg(std::uint16_t number, std::uint16_t value) {
    std::lock_guard lk(m_);
    regs_[number] = value;
    // A test's write into the echo buffer stops live refills of it.
    pinBuffer(number, 1);
}

void Sensor::setRegs(std::uint16_t first, const std::vector<std::uint16_t>& values) {
    std::lock_guard lk(m_);
    for (std::size_t i = 0; i < values.size(); ++i) regs_[static_cast<std::uint16_t>(first + i)] = values[i];
    pinBuffer(first, static_cast<int>(values.size()));
}

// Words a test put into the echo buffer stand there: the sensor stops filling it itself.
void Sensor::pinBuffer(int first, int count) {
    const int buf = firmware_.number("buf_sp15");
    // Any overlap of [first, first + count) with [buf, buf + kExtendedSpectrumWords) pins the
    // buffer.
    if (buf > 0 && first < buf + kExtendedSpectrumWords && first + count > buf) liveBuffer_ = false;
}

std::map<std::uint16_t, std::uint16_t> Sensor::registers() const {
    std::lock_guard lk(m_);
    return regs_;
}

Faults Sensor::faults() const {
    std::lock_guard lk(m_);
    return faults_;
}

void Sensor::setFaults(const Faults& faults) {
    std::lock_guard lk(m_);
    faults_ = faults;
}

void Sensor::setTransferFaults(const TransferFaults& faults) {
    std::lock_guard lk(m_);
    slots_.setTransferFaults(faults);
}

void Sensor::setReplyDelayMs(int ms, bool onItsWay) {
    std::lock_guard lk(m_);
    config_.replyDelayMs = ms;
    replyOnItsWay_ = onItsWay;
}

bool Sensor::modbusOverModem() const {
    std::lock_guard lk(m_);
    return modbusOverModem_;
}

std::uint64_t Sensor::framesTaken() const {
    std::lock_guard lk(m_);
    return framesTaken_;
}

void Sensor::startRequestRecord() {
    std::lock_guard lk(m_);
    recordingRequests_ = true;
    requestRecord_.clear();
}

std::vector<Request> Sensor::requestRecord() const {
    std::lock_guard lk(m_);
    return requestRecord_;
}

// Called under the lock after the address, speed and silence filters but before lockout and drops,
// so framesTaken also counts frames that the sensor heard and then ignored.
void Sensor::took(const Request& request) {
    ++framesTaken_;
    if (recordingRequests_) requestRecord_.push_back(request);
}

unsigned Sensor::listeningBaud() const {
    std::lock_guard lk(m_);
    return listenBaud_;
}

int Sensor::restarts() const {
    std::lock_guard lk(m_);
    return restarts_;
}

int Sensor::firstEchoCaptures() const {
    std::lock_guard lk(m_);
    return firstEchoCaptures_;
}

int Sensor::flashSaves() const {
    std::lock_guard lk(m_);
    return params_.saves();
}

std::map<std::uint16_t, std::uint16_t> Sensor::flash() const {
    std::lock_guard lk(m_);
    return params_.flash();
}

std::vector<std::uint16_t> Sensor::commands() const {
    std::lock_guard lk(m_);
    return commands_;
}

std::map<std::uint16_t, std::uint16_t> Sensor::written() const {
    std::lock_guard lk(m_);
    return written_;
}

std::vector<std::string_view> Sensor::namesOf(std::uint16_t number) const {
    return firmware_.namesOf(number);
}

void Sensor::setSelfTest(const SelfTestSettings& settings) {
    std::lock_guard lk(m_);
    config_.selfTest = settings;
    selfTest_.setSettings(settings);
}

int Sensor::selfTestRuns() const {
    std::lock_guard lk(m_);
    return selfTest_.runs();
}

std::vector<int> Sensor::tunedF0() const {
    std::lock_guard lk(m_);
    return selfTest_.tunedF0();
}

std::vector<std::uint8_t> Sensor::flashSector(std::uint16_t code) const {
    std::lock_guard lk(m_);
    return slots_.flashSector(code);
}

std::vector<std::uint8_t> Sensor::slotImage(int n) const {
    std::lock_guard lk(m_);
    return slots_.slotImage(n);
}

std::optional<Reply> Sensor::answer(const Request& request, bool takesBroadcast, unsigned lineBaud) {
    std::lock_guard lk(m_);
    // Timers run before any filter, so results due by now are already in the registers this
    // request reads.
    runTimers(Clock::now());
    // Wired to the modem line, the sensor hears nothing on RS-485.
    if (config_.twoWire.on || !meantForMe(request, takesBroadcast)) return std::nullopt;
    // Fallen silent in the middle of a load: nothing is heard any more.
    if (slots_.silent()) return std::nullopt;
    // At another speed than the sensor's the request is noise to it.
    if (!hearsAt(lineBaud)) return std::nullopt;
    if (production_.silent(Clock::now())) return std::nullopt;
    // Switched to its HART interface, the sensor is deaf on RS-485.
    if (hartOnly_ && request.kind == RequestKind::Modbus && request.framing == Framing::Plain)
        return std::nullopt;
    // lastHeard_ moves only for requests the sensor hears; runTimers uses it to fall back to the
    // sensor's own speed.
    lastHeard_ = Clock::now();
    took(request);
    // Locked-out and ignored requests are counted by took but get no reply.
    if (lockedOut(request) || ignored(request)) return std::nullopt;
    std::optional<Bytes> bytes =
        request.kind == RequestKind::Modbus ? answerModbus(request) : answerHart(request);
    // A power reset answers the write first, then the sensor goes down.
    if (production_.takePowerReset()) {
        restart();
        // After the general restart, which already restarted the stand board with false, it
        // restarts again with true.
        standBoard_.restart(regs_, true);
    }
    if (!bytes || faults_.silent) return std::nullopt;
    Reply reply{std::move(*bytes), config_.replyDelayMs, faults_, replyOnItsWay_};
    // A held reply uses up one from the count, after the Reply was built from faults_.
    if (faults_.heldReplies > 0) --faults_.heldReplies;
    return reply;
}

std::optional<Reply> Sensor::answerTwoWire(const Request& request) {
    // Behind the modem every Modbus frame goes to the modem's address; newer firmware takes it
    // wrapped as well.
    if (request.kind != RequestKind::Modbus || request.address != kModemModbusAddress) return std::nullopt;
    // Wrapped frames need firmware 315 or later.
    if (request.framing == Framing::ModemWrapped && config_.version < kFirstWrapVersion) return std::nullopt;
    if (production_.silent(Clock::now())) return std::nullopt;
    // A read can be dropped by the two-wire block, depending on the present loop current.
    if (request.function == 3 && twoWire_.readFails(tiltOutput_.loopCurrent(Clock::now(), regs_)))
        return std::nullopt;
    lastHeard_ = Clock::now();
    took(request);
    if (ignored(request)) return std::nullopt;
    std::optional<Bytes> bytes = answerModbus(request);
    if (!bytes || faults_.silent) return std::nullopt;
    return Reply{std::move(*bytes), config_.replyDelayMs, faults_, replyOnItsWay_};
}

bool Sensor::hearsAt(unsigned lineBaud) const {
    // A line speed of 0 always hears. Above reliableBaud nothing is heard; otherwise the switched
    // speed, or else the configured one, must match, and an own speed of 0 hears any. E.g. baud
    // 9600 with listenBaud_ 19200 ignores a 9600 request until runTimers clears listenBaud_.
    if (lineBaud == 0) return true;
    if (config_.reliableBaud != 0 && lineBaud > config_.reliableBaud) return false;
    const unsigned own = listenBaud_ != 0 ? listenBaud_ : config_.baud;
    return own == 0 || own == lineBaud;
}

bool Sensor::lockedOut(const Request& q) const {
    // Only Bluetooth sensors on firmware above 315 lock out, until the challenge is answered;
    // non-Modbus requests pass.
    if (!config_.bluetooth || config_.version <= kLastVersionWithoutChallenge || challengeAnswered_)
        return false;
    if (q.kind != RequestKind::Modbus) return false;
    // Until answered, only the identity (version and type), the challenge and the answer
    // register are reachable.
    auto only = [&q](int number) { return number != 0 && q.start == number && q.count == 1; };
    // Reads and writes must touch exactly one allowed register, whose number is not 0; every other
    // function is locked out.
    if (q.function == 3) return !(only(reg::kVersion) || only(layout_.tip) || only(layout_.znum));
    if (q.function == 16) return !only(layout_.bt_answer);
    return true;
}

bool Sensor::ignored(const Request& q) {
    // Each drop uses up one from the count; the frame was already counted by took.
    if (faults_.dropReplies > 0) {
        --faults_.dropReplies;
        return true;
    }
    // A silenced read matches only by its start register.
    if (q.kind == RequestKind::Modbus && q.function == 3 &&
        (slots_.silencesRead(q.start, q.count) || q.start == faults_.silentReadRegister))
        return true;
    // Only writes (function 16) can be silenced by the write faults.
    if (q.kind != RequestKind::Modbus || q.function != 16) return false;
    return faults_.silentWrites || q.start == faults_.silentWriteRegister;
}

void Sensor::runTimers(Clock::time_point now) {
    params_.tick(now, regs_);
    slots_.tick(now, regs_);
    diag_.tick(now, regs_);
    level_.tick(now, regs_);
    stand_.tick(now, regs_);
    selfTest_.tick(now, regs_);
    boardTests_.tick(now, regs_);
    ampLine_.tick(now, regs_);
    beam64_.tick(now, regs_);
    // A distance handed over by the amp line becomes the new base distance.
    if (const std::optional<std::uint32_t> d = ampLine_.takeDistance()) {
        config_.distance = *d;
        regs_[reg::kDistanceHigh] = static_cast<std::uint16_t>(*d >> 16);
        regs_[reg::kDistanceLow] = static_cast<std::uint16_t>(*d & 0xFFFF);
    }
    // A restart asked for by the slots runs before the session and CRC timers, and restart resets
    // both, so they do not fire.
    if (slots_.takeRestart()) restart();
    if (sessionOpensAt_ && now >= *sessionOpensAt_) {
        if (layout_.fl_session != 0) regs_[static_cast<std::uint16_t>(layout_.fl_session)] = 1;
        sessionOpensAt_.reset();
    }
    if (crcReadyAt_ && now >= *crcReadyAt_) {
        regs_[static_cast<std::uint16_t>(layout_.fl_rez)] = static_cast<std::uint16_t>(config_.crcStatus);
        crcReadyAt_.reset();
    }
    // After a quiet spell as long as the speed-change delay the sensor falls back to its own
    // speed, so that a client that lost it can find it again.
    if (listenBaud_ != 0 && layout_.spd_delay != 0) {
        // spd_delay holds the quiet time in ms, and 0 turns the fallback off. E.g. 500: half a
        // second after the last request heard, the sensor listens at its own speed again.
        const int quietMs = regs_[static_cast<std::uint16_t>(layout_.spd_delay)];
        if (quietMs > 0 && now - lastHeard_ >= std::chrono::milliseconds(quietMs)) listenBaud_ = 0;
    }
}

void Sensor::powerCycle() {
    std::lock_guard lk(m_);
    restart();
}

void Sensor::restart() {
    // Blocks restart first; then unlock, Modbus over the modem, the challenge, the wrong-password
    // count, pending session and CRC timers and the switched speed are reset, while hartOnly_ is
    // kept.
    ++restarts_;
    twoWire_.restart(regs_);
    production_.restart(regs_, Clock::now());
    finalCheck_.restart(regs_, params_.flash());
    diag_.restart(regs_);
    level_.restart(Clock::now());
    unlocked_ = false;
    modbusOverModem_ = false;
    challengeAnswered_ = false;
    wrongPasswords_ = 0;
    sessionOpensAt_.reset();
    crcReadyAt_.reset();
    listenBaud_ = 0;
    if (layout_.fl_session != 0) regs_[static_cast<std::uint16_t>(layout_.fl_session)] = 0;
    // An address set by command is the one the sensor answers at from its restart on.
    if (const std::optional<int> a = params_.takeNewAddress()) {
        config_.address = *a;
        if (layout_.modbus_adr != 0)
            regs_[static_cast<std::uint16_t>(layout_.modbus_adr)] = static_cast<std::uint16_t>(*a);
    }
    if (layout_.bt_pas_state != 0)
        regs_[static_cast<std::uint16_t>(layout_.bt_pas_state)] = initialPasswordState();
    slots_.restart(regs_);
    // An address from the slots, if any, replaces one set by command.
    if (const std::optional<int> a = slots_.addressAfterRestart()) config_.address = *a;
    standBoard_.restart(regs_, false);
    kitBoard_.restart(regs_, params_.flash());
}

bool Sensor::meantForMe(const Request& q, bool takesBroadcast) const {
    // Plain Modbus needs the sensor's address, or 255 where the line passes broadcasts; other
    // framings reach it only at 254 once Modbus over the modem is switched on. HART needs the HART
    // flag and a matching short or long address.
    switch (q.kind) {
        case RequestKind::Modbus:
            if (q.framing == Framing::Plain)
                return q.address == config_.address || (q.address == kBroadcastAddress && takesBroadcast);
            if (q.framing == Framing::ModemWrapped && config_.version < kFirstWrapVersion) return false;
            return modbusOverModem_ && q.address == kModemModbusAddress;
        case RequestKind::HartShort:
            return config_.hart && q.pollingAddress == config_.hartAddress;
        case RequestKind::HartLong:
            return config_.hart && q.longAddress == hartLongAddress();
    }
    return false;
}

std::array<std::uint8_t, 5> Sensor::hartLongAddress() const {
    // Manufacturer (6 bits, with the primary-master bit the request carries), device type and
    // the 24-bit device id.
    const std::uint32_t id = config_.hartDeviceId;
    // E.g. manufacturer 0x26, model 0x21 and id 0x001005 give A6 21 00 10 05.
    return {static_cast<std::uint8_t>(0x80 | (config_.hartManufacturer & 0x3F)),
            static_cast<std::uint8_t>(config_.model & 0xFF), static_cast<std::uint8_t>(id >> 16 & 0xFF),
            static_cast<std::uint8_t>(id >> 8 & 0xFF), static_cast<std::uint8_t>(id & 0xFF)};
}

void Sensor::writeRegister(std::uint16_t number, std::uint16_t value) {
    // Used by HART writes: one register, stored, then acted on.
    storeRegister(number, value);
    registerTakesEffect(number, value);
}

void Sensor::storeRegister(std::uint16_t number, std::uint16_t value) {
    regs_[number] = value;
    written_[number] = value;
}

void Sensor::registerTakesEffect(std::uint16_t number, std::uint16_t value) {
    // Params, level and production see every write; a restart from the self-test or the slots ends
    // the chain, so the later blocks miss that write.
    params_.written(number, value, regs_);
    level_.written(number, value, regs_);
    production_.written(number, value, regs_, Clock::now());
    if (selfTest_.written(number, value, regs_, Clock::now())) {
        restart();
        return;
    }
    slots_.written(number, value, regs_, Clock::now());
    if (slots_.takeRestart()) {
        restart();
        return;
    }
    // After the block's own mirrors of the channel register, which the line's switch holds back.
    ampLine_.written(number, value, regs_, Clock::now());
    const int n = number;
    if (n == reg::kRestart) {
        restart();
        return;
    }
    // Every write to the unlock register sets or clears unlocked_, depending on whether it matches
    // the unlock word.
    if (n == layout_.fsk_unlock) unlocked_ = value == kFskUnlockWord;
    // Switching to Modbus over the modem and back to RS-485 needs the unlock; switching to
    // HART-only does not.
    if (n == layout_.set_interface && unlocked_) modbusOverModem_ = value == kInterfaceModbusOverModem;
    if (n == layout_.set_interface && n != 0) {
        if (value == kInterfaceHart) hartOnly_ = true;
        if (value == kInterfaceRs485 && unlocked_) hartOnly_ = false;
    }
    tiltOutput_.written(number, value, Clock::now());
    standBoard_.written(number, regs_);
    kitBoard_.written(number, value, regs_);
    beam64_.written(number, value, regs_, Clock::now());
    if (n == layout_.bt_answer && n != 0)
        challengeAnswered_ = value == challengeAnswer(static_cast<std::uint16_t>(config_.factoryNumber));
    if (n == layout_.bt_password && n != 0) takePassword(value);
    // A write to the command register runs the written value as a command code.
    if (n == layout_.fl_my) command(value);
    // The new speed holds from the next request on: the reply to this write still goes at the old
    // one. The register holds the speed in hundreds of baud.
    if (n == layout_.spd && n != 0) listenBaud_ = static_cast<unsigned>(value) * 100;
}

void Sensor::takePassword(std::uint16_t value) {
    const std::uint16_t number = static_cast<std::uint16_t>(layout_.bt_pas_state);
    // Passwords count only while one is wanted; once granted or refused, further writes change
    // nothing.
    if (number == 0 || regs_[number] != btstate::kPasswordWanted) return;
    if (static_cast<int>(value) == config_.btPassword) {
        regs_[number] = btstate::kGranted;
    } else if (++wrongPasswords_ >= btstate::kWrongPasswordsAllowed) {
        regs_[number] = btstate::kRefused;
    }
}

void Sensor::command(std::uint16_t code) {
    // Each code is logged before any handler runs, unknown ones included.
    commands_.push_back(code);
    const auto result = static_cast<std::uint16_t>(layout_.fl_rez);
    const Clock::time_point now = Clock::now();
    // Handlers are tried in this order and the first to claim the code ends the search, so a code
    // two blocks know reaches only the earlier one.
    if (slots_.command(code, regs_, now)) {
        // The new speed holds from the next request on; a restart drops it again.
        if (const std::optional<unsigned> baud = slots_.takeSpeed()) listenBaud_ = *baud;
        if (slots_.takeRestart()) restart();
        return;
    }
    if (kitBoard_.command(code, regs_)) return;
    if (production_.command(code, regs_)) return;
    if (standBoard_.command(code, regs_)) return;
    if (beam64_.command(code, regs_, now)) return;
    if (stand_.command(code, regs_, now)) return;
    if (fzag_.command(code, regs_) || boardTests_.command(code, regs_, now) ||
        tiltOutput_.command(code, regs_))
        return;
    if (finalCheck_.command(code, regs_)) return;
    if (twoWire_.command(code, regs_)) return;
    if (ampLine_.command(code, regs_, now)) return;
    switch (code) {
        case cmd::kOpenSession:
            // The session flag becomes 1 only once runTimers reaches the delay; the result reports
            // done at once.
            sessionOpensAt_ = now + std::chrono::milliseconds(config_.sessionDelayMs);
            regs_[result] = cmd::kDone;
            break;
        case cmd::kCloseSession:
            sessionOpensAt_.reset();
            if (layout_.fl_session != 0) regs_[static_cast<std::uint16_t>(layout_.fl_session)] = 0;
            regs_[result] = cmd::kDone;
            break;
        case cmd::kCaptureFirstEcho:
            ++firstEchoCaptures_;
            regs_[result] = cmd::kDone;
            break;
        case cmd::kFrameLog:
            // The frame log is whatever the test put in the parameter buffer.
            regs_[result] = cmd::kDone;
            break;
        case cmd::kCheckCrc:
            // The check takes a while; until then the result register keeps what was written.
            crcReadyAt_ = now + std::chrono::milliseconds(config_.crcDelayMs);
            break;
        default:
            // Outside a device connection old firmware takes no save and reports nothing.
            if (code == paramcmd::kSave && config_.version < kFirstSessionlessSaveVersion &&
                (layout_.fl_session == 0 || regs_[static_cast<std::uint16_t>(layout_.fl_session)] != 1))
                break;
            // Every other code goes to the parameter block along with the present address.
            params_.command(code, config_.address, regs_);
            break;
    }
}

std::optional<Bytes> Sensor::answerModbus(const Request& q) {
    Bytes rtu;
    switch (q.function) {
        case 3: {
            // Reads of 0 registers or of more than 1000 get no reply.
            if (q.count == 0 || q.count > kMaxReadRegisters) return std::nullopt;
            std::vector<std::uint16_t> values(q.count);
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Registers never set read as 0; the number wraps to 16 bits.
                auto it = regs_.find(static_cast<std::uint16_t>(q.start + i));
                values[i] = it == regs_.end() ? 0 : it->second;
            }
            // Overlays run in this order, each later one overwriting what the earlier ones put
            // into values.
            overlayLive(q.start, values);
            stand_.overlay(q.start, values, regs_);
            standSignal_.overlay(q.start, values, regs_);
            standBoard_.overlay(q.start, values, regs_);
            beam64_.overlay(q.start, values, regs_);
            absorber_.overlay(q.start, values);
            ampSequence_.overlay(q.start, values);
            rtu = modbusReadReply(q.address, values);
            break;
        }
        case 16: {
            // The frame lands whole before any of its values acts: a command written with its
            // data words finds them in place.
            for (std::size_t i = 0; i < q.values.size(); ++i)
                storeRegister(static_cast<std::uint16_t>(q.start + i), q.values[i]);
            // Asked after the whole frame is stored but before any of its values takes effect.
            const bool block = slots_.framesWritten(q.start, q.count);
            for (std::size_t i = 0; i < q.values.size(); ++i) {
                const auto number = static_cast<std::uint16_t>(q.start + i);
                // A restart from an earlier value of the frame leaves the rest unheard.
                const int before = restarts_;
                // The value is read back from the map, so a change an earlier value made to a
                // later register of the frame is what that register acts with.
                registerTakesEffect(number, regs_[number]);
                if (restarts_ != before) break;
            }
            // The boot loader takes block frames back to back and answers none of them.
            if (block) return std::nullopt;
            rtu = modbusWriteReply(q.address, q.start, q.count);
            break;
        }
        case 2:
        case 20:
        case 33: {
            // Functions 2 and 33 take their scale from the low byte of the start field and 20 uses
            // none; e.g. start 0x0103 gives scale 3.
            const int length = q.function == 2    ? kSpectrum8Length
                               : q.function == 20 ? kTrackingLength
                                                  : kSignalLength;
            const int scale = q.function == 20 ? 0 : q.start & 0xFF;
            rtu = echoFunctionReply(q.function, length, scale, liveEcho());
            // The reply carries the request's address, so its CRC is computed anew.
            rtu[0] = q.address;
            rtu.resize(rtu.size() - 2);
            appendCrc(rtu);
            break;
        }
        default:
            return std::nullopt;
    }
    if (faults_.wrongAddress) {
        // The address byte goes up by one (255 wraps to 0) and the CRC is recomputed, so the frame
        // still checks.
        rtu[0] = static_cast<std::uint8_t>(rtu[0] + 1);
        fixCrc(rtu);
    }
    // Applied after the address fault, so both faults can act on one frame.
    if (faults_.badCheck) rtu.back() ^= 0x5A;
    // Faults act on the plain RTU frame before any modem wrapping.
    return modemReply(rtu, q.framing, config_.modem);
}

std::optional<Bytes> Sensor::answerHart(const Request& q) {
    Bytes out;
    if (q.kind == RequestKind::HartShort && q.hartCommand == kHartIdentify) {
        const std::uint32_t id = config_.hartDeviceId;
        // Command 0 is answered only to a short-frame request, with this fixed identity block.
        const Bytes data{kHartExpansion,
                         config_.hartManufacturer,
                         static_cast<std::uint8_t>(config_.model & 0xFF),
                         kHartPreambles,
                         kHartUniversalRevision,
                         1,  // device revision
                         static_cast<std::uint8_t>(config_.version & 0xFF),
                         1,  // hardware revision
                         0,  // flags
                         static_cast<std::uint8_t>(id >> 16 & 0xFF),
                         static_cast<std::uint8_t>(id >> 8 & 0xFF),
                         static_cast<std::uint8_t>(id & 0xFF),
                         kHartPreambles,  // preambles from the sensor
                         0,               // device variables
                         0,
                         0,  // configuration change counter
                         0,  // extended status
                         0,
                         config_.hartManufacturer,  // manufacturer code, 16 bits
                         0,
                         0,   // private label
                         1};  // device profile
        // The reply's address byte sets bit 7 and keeps the low 6 bits of the polling address.
        const std::uint8_t addressByte = static_cast<std::uint8_t>(0x80 | (q.pollingAddress & 0x3F));
        out = hartShortReply(addressByte, kHartIdentify, data, config_.modem);
    } else if (q.kind == RequestKind::HartLong && q.hartCommand == kHartWriteRegister &&
               q.hartData.size() >= 4) {
        // Register and value are big-endian pairs in the first four data bytes, and the reply
        // echoes those four.
        const auto number = static_cast<std::uint16_t>(q.hartData[0] << 8 | q.hartData[1]);
        const auto value = static_cast<std::uint16_t>(q.hartData[2] << 8 | q.hartData[3]);
        writeRegister(number, value);
        out = hartLongReply(q.longAddress, kHartWriteRegister,
                            Bytes(q.hartData.begin(), q.hartData.begin() + 4), config_.modem);
    } else {
        return std::nullopt;
    }
    // Faults skip the junk bytes and preambles to reach the frame; the wrong-address fault flips
    // bit 0 of the byte after the frame's first.
    const std::size_t frameStart = static_cast<std::size_t>(config_.modem.junkBytes + config_.modem.preamble);
    if (faults_.wrongAddress) {
        out[frameStart + 1] ^= 0x01;
        out.back() ^= 0x01;  // the checksum still fits
    }
    if (faults_.badCheck) out.back() ^= 0x5A;
    return out;
}

}  // namespace sensorsim
