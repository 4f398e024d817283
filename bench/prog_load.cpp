// The largest firmware image the reader accepts (L = 393212, 3121 blocks) loaded at 57600 bit/s
// into a simulated current-generation sensor that paces the line both ways, trial boot off. The
// load is measured against the time its frames take on the line: every byte that crossed it
// either way, at the line's bits a character and the speed the line had then. Target: load time
// <= 1.10 x that wire time; a load that fails or misses the target exits with status 1.
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/globals.h"
#include "link/msgtab.h"
#include "link/tcol.h"
#include "sensorsim/bus.h"
#include "service/prog.h"
#include "service/prog_image.h"

namespace {

constexpr int kCom = 78;
constexpr int kAddress = 1;
constexpr std::uint32_t kLength = kLargestImage;
constexpr int kEraseMs = 1200;
constexpr int kReplyDelayMs = 2;

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string imageFile() {
    std::string f{'\x01',
                  '\x02',
                  '\x03',
                  '\x00',
                  static_cast<char>(kLength >> 16 & 0xFF),
                  static_cast<char>(kLength >> 24 & 0xFF),
                  static_cast<char>(kLength & 0xFF),
                  static_cast<char>(kLength >> 8 & 0xFF)};
    for (std::uint32_t i = 0; i < kLength; ++i) f += static_cast<char>(i * 7 + 1);
    for (int v : {400, 1, 0, 0, 0}) {
        f += static_cast<char>(v & 0xFF);
        f += static_cast<char>(v >> 8);
        f += std::string(2, '\0');
    }
    return f;
}

sensorsim::SensorConfig sensorConfig() {
    sensorsim::SensorConfig c;
    c.address = kAddress;
    c.version = 350;
    c.baud = 9600;
    c.replyDelayMs = kReplyDelayMs;
    c.programSlots.transfer.eraseMs = kEraseMs;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    initmsgs();
    // A folder of this run's own: runs side by side never share an image.
    std::string folder = (std::filesystem::temp_directory_path() / "kav_bench_XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = folder + "/image.bin";
    { std::ofstream(path, std::ios::binary) << imageFile(); }
    std::vector<std::uint8_t> image;
    const ImageFile img = readImageFile(path, image);
    const int blocks = blockCount(img.length);

    sensorsim::SensorBus bus;
    bus.setPaceAtWireSpeed(true);
    bus.setPaceRequestsAtWireSpeed(true);
    sensorsim::Sensor& sensor = bus.addSensor(sensorConfig());
    bus.start();
    setenv(("KAV_COM" + std::to_string(kCom)).c_str(), bus.ptsPath().c_str(), 1);

    tcol link(0, 8, 2, 2, 0, 131);
    dev_link = &link;
    link.sconnect(kCom, kAddress, tcol::SearchMode::DeviceConnection, 1, 35);
    if (link.t_connect != 3) {
        std::fprintf(stderr, "no device connection to the simulated sensor\n");
        std::filesystem::remove_all(folder);
        return 1;
    }
    // Start bit, data bits, parity bit, stop bits, as the link set the line.
    const int bitsPerChar =
        1 + link.dcb.ByteSize + (link.dcb.Parity != 0 ? 1 : 0) + (link.dcb.StopBits == 0 ? 1 : 2);
    TProg prog;
    Prog = &prog;
    std::string name = path;
    const std::uint64_t framesBefore = sensor.framesTaken();
    const auto bytesBefore = bus.bytesByBaud();
    const double t0 = nowMs();
    const int result = prog.writ(name, 2, 0, 1);
    const double loadMs = nowMs() - t0;
    const std::uint64_t frames = sensor.framesTaken() - framesBefore;
    const auto bytesAfter = bus.bytesByBaud();
    link.closecom();
    dev_link = nullptr;
    Prog = nullptr;
    bus.stop();
    std::filesystem::remove_all(folder);

    double wireMs = 0;
    std::uint64_t bytes = 0;
    for (const auto& [baud, n] : bytesAfter) {
        const auto before = bytesBefore.find(baud);
        const std::uint64_t during = n - (before == bytesBefore.end() ? 0 : before->second);
        if (baud == 0 || during == 0) continue;
        bytes += during;
        wireMs += 1000.0 * static_cast<double>(during) * bitsPerChar / baud;
        std::printf("bytes at %6u Bd               %llu\n", baud, static_cast<unsigned long long>(during));
    }
    std::printf("load result                    %d\n", result);
    std::printf("blocks                         %d\n", blocks);
    std::printf("frames sent                    %llu\n", static_cast<unsigned long long>(frames));
    std::printf("load                           %.0f ms\n", loadMs);
    std::printf("wire time                      %.0f ms (%llu bytes, %d bits a character)\n", wireMs,
                static_cast<unsigned long long>(bytes), bitsPerChar);
    constexpr double kTarget = 1.10;
    const double ratio = wireMs > 0 ? loadMs / wireMs : 0;
    const bool ok = result == 0 && wireMs > 0 && ratio <= kTarget;
    std::printf("ratio                          %.3f (target <= %.2f) %s\n", ratio, kTarget,
                ok ? "ok" : "MISSED");
    return ok ? 0 : 1;
}
