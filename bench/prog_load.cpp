// The largest firmware image the reader accepts (L = 393212, 3121 blocks) loaded at 57600 bit/s
// into a simulated current-generation sensor that paces the line both ways, trial boot off;
// beside it a plain baseline: the same block frames written through the same kind of paced
// pseudo-terminal by a plain loop, plus the reply time of every request the load queued and the
// load's fixed pauses, slept plainly. Target: load time <= 1.15 x baseline.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "link/exchange.h"
#include "link/globals.h"
#include "link/msgtab.h"
#include "link/tcol.h"
#include "link/titem.h"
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

// The block frames written plainly to a paced bus at 57600 bit/s, batch by batch, each batch
// waited for until the sensor took it: ms.
double plainFrames(const std::vector<std::uint8_t>& image, std::uint32_t length, int blocks) {
    sensorsim::SensorBus bus;
    bus.setPaceAtWireSpeed(true);
    bus.setPaceRequestsAtWireSpeed(true);
    sensorsim::SensorConfig c = sensorConfig();
    c.baud = 57600;  // told the speed before
    sensorsim::Sensor& s = bus.addSensor(c);
    bus.start();
    const int fd = ::open(bus.ptsPath().c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B57600);
    tcsetattr(fd, TCSANOW, &t);
    const std::uint64_t before = s.framesTaken();
    const double t0 = nowMs();
    for (int k = 1; k <= blocks; ++k) {
        const std::vector<std::uint8_t> f = blockFrame(
            kAddress, image.data(), length, 60537 + 64 * ((k - 1) % 48), static_cast<std::uint16_t>(k));
        std::size_t off = 0;
        while (off < f.size()) {
            const ssize_t w = ::write(fd, f.data() + off, f.size() - off);
            if (w > 0) off += static_cast<std::size_t>(w);
        }
        // A batch at a time, as the load sends them.
        if (k % 48 == 0 || k == blocks)
            while (s.framesTaken() < before + static_cast<std::uint64_t>(k))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ms = nowMs() - t0;
    ::close(fd);
    bus.stop();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    initmsgs();
    const std::string path = "/tmp/kav_bench_image.bin";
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
        return 1;
    }
    TProg prog;
    Prog = &prog;
    std::string name = path;
    const std::uint64_t framesBefore = sensor.framesTaken();
    const double t0 = nowMs();
    const int result = prog.writ(name, 2, 0, 1);
    const double loadMs = nowMs() - t0;
    const std::uint64_t frames = sensor.framesTaken() - framesBefore;
    const std::uint64_t requests = frames - static_cast<std::uint64_t>(blocks);
    std::printf("load: result %d, %.0f ms, %llu frames\n", result, loadMs,
                static_cast<unsigned long long>(frames));
    std::fflush(stdout);
    link.closecom();
    dev_link = nullptr;
    Prog = nullptr;
    bus.stop();

    // The baseline: the frames plainly, the specified reply wait of every request the load
    // queued as the link reckons it at 57600 bit/s (the two acknowledgement-map reads of a sweep
    // with their 100 registers, the others as status reads of 3), and the load's fixed pauses:
    // erase polls, two speed changes, the CRC pause.
    const double framesMs = plainFrames(image, img.length, blocks);
    const int sweeps = 1;
    const double requestsMs =
        static_cast<double>(requests - 2 * sweeps) * replyTimeMs(reqkind::kRead, 8, 3, 57600, delay_com) +
        2.0 * sweeps * replyTimeMs(reqkind::kRead, 8, 100, 57600, delay_com);
    const double pausesMs = ((kEraseMs + 499) / 500) * 500.0 + 2 * 500 + 500;
    const double t1 = nowMs();
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(requestsMs + pausesMs));
    const double baselineMs = framesMs + (nowMs() - t1);

    std::printf("load result                    %d\n", result);
    std::printf("blocks                         %d\n", blocks);
    std::printf("frames sent                    %llu (requests %llu)\n",
                static_cast<unsigned long long>(frames), static_cast<unsigned long long>(requests));
    std::printf("load                           %.0f ms\n", loadMs);
    std::printf("baseline                       %.0f ms (frames %.0f, requests and pauses %.0f)\n",
                baselineMs, framesMs, requestsMs + pausesMs);
    const double ratio = loadMs / baselineMs;
    std::printf("ratio                          %.3f (target <= 1.15) %s\n", ratio,
                result == 0 && ratio <= 1.15 ? "ok" : "MISSED");
    return 0;
}
