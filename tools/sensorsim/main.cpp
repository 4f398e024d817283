// kav-sensorsim: serves a bus of simulated sensors on a pseudo-terminal until stopped.
// Prints the device path to open as the serial port (for the program: KAV_COM<n>=<path>).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sensorsim/bus.h"
#include "sensorsim/fsk_modem.h"
#include "sensorsim/positioner.h"

namespace {

const char kUsage[] =
    "usage: kav-sensorsim [options]\n"
    "  --sensor ADDR[:MODEL[:VERSION]]  add a sensor (default: one sensor 1:1:350)\n"
    "  --hart-address N                 HART polling address of the sensors added after it\n"
    "  --delay MS                       reply delay of the sensors added after it\n"
    "  --link PATH                      keep a symbolic link PATH to the pseudo-terminal\n"
    "  --bluetooth                      the sensors added after it sit behind a Bluetooth module\n"
    "  --moving                         the measured values of the sensors added after it drift\n"
    "  --bt-password PIN                ... and ask for this password (0..9999)\n"
    "  --hart-tag TEXT                  HART tag of the sensors added after it (up to 8 characters)\n"
    "  --pace                           replies take the time of the line's baud rate\n"
    "  --distance MM                    distance the sensors added after it measure\n"
    "  --swing MM[:SECONDS]             ... swinging this far either way once a period (a moving echo)\n"
    "  --leak TOP[:BINS]                near-zone leak-through of the sensors added after it: its level\n"
    "                                   at coefficient 0, dying away at BINS (default 12)\n"
    "  --tilt X:Y                       inclination of the sensors added after it (register units)\n"
    "  --output-error PERMILLE:UA       their current output runs this much steep and off\n"
    "  --settle MS                      ... and reaches a new set point after this long\n"
    "  --board-test CODE:MS:RESULT      board test CODE (83, 84, 104, 161) of the sensors added after\n"
    "                                   it takes MS and leaves RESULT\n"
    "  --cal-board N[:CODE4:CODE18]     the current calibration board at 254, board number N, its codes\n"
    "                                   at 3996 and 18002 uA (default 5500:57500)\n"
    "  --cal-board-silent | --cal-board-dead   ... answering nothing, or measuring a dead loop\n"
    "  --stand-board SWITCHES           the sensors added after it are bare boards on the test stand\n"
    "                                   (a stand's board answers at 246), address switches SWITCHES\n"
    "  --stand-targets MM:MM:MM:MM:MM   ... whose measuring modes REG 1..5 face targets at these\n"
    "                                   distances, with the amplitudes of a good 3D board\n"
    "  --module MA[:UA]                 the stand's analog module at 245: the board's supply current\n"
    "                                   in mA, and an error added to the loop current it measures\n"
    "  --module-silent | --module-dead  ... answering nothing, or measuring a dead loop\n"
    "  --modem PATH                     the HART modem's line as a second pseudo-terminal, kept\n"
    "                                   linked at PATH; its path is printed after the bus's\n"
    "  --modem-loss PERCENT             share of the HART replies the modem loses\n"
    "  --two-wire UA                    the sensors added after it are two-wire sensors on the modem\n"
    "                                   line (Modbus there, deaf on RS-485); below a loop\n"
    "                                   current of UA (0: none) their reads get no reply\n"
    "  --channel-switch                 the climatic chamber's channel switch at 255\n"
    "  --channel N                      the sensors added after it hang on its channel N (1..32)\n"
    "  --climate T:SLED:TIM             ... and read temperature T (0.1 deg C), tracking count SLED and\n"
    "                                   measuring time TIM\n"
    "  --positioner PATH                the positioner stand on a pseudo-terminal of its own, kept\n"
    "                                   linked at PATH; the sensors added after it stand on it; its\n"
    "                                   path is printed after the bus's (and the modem's)\n"
    "  --dump                           on stopping, print every register written since start, one a\n"
    "                                   line: ADDRESS:REGISTER = VALUE and the register's names\n"
    "  --silent ADDR | --bad-crc ADDR | --wrong-address ADDR\n"
    "  --drop ADDR:N                    leave N bytes off each reply\n"
    "  --split ADDR:BYTES:MS            send replies in pieces with pauses\n"
    "  --late ADDR:BYTES:MS             the last BYTES of each reply come MS later\n"
    "Signals: SIGUSR1 makes the port vanish (as an unplugged adapter), SIGUSR2 brings it back\n"
    "and prints its new path; SIGINT or SIGTERM stops.\n";

std::vector<int> numbers(const char* text) {
    std::vector<int> out;
    for (const char* p = text; *p;) {
        char* end = nullptr;
        out.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        if (end == p) return {};
        p = *end == ':' ? end + 1 : end;
        if (*end != ':' && *end != '\0') return {};
    }
    return out;
}

struct FaultOption {
    const char* name;
    int minNumbers;
    void (*apply)(sensorsim::Faults&, const std::vector<int>&);
};

const FaultOption kFaultOptions[] = {
    {"--silent", 1, [](sensorsim::Faults& f, const std::vector<int>&) { f.silent = true; }},
    {"--bad-crc", 1, [](sensorsim::Faults& f, const std::vector<int>&) { f.badCheck = true; }},
    {"--wrong-address", 1, [](sensorsim::Faults& f, const std::vector<int>&) { f.wrongAddress = true; }},
    {"--drop", 2, [](sensorsim::Faults& f, const std::vector<int>& v) { f.dropLastBytes = v[1]; }},
    {"--late", 3,
     [](sensorsim::Faults& f, const std::vector<int>& v) {
         f.lateBytes = v[1];
         f.lateMs = v[2];
     }},
    {"--split", 3,
     [](sensorsim::Faults& f, const std::vector<int>& v) {
         f.pieceBytes = v[1];
         f.pieceGapMs = v[2];
     }},
};

// One line a register: address, register, the last value written, the firmware's names for it.
void printWritten(const std::vector<sensorsim::Sensor*>& sensors) {
    for (const sensorsim::Sensor* s : sensors) {
        for (const auto& [number, value] : s->written()) {
            std::string names;
            for (const std::string_view n : s->namesOf(number)) names.append(" ").append(n);
            std::printf("%d:%u = %u%s\n", s->address(), static_cast<unsigned>(number),
                        static_cast<unsigned>(value), names.c_str());
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    sensorsim::SensorBus bus;
    sensorsim::ModemLine modem(bus);
    bool withModem = false;
    bool withSwitch = false;
    sensorsim::Positioner positioner;
    std::string positionerPath;
    sensorsim::SensorConfig base;
    std::optional<sensorsim::CalBoardSettings> board;
    bool boardSilent = false, boardDead = false;
    std::optional<sensorsim::AnalogModuleSettings> module;
    bool moduleSilent = false, moduleDead = false;
    bool dump = false;
    std::vector<sensorsim::Sensor*> sensors;
    std::vector<std::pair<const FaultOption*, std::vector<int>>> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* arg = i + 1 < argc ? argv[i + 1] : nullptr;
        if (opt == "--pace") {
            bus.setPaceAtWireSpeed(true);
            continue;
        }
        if (opt == "--bluetooth") {
            base.bluetooth = true;
            continue;
        }
        if (opt == "--dump") {
            dump = true;
            continue;
        }
        if (opt == "--channel-switch") {
            withSwitch = true;
            continue;
        }
        if (opt == "--moving") {
            base.diag.moving = true;
            continue;
        }
        if (opt == "--cal-board-silent" || opt == "--cal-board-dead") {
            (opt == "--cal-board-silent" ? boardSilent : boardDead) = true;
            continue;
        }
        if (opt == "--module-silent" || opt == "--module-dead") {
            (opt == "--module-silent" ? moduleSilent : moduleDead) = true;
            continue;
        }
        if (!arg) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        ++i;
        const std::vector<int> v = numbers(arg);
        if (opt == "--link") {
            bus.setStablePath(arg);
        } else if (opt == "--modem") {
            modem.setStablePath(arg);
            withModem = true;
        } else if (opt == "--positioner") {
            positionerPath = arg;
            base.beam64.stand = positioner.position();
        } else if (opt == "--modem-loss" && v.size() == 1 && v[0] >= 0 && v[0] <= 100) {
            modem.setLossShare(v[0] / 100.0);
        } else if (opt == "--cal-board" && (v.size() == 1 || v.size() == 3)) {
            board.emplace();
            board->boardNumber = v[0];
            if (v.size() == 3) {
                board->code4 = v[1];
                board->code18 = v[2];
            }
        } else if (opt == "--stand-board" && v.size() == 1) {
            base.standBoard.onStand = true;
            base.standBoard.addressSwitches = v[0];
        } else if (opt == "--stand-targets" && v.size() == 5) {
            base.stand.enabled = true;
            base.stand.ownZl0 = 0;
            for (std::size_t r = 0; r < v.size(); ++r) base.stand.regDistanceMm[r] = v[r];
            base.standSignal.enabled = true;
        } else if (opt == "--module" && !v.empty() && v[0] >= 0) {
            module.emplace();
            module->supplyMa = v[0];
            if (v.size() > 1) module->loopErrorUa = v[1];
        } else if (opt == "--leak" && !v.empty() && v[0] >= 0) {
            base.leakTop = v[0];
            if (v.size() > 1 && v[1] > 0) base.leakBins = v[1];
        } else if (opt == "--two-wire" && v.size() == 1 && v[0] >= 0) {
            base.twoWire.on = true;
            base.twoWire.lowestLoopUa = v[0];
        } else if (opt == "--channel" && v.size() == 1 && v[0] >= 1 && v[0] <= 32) {
            base.twoWire.channel = v[0];
        } else if (opt == "--climate" && v.size() == 3 && v[1] >= 0 && v[2] >= 0) {
            base.diag.temperature = static_cast<std::int16_t>(v[0]);
            base.diag.tracking = static_cast<std::uint16_t>(v[1]);
            base.twoWire.measureTime = v[2];
        } else if (opt == "--tilt" && v.size() == 2) {
            base.tiltOutput.angX = v[0];
            base.tiltOutput.angY = v[1];
        } else if (opt == "--output-error" && v.size() == 2) {
            base.tiltOutput.gain = 1.0 + v[0] / 1000.0;
            base.tiltOutput.offsetUa = v[1];
        } else if (opt == "--settle" && v.size() == 1 && v[0] >= 0) {
            base.tiltOutput.settleMs = v[0];
        } else if (opt == "--board-test" && v.size() == 3 && v[1] >= 0) {
            base.boardTests.tests[static_cast<std::uint16_t>(v[0])] = {v[1],
                                                                       static_cast<std::uint16_t>(v[2])};
        } else if (opt == "--hart-tag") {
            base.hartTag = arg;
        } else if (opt == "--bt-password" && v.size() == 1) {
            base.btPassword = v[0];
        } else if (opt == "--sensor" && !v.empty()) {
            sensorsim::SensorConfig c = base;
            c.address = v[0];
            if (v.size() > 1) c.model = v[1];
            if (v.size() > 2) c.version = v[2];
            sensors.push_back(&bus.addSensor(c));
        } else if (opt == "--hart-address" && v.size() == 1) {
            base.hartAddress = v[0];
        } else if (opt == "--distance" && v.size() == 1 && v[0] >= 0) {
            base.distance = static_cast<std::uint32_t>(v[0]) * 10;
        } else if (opt == "--swing" && !v.empty() && v[0] >= 0) {
            base.distanceSwing = v[0] * 10;
            if (v.size() > 1 && v[1] > 0) base.swingPeriodMs = v[1] * 1000;
        } else if (opt == "--delay" && v.size() == 1) {
            base.replyDelayMs = v[0];
        } else {
            const FaultOption* found = nullptr;
            for (const FaultOption& f : kFaultOptions)
                if (opt == f.name && static_cast<int>(v.size()) >= f.minNumbers) found = &f;
            if (!found) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            faults.emplace_back(found, v);
        }
    }
    if (sensors.empty()) sensors.push_back(&bus.addSensor(base));
    if (board) {
        board->silent = boardSilent;
        board->deadLoop = boardDead;
        bus.addCalibrationBoard(*board);
    }
    if (withSwitch) bus.addChannelSwitch();
    if (module || moduleSilent || moduleDead) {
        if (!module) module.emplace();
        module->silent = moduleSilent;
        module->deadLoop = moduleDead;
        bus.addAnalogModule(*module);
    }
    for (const auto& [option, v] : faults) {
        sensorsim::Sensor* s = bus.sensor(v[0]);
        if (!s) {
            std::fprintf(stderr, "kav-sensorsim: no sensor at address %d for %s\n", v[0], option->name);
            return 2;
        }
        sensorsim::Faults f = s->faults();
        option->apply(f, v);
        s->setFaults(f);
    }

    // Block the stop signals before the bus thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    sigaddset(&stopSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (!bus.start()) {
        std::perror("kav-sensorsim: openpty");
        return 1;
    }
    std::printf("%s\n", bus.devicePath().c_str());
    if (withModem) {
        if (!modem.start()) {
            std::perror("kav-sensorsim: openpty (modem)");
            return 1;
        }
        std::printf("%s\n", modem.devicePath().c_str());
    }
    if (!positionerPath.empty()) {
        if (!positioner.start(positionerPath)) {
            std::perror("kav-sensorsim: openpty (positioner)");
            return 1;
        }
        std::printf("%s\n", positioner.devicePath().c_str());
    }
    std::fflush(stdout);
    for (int sig = 0; sigwait(&stopSignals, &sig) == 0 && sig != SIGINT && sig != SIGTERM;) {
        if (sig == SIGUSR1) {
            bus.vanish();
        } else if (bus.comeBack()) {
            std::printf("%s\n", bus.devicePath().c_str());
            std::fflush(stdout);
        }
    }
    positioner.stop();
    modem.stop();
    bus.stop();
    if (dump) printWritten(sensors);
    std::fprintf(stderr, "kav-sensorsim: %llu frames received, %llu replies sent\n",
                 static_cast<unsigned long long>(bus.framesReceived()),
                 static_cast<unsigned long long>(bus.repliesSent()));
    return 0;
}
