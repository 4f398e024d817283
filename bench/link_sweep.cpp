// The bus sweep's cost over silent addresses: the search probes addresses 1 to 40 of the
// simulated bus, where only address 1 answers, once at 9600 Bd with the default extra reply time
// (50 ms) and once at 115200 Bd without it. Each silent address costs its probe's reply time (84
// and 3 ms) and the line's silence before the next probe; nothing more may be waited there. A
// plain program, each figure the median of a few sweeps.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "sensorsim/bus.h"

namespace {

constexpr int kCom = 78;
constexpr int kLastAddress = 40;
constexpr int kSilentAddresses = kLastAddress - 1;
constexpr int kRounds = 3;

// One sweep over addresses 1..kLastAddress, in ms.
double sweepMs(std::uint16_t baudCode) {
    tcol link(0, baudCode, 2, 2, 0, 131);
    dev_link = &link;
    link.MaxNum = kLastAddress;
    const auto start = std::chrono::steady_clock::now();
    link.sconnect(kCom, 0, tcol::SearchMode::Search, 0, 1);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    link.closecom();
    dev_link = nullptr;
    return ms;
}

void run(const char* what, std::uint16_t baudCode, int delayCom, int replyMs) {
    delay_com = delayCom;
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) rounds.push_back(sweepMs(baudCode));
    std::sort(rounds.begin(), rounds.end());
    const double median = rounds[rounds.size() / 2];
    std::printf("%-44s %8.1f ms in all, %6.2f ms a silent address (reply time %d ms)\n", what, median,
                median / kSilentAddresses, replyMs);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tcol::destroyPauseMs = 0;  // the links here close between sweeps; nothing needs to settle
    regmap_init(0, 0, 0);
    sensorsim::SensorBus bus;
    sensorsim::SensorConfig sensor;
    sensor.address = 1;
    bus.addSensor(sensor);
    if (!bus.start()) {
        std::fprintf(stderr, "no pseudo-terminal for the simulated bus\n");
        return 1;
    }
    setenv(("KAV_COM" + std::to_string(kCom)).c_str(), bus.devicePath().c_str(), 1);
    run("sweep of 1..40 at 9600 Bd, delay_com 50", 8, 50, 84);
    run("sweep of 1..40 at 115200 Bd, delay_com 0", 96, 0, 3);
    return 0;
}
