// A link on a simulated sensor bus: the bus serves a pseudo-terminal under a stable name, and
// KAV_COM<kCom> maps the link's COM number to it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "platform/log_view.h"
#include "platform/simulated_line.h"
#include "platform/timescale.h"
#include "sensorsim/bus.h"

namespace linktest {

// Lines the link logs, with the thread each arrived on.
class CaptureLog : public LogView {
public:
    int Add(const std::string& S) override {
        lines.push_back(S);
        threads.push_back(std::this_thread::get_id());
        return static_cast<int>(lines.size()) - 1;
    }
    void Delete(int) override {}
    std::string Get(int i) const override { return lines.at(static_cast<std::size_t>(i)); }
    void Put(int, const std::string&) override {}
    int GetCount() const override { return static_cast<int>(lines.size()); }

    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
};

// Makes a link the program's link for a scope, whatever way the scope is left.
class ProgramLink {
public:
    explicit ProgramLink(tcol& link) : previous_(dev_link) { dev_link = &link; }
    ~ProgramLink() { dev_link = previous_; }
    ProgramLink(const ProgramLink&) = delete;
    ProgramLink& operator=(const ProgramLink&) = delete;

private:
    tcol* previous_;
};

inline std::string comVar(int com) {
    return "KAV_COM" + std::to_string(com);
}

// A simulated line (the bus, the modem) tells the link what became of a frame written to it, so
// that the link's scaled reply waits hold for a reply it is sending however late a busy machine
// runs either thread, and a late reply is not taken for the next frame's.
template <class Sim>
class SimLineOf : public platform::SimulatedLine {
public:
    explicit SimLineOf(const Sim& sim) : sim_(sim) {}
    std::uint64_t framesTaken() const override { return sim_.framesTaken(); }
    platform::SimulatedFate fate(std::uint64_t takenBefore, const std::uint8_t* frame,
                                 std::size_t n) const override {
        switch (sim_.fateOf(takenBefore, frame, n)) {
            case Sim::FrameFate::Answering:
                return platform::SimulatedFate::Answering;
            case Sim::FrameFate::NotAnswering:
                return platform::SimulatedFate::NotAnswering;
            case Sim::FrameFate::NotTaken:
                break;
        }
        return platform::SimulatedFate::NotTaken;
    }

private:
    const Sim& sim_;
};
using BusLine = SimLineOf<sensorsim::SensorBus>;

// A bus under a stable path in a folder of its own, mapped to a COM number.
class MappedBus {
public:
    MappedBus(int com, const std::string& name) : com_(com), dir_("kavlink") {
        bus.setStablePath((dir_ / name).string());
        setenv(comVar(com).c_str(), bus.devicePath().c_str(), 1);
        platform::registerSimulatedLine(bus.devicePath(), std::make_shared<BusLine>(bus));
    }
    ~MappedBus() {
        platform::unregisterSimulatedLine(bus.devicePath());
        bus.stop();
        unsetenv(comVar(com_).c_str());
    }
    sensorsim::SensorBus bus;

private:
    int com_;
    testutil::TempDir dir_;
};

// The reply delay the link allows the sensor (delay_com) for a scope. Where no reply time is under
// test, a long one lets a simulator that a busy machine runs late still be heard: an exchange ends
// as soon as its reply is in, so only a silent address waits it out.
class ReplyDelay {
public:
    explicit ReplyDelay(int ms) : kept_(delay_com) { delay_com = ms; }
    ~ReplyDelay() { delay_com = kept_; }
    ReplyDelay(const ReplyDelay&) = delete;
    ReplyDelay& operator=(const ReplyDelay&) = delete;

private:
    int kept_;
};

// No reply delay on top of the reply's wire time, for a scope where a device asked stays silent:
// each silent try costs that wait alone, and a reply the simulated bus is sending is still waited
// for however late.
class NoReplyDelay : public ReplyDelay {
public:
    NoReplyDelay() : ReplyDelay(0) {}
};

// The longest a test waits for one result of the link: many times what the longest request of
// these tests takes on a machine whose every core is busy (its attempts, each with its reply time
// and a wait of seconds for the replies the line owes), and short enough that a hung exchange ends
// the suite with a message well within the time CTest gives it.
constexpr std::chrono::seconds kResultDeadline{60};

// A blocking call of the program that must return within a limit. The program's wait for a result
// loops until the link has one, and may carry the exchange out on the waiting thread itself,
// delivering no message meanwhile: a deadline the test's timers or its own loop check would never
// be reached. A thread of its own keeps it, and when the call has not returned by then ends the
// test process with a message naming the case, the call's place and what it waited for (the case
// cannot go on: its thread is still in the call).
class CallDeadline : public testutil::Watchdog {
public:
    CallDeadline(std::string what, std::chrono::milliseconds limit = kResultDeadline,
                 std::source_location where = std::source_location::current())
        : Watchdog(std::move(what) + "; the call has not returned", limit, where) {}
};

// What a request of the program's link asks, for a message: "request 7 (read 1 register from 5 of
// address 1, 3 attempts)"; the id alone where the link or the request is not found, or the queue
// is held (by a thread that may be the one that hangs).
inline std::string describeRequest(std::int64_t id) {
    std::string s = "request " + std::to_string(id);
    tcol* link = dev_link;
    if (!link) return s;
    std::unique_lock q(link->cs_queue, std::try_to_lock);
    if (!q.owns_lock()) return s;
    const int i = link->getind(id);
    if (i < 0) return s;
    const titem& it = *link->items[static_cast<std::size_t>(i)];
    const char* kind = it.nk == reqkind::kRead ? "read" : it.nk == reqkind::kWrite ? "write" : "kind ";
    s += " (" + std::string(kind) +
         (it.nk == reqkind::kRead || it.nk == reqkind::kWrite ? "" : std::to_string(it.nk)) + " " +
         std::to_string(it.nreg) + " register" + (it.nreg == 1 ? "" : "s") + " from " +
         std::to_string(it.adr) + " of address " + std::to_string(it.nd) + ", " +
         (it.time == 0 ? std::string("cyclic")
                       : std::to_string(it.time) + " attempt" + (it.time == 1 ? "" : "s")) +
         ")";
    return s;
}

// Waits for the request's result through the program's wait routine, for at most `limit`; the
// reply words go to data when given.
inline int waitFor(std::int64_t id, RequestBuffer* data = nullptr,
                   std::chrono::milliseconds limit = kResultDeadline,
                   std::source_location where = std::source_location::current()) {
    std::unique_ptr<trez> rez;
    int status = 0;
    {
        const CallDeadline deadline("the result of " + describeRequest(id) + " in waitrez", limit, where);
        status = waitrez(rez, id);
    }
    if (data && rez) *data = rez->mas;
    return status;
}

// Made while a test runs the program's pauses at a scale, the sensor opens its session after
// command 24 at that scale too: as late against the program's pause as in real time.
inline sensorsim::SensorConfig sensorAt(int address, int version = 350) {
    sensorsim::SensorConfig c;
    c.address = address;
    c.version = version;
    c.sessionDelayMs = platform::scaledMs(c.sessionDelayMs);
    return c;
}

// A sensor on a factory bench: its model, factory number and unit number, its board self-tests
// finishing at once.
inline sensorsim::SensorConfig factorySensorAt(int address, int version, int model, int zn, int vn) {
    sensorsim::SensorConfig c = sensorAt(address, version);
    c.model = model;
    c.factoryNumber = zn;
    c.production.vnum = vn;
    for (auto& [code, t] : c.boardTests.tests) t.durationMs = 0;
    return c;
}

class LinkOnSim : public ::testing::Test {
protected:
    static constexpr int kCom = 41;     // mapped to the simulated bus
    static constexpr int kNoPort = 42;  // maps to nothing

    void SetUp() override {
        unsetenv(comVar(kNoPort).c_str());
        sensor = &sim.bus.addSensor(sensorAt(1));
        ASSERT_TRUE(sim.bus.start());
        fl_debug = 0;
        fl_suspend = false;
    }
    void TearDown() override {
        fl_debug = 0;
        fl_suspend = false;
        for (int com : freshComs_) unsetenv(comVar(com).c_str());
    }

    // Opens the link's port again under another COM number mapped to the same bus: the link keeps
    // its record of the replies a line owes, and of how late it delivers them, for one port, and
    // starts it afresh on another. Every reply the bus owes should be out before.
    bool freshLine(int n) {
        const int com = kFirstFreshCom + n;
        setenv(comVar(com).c_str(), sim.bus.devicePath().c_str(), 1);
        freshComs_.push_back(com);
        link.closecom();
        return link.opencom(com);
    }

    // A read of register 5 (the firmware version) of sensor 1, with its CRC as the link adds it.
    static std::vector<std::uint8_t> versionRequest() {
        std::vector<std::uint8_t> f{0x01, 0x03, 0x00, 0x05, 0x00, 0x01};
        const std::uint16_t crc = tcom::do_crc(f.data(), static_cast<int>(f.size()));
        f.push_back(static_cast<std::uint8_t>(crc >> 8));
        f.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        return f;
    }

    MappedBus sim{kCom, "ttySIM41"};
    sensorsim::Sensor* sensor = nullptr;
    CaptureLog captured;  // outlives the link, which may hand over its last lines on destruction
    // 9600 Bd without parity, two stop bits: what a pseudo-terminal holds, so that the port says
    // nothing of settings it dropped.
    tcol link{0, 8, 0, 2, 0, 131};

private:
    static constexpr int kFirstFreshCom = 60;  // and up: mapped to the bus by freshLine
    std::vector<int> freshComs_;
};

}  // namespace linktest
