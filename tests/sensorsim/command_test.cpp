// The kav-sensorsim command as a user runs it: a process that prints the device path it serves,
// answers a libmodbus client there, lets its port vanish and come back on signals, and stops on
// SIGTERM.
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_dir.h"
#include "common/wait.h"
#include "raw_port.h"
#include "sensorsim/firmware_registers.h"

namespace {

class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(KAV_SENSORSIM_EXE)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(KAV_SENSORSIM_EXE, argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = fdopen(out[0], "r");
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) fclose(out_);
    }
    // The next line the command printed, without its line end.
    std::string line() {
        char buf[512];
        if (!out_ || !fgets(buf, sizeof buf, out_)) return {};
        std::string s = buf;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    void signal(int sig) { kill(pid_, sig); }
    // The exit status once it ended, -1 when it is still running after the wait.
    int ended() {
        int status = 0;
        if (!testutil::waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

// Register 5 of the sensor at `address` read by libmodbus through `path`; -1 on failure.
int versionAt(const std::string& path, int address) {
    modbus_t* ctx = modbus_new_rtu(path.c_str(), 9600, 'E', 8, 2);
    if (!ctx) return -1;
    modbus_set_response_timeout(ctx, 0, 500000);
    std::uint16_t value = 0;
    int result = -1;
    if (modbus_connect(ctx) == 0) {
        modbus_set_slave(ctx, address);
        if (modbus_read_registers(ctx, 5, 1, &value) == 1) result = value;
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return result;
}

TEST(SensorSimCommand, ServesLibmodbusFollowsItsPortAndStopsOnSigterm) {
    SimProcess sim({"--sensor", "3:1:321", "--sensor", "9:16:350", "--late", "9:2:5"});
    const std::string path = sim.line();
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(versionAt(path, 3), 321);
    EXPECT_EQ(versionAt(path, 9), 350) << "late bytes still make a whole reply";

    sim.signal(SIGUSR1);  // unplugged
    EXPECT_TRUE(testutil::waitUntil([&] { return versionAt(path, 3) == -1; }));
    sim.signal(SIGUSR2);  // plugged in again
    const std::string again = sim.line();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(versionAt(again, 3), 321);

    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

// Registers written at `address` through `path` by libmodbus, one write each; false on a failure.
bool writeAt(const std::string& path, int address, const std::vector<std::pair<int, std::uint16_t>>& writes) {
    modbus_t* ctx = modbus_new_rtu(path.c_str(), 9600, 'E', 8, 2);
    if (!ctx) return false;
    modbus_set_response_timeout(ctx, 0, 500000);
    bool ok = modbus_connect(ctx) == 0;
    if (ok) {
        modbus_set_slave(ctx, address);
        for (const auto& [reg, value] : writes) ok = ok && modbus_write_registers(ctx, reg, 1, &value) == 1;
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return ok;
}

TEST(SensorSimCommand, DumpPrintsTheWrittenRegistersWhenItStops) {
    SimProcess sim({"--dump", "--sensor", "3:1:321", "--sensor", "4:33:350"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    // Written twice, the last value counts; the firmware names each register it knows.
    ASSERT_TRUE(writeAt(path, 3, {{300, 9}, {65022, 24}, {300, 7}}));
    ASSERT_TRUE(writeAt(path, 4, {{8000, 1}, {40000, 5}}));
    ASSERT_EQ(versionAt(path, 3), 321) << "reads are not writes";
    sim.signal(SIGTERM);
    std::vector<std::string> lines;
    for (std::string l = sim.line(); !l.empty(); l = sim.line()) lines.push_back(l);
    const std::vector<std::string> expected{"3:300 = 7 kk01", "3:65022 = 24 fl_my fl_my_alt",
                                            "4:8000 = 1 regtab", "4:40000 = 5"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, StandWithTheCalibrationBoardAndTheModemLine) {
    testutil::TempDir dir("kavsimcmd");
    const std::string modemLink = (dir.path() / "modem").string();
    SimProcess sim({"--tilt", "5:6", "--sensor", "7:12:350", "--cal-board", "2:5600:57600", "--modem",
                    modemLink, "--modem-loss", "0"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(sim.line(), modemLink);
    EXPECT_TRUE(std::filesystem::exists(modemLink));
    EXPECT_EQ(sensorsim::readAt(path, 254, 298), 2);
    EXPECT_EQ(sensorsim::readAt(path, 7, sensorsim::FirmwareRegisters(350, 12).number("ang_x")), 5)
        << "the tilt";
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, TestStandWithItsBoardAndAnalogModule) {
    SimProcess sim({"--stand-board", "170", "--sensor", "246:34:350", "--module", "150:-100"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(sensorsim::readAt(path, 246, sensorsim::FirmwareRegisters(350, 34).number("modbus_adr")), 170);
    EXPECT_EQ(sensorsim::readAt(path, 245, 257), 675) << "150 mA x 4.5";
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, TestStandTargetsOfThe3dBoard) {
    SimProcess sim(
        {"--stand-board", "170", "--stand-targets", "18355:5427:9716:14033:1074", "--sensor", "246:16:350"});
    const std::string path = sim.line();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(sensorsim::readAt(path, 246, 0), 2) << "REG 1 faces 18355 mm: 183550 in tenths";
    EXPECT_EQ(sensorsim::readAt(path, 246, 1), 183550 - 2 * 65536);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.ended(), 0);
}

TEST(SensorSimCommand, UnknownOptionPrintsTheUsage) {
    SimProcess sim({"--no-such-option", "1"});
    EXPECT_EQ(sim.ended(), 2);
}

}  // namespace
