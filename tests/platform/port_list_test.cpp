// COM numbering of the machine's ports, on a prepared /dev and /sys tree.
#include "platform/port_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::comNumberFromName;
using platform::kFirstAdapterCom;

// The last name is too long for a number: it names no port, and parsing must not overflow.
TEST(ComNumberFromName, ParsesComNamesOnly) {
    const std::pair<const char*, int> cases[] = {
        {"COM1", 1},   {"COM12", 12}, {"com7", 7},  {"Com255", 255},
        {"COM007", 7}, {"COM0", 0},   {"COM", 0},   {"", 0},
        {"COM-3", 0},  {"COM 3", 0},  {"COM3 ", 0}, {"COM12x", 0},
        {"LPT1", 0},   {"XCOM1", 0},  {"COM+4", 0}, {"COM99999999999999999999", 0},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(comNumberFromName(name), expected) << name;
}

// A /dev and /sys/class/tty of a machine with two UART ports, two USB adapters that have
// by-id names, a CDC modem and a Bluetooth port without; the environment is emptied of
// KAV_COM mappings for the test and restored afterwards.
class PortTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (char** e = environ; e && *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("KAV_COM", 0) == 0)
                saved_.emplace_back(entry.substr(0, entry.find('=')), entry.substr(entry.find('=') + 1));
        }
        for (const auto& [name, value] : saved_) unsetenv(name.c_str());

        root_ = folder_.path();
        roots_.dev = (root_ / "dev").string();
        roots_.sysClassTty = (root_ / "sys").string();
        fs::create_directories(root_ / "dev" / "serial" / "by-id");
        uart("ttyS0", "4");      // a 16550A
        uart("ttyS1", "0");      // driver slot without a UART
        uart("ttyS2", nullptr);  // no type attribute: the device link decides
        touch("dev/ttyS3");      // no sysfs device at all
        for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "rfcomm0", "tty0", "ttyS"})
            touch(std::string("dev/") + name);
        byId("usb-FTDI_FT232R_USB_UART_B0002-if00-port0", "ttyUSB0");
        byId("usb-FTDI_FT232R_USB_UART_A0001-if00-port0", "ttyUSB1");
    }
    void TearDown() override {
        for (const auto& name : mapped_) unsetenv(name.c_str());
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

    void touch(const std::string& rel) { std::ofstream(root_ / rel) << ""; }
    void uart(const std::string& name, const char* type) {
        touch("dev/" + name);
        fs::create_directories(root_ / "sys" / name / "device");
        if (type) std::ofstream(root_ / "sys" / name / "type") << type << "\n";
    }
    void byId(const std::string& name, const std::string& device) {
        const auto link = root_ / "dev" / "serial" / "by-id" / name;
        fs::remove(link);
        fs::create_symlink("../../" + device, link);
    }
    void mapEnv(int com, const std::string& path) {
        const std::string name = "KAV_COM" + std::to_string(com);
        setenv(name.c_str(), path.c_str(), 1);
        mapped_.push_back(name);
    }
    std::string dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

    std::map<int, std::string> numbering() const {
        std::map<int, std::string> out;
        for (const auto& p : platform::listPorts(roots_)) {
            EXPECT_EQ(p.comName, "COM" + std::to_string(p.com));
            EXPECT_TRUE(out.emplace(p.com, p.devicePath).second) << "COM" << p.com << " twice";
        }
        return out;
    }

    testutil::TempDir folder_{"kav_ports"};
    fs::path root_;
    platform::PortScanRoots roots_;
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<std::string> mapped_;
};

TEST_F(PortTree, UartsByIndexAdaptersByStableNameFromTen) {
    const std::map<int, std::string> expected = {
        {1, dev("ttyS0")},
        {3, dev("ttyS2")},
        {kFirstAdapterCom, dev("ttyUSB1")},      // by-id ...A0001 sorts first
        {kFirstAdapterCom + 1, dev("ttyUSB0")},  // ...B0002
        {kFirstAdapterCom + 2, dev("rfcomm0")},  // no by-id name: by device name
        {kFirstAdapterCom + 3, dev("ttyACM0")},
    };
    EXPECT_EQ(numbering(), expected);
}

TEST_F(PortTree, AdapterKeepsItsNumberWhenPluggedInAgainUnderAnotherDevice) {
    const auto before = numbering();
    // Adapter A is pulled out and plugged in again; the kernel now gives it ttyUSB2.
    fs::remove(root_ / "dev" / "ttyUSB1");
    touch("dev/ttyUSB2");
    byId("usb-FTDI_FT232R_USB_UART_A0001-if00-port0", "ttyUSB2");
    const auto after = numbering();
    EXPECT_EQ(after.at(kFirstAdapterCom), dev("ttyUSB2"));
    EXPECT_EQ(after.at(kFirstAdapterCom + 1), before.at(kFirstAdapterCom + 1));
}

TEST_F(PortTree, EnvironmentMappingWinsItsNumberAndItsDevice) {
    mapEnv(1, "/dev/pts/7");                 // takes COM1 from ttyS0
    mapEnv(kFirstAdapterCom, "/dev/pts/8");  // adapters move past it
    mapEnv(5, dev("ttyUSB1"));               // adapter A by hand: listed once, under COM5
    const std::map<int, std::string> expected = {
        {1, "/dev/pts/7"},
        {3, dev("ttyS2")},
        {5, dev("ttyUSB1")},
        {kFirstAdapterCom, "/dev/pts/8"},
        {kFirstAdapterCom + 1, dev("ttyUSB0")},
        {kFirstAdapterCom + 2, dev("rfcomm0")},
        {kFirstAdapterCom + 3, dev("ttyACM0")},
    };
    EXPECT_EQ(numbering(), expected);
}

TEST_F(PortTree, UartNumbersAboveNinePushAdaptersOn) {
    uart("ttyS9", "4");
    const auto ports = numbering();
    EXPECT_EQ(ports.at(kFirstAdapterCom), dev("ttyS9"));
    EXPECT_EQ(ports.at(kFirstAdapterCom + 1), dev("ttyUSB1"));
}

TEST_F(PortTree, ComNumberFindsTheEnvironmentMappingFirst) {
    mapEnv(42, "/dev/pts/9");
    EXPECT_EQ(platform::devicePathForCom(42), "/dev/pts/9");
    EXPECT_EQ(platform::devicePathForCom(0), "");
    EXPECT_EQ(platform::devicePathForCom(-3), "");
}

}  // namespace
