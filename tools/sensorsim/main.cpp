// kav-sensorsim: serves a bus of simulated sensors on a pseudo-terminal until stopped.
// Prints the device path to open as the serial port (for the program: KAV_COM<n>=<path>).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sensorsim/board_kit_qr.h"
#include "sensorsim/bus.h"
#include "sensorsim/fsk_modem.h"
#include "sensorsim/positioner.h"
#include "sensorsim/pty.h"

namespace {

namespace fs = std::filesystem;

// Builds a bus of simulated sensors, and optionally a calibration board, channel switch, analog
// module, HART modem line, positioner and QR scanner, from the command line, then serves them on
// pseudo-terminals until a stop signal arrives. Options set fields of one growing sensor
// configuration that each --sensor copies, so an option reaches only sensors added after it.
// Numeric values are checked against per-option ranges through kNumberOptions and numbers().
// Per-address faults are applied only once every sensor exists. After the listed paths are
// printed, the main thread waits in sigwait while an optional attendant thread handles standard
// input and the kit boards' indicators. kHartTagChars is the byte limit --hart-tag checks.
constexpr std::size_t kHartTagChars = 8;
// The board-test stand asks its boards at this address.
constexpr int kKitStandAddress = 246;
// A fixed reflector's level in the live spectrum unless given: as high as the product's echo.
constexpr int kReflectorLevel = 100;
// How often the stand's attendant looks at the kit boards' indicators.
constexpr int kAttendPollMs = 100;

// Printed whole after the reason by refuse, so every refused argument shows the complete option
// list.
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
    "  --bin-length TENTHS              length of a spectrum bin of the sensors added after it, in\n"
    "                                   0.1 mm (their onekoef register; default 50)\n"
    "  --reflector MM[:LEVEL]           a fixed reflector at MM in their live spectrum, beside the\n"
    "                                   product's echo, its level LEVEL (1..127, default 100)\n"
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
    "  --positioner-silent              ... answering nothing\n"
    "  --positioner-late MS             ... its replies this much later than the move\n"
    "  --kit-board HART:FIELDBUS:JUMPER the sensors added after it are processor boards on the\n"
    "                                   board-test stand (a board there answers at 246, models 11, 12\n"
    "                                   and 14 are tested): their HART and fieldbus switches (1 or 2;\n"
    "                                   0: the board reports none) and reserve-program jumper (0..2);\n"
    "                                   a number a board shows on its indicator is printed on stderr\n"
    "  --qr PATH                        the board-test stand's QR scanner on a pseudo-terminal of its\n"
    "                                   own, kept linked at PATH; each line typed on the standard input\n"
    "                                   is a label it scans; its path is printed last\n"
    "  --dump                           on stopping, print every register written since start, one a\n"
    "                                   line: ADDRESS:REGISTER = VALUE and the register's names\n"
    "  --silent ADDR | --bad-crc ADDR | --wrong-address ADDR\n"
    "  --drop ADDR:N                    leave N bytes off each reply\n"
    "  --split ADDR:BYTES:MS            send replies in pieces with pauses\n"
    "  --late ADDR:BYTES:MS             the last BYTES of each reply come MS later\n"
    "  --late-replies PERCENT:MINMS:MAXMS[:SEED]\n"
    "                                   that share of the sensors' replies come MINMS..MAXMS late\n"
    "                                   (the draws follow SEED, 1 by default)\n"
    "  --lost-frames REQUESTS:REPLIES[:SEED]\n"
    "                                   lose that percentage of the requests (no sensor hears\n"
    "                                   them) and of the replies (the sensor acted on them)\n"
    "Numbers are decimal, within what the option takes; a value it does not take ends the\n"
    "simulator with this text (status 2), a link it cannot make with a message (status 1).\n"
    "Signals: SIGUSR1 makes the port vanish (as an unplugged adapter), SIGUSR2 brings it back\n"
    "and prints its new path; SIGINT or SIGTERM stops.\n";

// The ranges of an option's numbers: what the simulated thing can hold or take, so that a value
// that would be cut, wrapped or ignored on its way in is refused instead.
struct Range {
    // Inclusive bounds, held as long long so a parsed value beyond int is still caught before
    // numbers() casts it to int.
    long long min, max;
};
constexpr Range kAddress{1, 255};  // the stand's devices answer up to 255
constexpr Range kModel{0, 255};    // the type register's low byte
constexpr Range kWord{0, 65535};   // a register's value
// For signed register values such as the tilt angles and the climate temperature.
constexpr Range kSignedWord{-32768, 32767};
constexpr Range kMs{0, 60000};
constexpr Range kMm{0, 1000000};      // far beyond any level a sensor measures
constexpr Range kReplyBytes{1, 256};  // a Modbus frame is at most 256 bytes
constexpr Range kMicroamps{-20000, 20000};
constexpr Range kSwitchState{0, 2};

// An option whose value is numbers separated by ':': `least` of them, at most one for each range.
struct NumberOption {
    // Matched exactly against the command-line word; an option may also appear in kFaultOptions,
    // which then applies the numbers parsed here.
    const char* name;
    // The fewest numbers the value must hold; ranges.size() is the most, so --swing takes "500" or
    // "500:10" but not "500:10:1".
    std::size_t least;
    std::vector<Range> ranges;
};

// Looked up linearly by numberOption. The least counts here guarantee the indexes that main and
// the fault lambdas read: --drop always has v[1], --late and --split always have v[2]. --cal-board
// takes one to three numbers; main refuses exactly two.
const NumberOption kNumberOptions[] = {
    {"--sensor", 1, {kAddress, kModel, kWord}},
    {"--hart-address", 1, {{0, 63}}},
    {"--delay", 1, {kMs}},
    {"--bt-password", 1, {{0, 9999}}},
    {"--distance", 1, {kMm}},
    {"--swing", 1, {kMm, {1, 86400}}},
    {"--leak", 1, {kWord, {1, 65535}}},
    {"--bin-length", 1, {{1, 65535}}},
    {"--reflector", 1, {{1, kMm.max}, {1, 127}}},  // a sample holds 7 bits
    {"--tilt", 2, {kSignedWord, kSignedWord}},
    {"--output-error", 2, {{-1000, 1000}, kMicroamps}},
    {"--settle", 1, {kMs}},
    {"--board-test", 3, {kWord, {0, 600000}, kWord}},
    {"--cal-board", 1, {kWord, kWord, kWord}},
    {"--stand-board", 1, {{0, 255}}},
    {"--stand-targets", 5, {kMm, kMm, kMm, kMm, kMm}},
    {"--module", 1, {{0, 10000}, kMicroamps}},
    {"--modem-loss", 1, {{0, 100}}},
    {"--two-wire", 1, {{0, 30000}}},  // no loop carries 30 mA
    {"--channel", 1, {{1, 32}}},
    {"--climate", 3, {kSignedWord, kWord, kWord}},
    {"--positioner-late", 1, {kMs}},
    {"--kit-board", 3, {kSwitchState, kSwitchState, kSwitchState}},
    {"--silent", 1, {kAddress}},
    {"--bad-crc", 1, {kAddress}},
    {"--wrong-address", 1, {kAddress}},
    {"--drop", 2, {kAddress, kReplyBytes}},
    {"--split", 3, {kAddress, kReplyBytes, kMs}},
    {"--late", 3, {kAddress, kReplyBytes, kMs}},
    {"--late-replies", 3, {{0, 100}, kMs, kMs, {0, 2147483647}}},
    {"--lost-frames", 2, {{0, 100}, {0, 100}, {0, 2147483647}}},
};

// The options whose value is a text.
const char* const kTextOptions[] = {"--link", "--modem", "--positioner", "--qr", "--hart-tag"};

// Returns a pointer into the static table, or nullptr for text options, flags and unknown names.
const NumberOption* numberOption(const std::string& name) {
    for (const NumberOption& o : kNumberOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// The numbers of an option's value: plain decimal (a minus the only sign), as many as the option
// needs and no more than it has ranges, each within its range; nothing when the value is
// anything else.
std::optional<std::vector<int>> numbers(std::string_view text, const NumberOption& option) {
    // Numbers are appended in order; the size of out picks the range the next piece is checked
    // against.
    std::vector<int> out;
    for (std::size_t p = 0;;) {
        // A missing ':' makes find return npos, which min turns into the end of the text, so the
        // last piece runs to the end.
        const std::size_t end = std::min(text.find(':', p), text.size());
        const char* first = text.data() + p;
        const char* last = text.data() + end;
        long long v = 0;
        // from_chars accepts a leading '-' but no '+' or spaces, and reports a value too large for
        // long long as an error instead of wrapping.
        const auto [stop, error] = std::from_chars(first, last, v);
        // Refuses an empty piece (an empty value, "1::2" or a trailing ':'), any trailing junk as
        // in "12a", and one piece more than there are ranges: "5:1:350:2" for --sensor fails at
        // its fourth piece.
        if (first == last || error != std::errc() || stop != last || out.size() == option.ranges.size())
            return std::nullopt;
        const Range& r = option.ranges[out.size()];
        // Checked before the cast below, and every range lies within int, so the cast never
        // changes the value.
        if (v < r.min || v > r.max) return std::nullopt;
        out.push_back(static_cast<int>(v));
        // Stopping here only when the piece ended at the text's end means a trailing ':' still
        // starts an empty piece, which the check above refuses.
        if (end == text.size()) break;
        p = end + 1;
    }
    // Too few pieces, such as "3:4" for --climate, which needs three.
    if (out.size() < option.least) return std::nullopt;
    return out;
}

// Status 2 is what main returns for any value or option it does not take.
int refuse(const std::string& why) {
    std::fprintf(stderr, "kav-sensorsim: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// apply writes only the fields of its own fault; v[0] is the sensor's address, which main uses to
// find the sensor before calling it.
struct FaultOption {
    const char* name;
    void (*apply)(sensorsim::Faults&, const std::vector<int>&);
};

// Used by main after all sensors exist, since an address may name a sensor added by a later
// --sensor.
const FaultOption kFaultOptions[] = {
    {"--silent", [](sensorsim::Faults& f, const std::vector<int>&) { f.silent = true; }},
    {"--bad-crc", [](sensorsim::Faults& f, const std::vector<int>&) { f.badCheck = true; }},
    {"--wrong-address", [](sensorsim::Faults& f, const std::vector<int>&) { f.wrongAddress = true; }},
    {"--drop", [](sensorsim::Faults& f, const std::vector<int>& v) { f.dropLastBytes = v[1]; }},
    {"--late",
     [](sensorsim::Faults& f, const std::vector<int>& v) {
         f.lateBytes = v[1];
         f.lateMs = v[2];
     }},
    {"--split",
     [](sensorsim::Faults& f, const std::vector<int>& v) {
         f.pieceBytes = v[1];
         f.pieceGapMs = v[2];
     }},
};

// What stands in the way of a link at `link`, found before anything is served; empty when nothing
// does. A folder there would keep the link from being put in its place; a file there would be
// replaced by the link and gone with it when the simulator ends. A link there is taken over (one
// left by a simulator that was killed).
std::string linkPlaceFault(const std::string& link) {
    // The error_code overloads are used so a missing or unreadable path gives a status to check
    // rather than an exception.
    std::error_code ec;
    if (link.empty()) return "no name given";
    // A bare name has an empty parent, which means the current folder and is not checked.
    const fs::path folder = fs::path(link).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) return "no folder " + folder.string();
    // symlink_status does not follow a link, so a dangling link left behind still counts as a link
    // and is taken over.
    const fs::file_status there = fs::symlink_status(link, ec);
    if (fs::is_directory(there)) return "a folder has that name";
    // exists is false for a name that is not there at all, which passes.
    if (fs::exists(there) && !fs::is_symlink(there)) return "a file has that name";
    return {};
}

// The paths the devices' links are given, each device once and each path to one device: a second
// link at one path would take the first device's place, and a device given a second path would
// drop the first.
class LinkPaths {
public:
    // Why `option` cannot take `link`; empty when it can (and is then recorded).
    std::string clash(const std::string& option, const std::string& link) {
        // Compared in normalised form, so "./a" and "a", or a name reached through a linked
        // folder, count as one path.
        const std::string place = samePlace(link);
        for (const auto& [o, p] : given_) {
            // A repeated option is reported before any path clash, and nothing is recorded on
            // either refusal.
            if (o == option) return option + " is given twice";
            if (p == place) return option + " " + link + ": " + o + " has that path";
        }
        given_.emplace_back(option, place);
        return {};
    }

private:
    // One spelling for one place: the folder as it really is, then the name.
    static std::string samePlace(const std::string& link) {
        // Errors are only ignored here; the worst case is a spelling that fails to match another.
        std::error_code ec;
        const fs::path path = fs::absolute(link, ec);
        // Only the folder is canonicalised: resolving the whole path would follow a link already
        // at that name to its old target and hide that two options name the same place.
        const fs::path folder = fs::weakly_canonical(path.parent_path(), ec);
        return (folder / path.filename()).string();
    }
    std::vector<std::pair<std::string, std::string>> given_;
};

// Whether the name `link` leads to the pseudo-terminal `target` now: a name the simulator could
// not make (a folder that takes no new entry, as /proc) is never printed as served.
bool leadsTo(const std::string& link, const std::string& target) {
    // read_symlink fails when the name is not a link, which makes the answer false.
    std::error_code ec;
    const fs::path to = fs::read_symlink(link, ec);
    // The link's stored text is compared exactly, so a link that names the same device by another
    // spelling does not count.
    return !ec && to == target;
}

// Status 1, without the usage text, because the option itself was well formed.
int noLink(const char* option, const std::string& link) {
    std::fprintf(stderr, "kav-sensorsim: %s %s: the link cannot be made there\n", option, link.c_str());
    return 1;
}

// The names kept pointing at the pseudo-terminals that do not move while the simulator runs (the
// modem's, the positioner's, the scanner's); removed when it ends.
class Links {
public:
    Links() = default;
    // Not copyable: the destructor unlinks every recorded name, and a copy would unlink them
    // twice.
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;
    // Runs when main returns, including the early error returns after some links were made, so no
    // made link outlives the simulator.
    ~Links() {
        for (const std::string& l : made_) ::unlink(l.c_str());
    }
    bool make(const std::string& target, const std::string& link) {
        // Whether linkStably succeeded is judged only by reading the link back on the next line.
        sensorsim::linkStably(target, link);
        if (!leadsTo(link, target)) return false;
        // Only links confirmed to point at their target are recorded, so the destructor never
        // removes a name this object did not make.
        made_.push_back(link);
        return true;
    }

private:
    std::vector<std::string> made_;
};

// The stand's operator at the simulator's terminal: each line typed on the standard input is a
// label held under the QR scanner, and the number a kit board puts on its indicator is read out
// on the standard error (the indicator test asks the operator to type it in).
void attendStand(sensorsim::QrScanner* qr, const std::vector<sensorsim::Sensor*>& kitBoards,
                 const std::atomic<bool>& stopping) {
    // Standard input is read only when there is a scanner; without one it stays untouched and qr
    // is never dereferenced.
    bool typing = qr != nullptr;
    std::string typed;
    // -1 is the starting "last shown" value, so each board's first indicator value is printed
    // unless it is -1.
    std::vector<int> shown(kitBoards.size(), -1);
    // stopping is checked once a round, so after it is set the thread ends within about
    // kAttendPollMs.
    while (!stopping) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // With typing false, poll gets no descriptors and just sleeps for kAttendPollMs, keeping
        // the indicator checks below at the same pace.
        if (::poll(&in, typing ? 1 : 0, kAttendPollMs) > 0) {
            char buf[256];
            // Input arrives in arbitrary chunks, so bytes are collected in typed and cut only at
            // line ends.
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got > 0) {
                typed.append(buf, static_cast<std::size_t>(got));
            } else if (typing) {
                typing = false;  // the input has ended: its last line needs no line end
                if (!typed.empty()) typed += '\n';
            }
            // Takes every complete line in typed, leaving any unfinished tail for the next read.
            for (std::size_t end = typed.find('\n'); end != std::string::npos; end = typed.find('\n')) {
                std::string label = typed.substr(0, end);
                typed.erase(0, end + 1);
                // Strips the '\r' of a CRLF line end so the label carries no stray byte; empty
                // lines are not scanned.
                if (!label.empty() && label.back() == '\r') label.pop_back();
                if (!label.empty() && !qr->scan(label))
                    std::fprintf(stderr, "kav-sensorsim: the QR scanner could not send %s\n", label.c_str());
            }
        }
        for (std::size_t i = 0; i < kitBoards.size(); ++i) {
            const int number = kitBoards[i]->indicator();
            // Only a change is printed, so a board showing the same number prints it once.
            if (number == shown[i]) continue;
            shown[i] = number;
            std::fprintf(stderr, "kav-sensorsim: the board at %d shows %d on its indicator\n",
                         kitBoards[i]->address(), number);
        }
    }
}

// One line a register: address, register, the last value written, the firmware's names for it.
void printWritten(const std::vector<sensorsim::Sensor*>& sensors) {
    // Sensors come out in the order they were added, each with its own written registers.
    for (const sensorsim::Sensor* s : sensors) {
        for (const auto& [number, value] : s->written()) {
            std::string names;
            // Each name is prefixed by a space, so a register without names ends right after its
            // value.
            for (const std::string_view n : s->namesOf(number)) names.append(" ").append(n);
            std::printf("%d:%u = %u%s\n", s->address(), static_cast<unsigned>(number),
                        static_cast<unsigned>(value), names.c_str());
        }
    }
    // Flushed because this runs just before exit, after the bus has stopped.
    std::fflush(stdout);
}

}  // namespace

// Returns 0 after a stop signal, 1 when a pseudo-terminal or link cannot be made, and 2 when an
// argument is refused.
int main(int argc, char** argv) {
    sensorsim::SensorBus bus;
    std::string busLink;
    sensorsim::ModemLine modem(bus);
    std::string modemLink;
    bool withSwitch = false;
    sensorsim::Positioner positioner;
    sensorsim::PositionerSettings positionerFaults;
    bool withPositionerFaults = false;
    std::string positionerLink;
    sensorsim::QrScanner qr;
    std::string qrLink;
    // The configuration that value options change; each --sensor copies it, so later options leave
    // earlier sensors as they were.
    sensorsim::SensorConfig base;
    // Set only by --cal-board; its silent and dead flags are kept apart and merged after parsing,
    // so their order against --cal-board does not matter.
    std::optional<sensorsim::CalBoardSettings> board;
    bool boardSilent = false, boardDead = false;
    // --module-silent or --module-dead without --module still adds a module, with default
    // settings.
    std::optional<sensorsim::AnalogModuleSettings> module;
    bool moduleSilent = false, moduleDead = false;
    bool dump = false;
    std::vector<sensorsim::Sensor*> sensors;
    // Deferred until every sensor exists, because a fault names its sensor by address.
    std::vector<std::pair<const FaultOption*, std::vector<int>>> faults;
    LinkPaths linkPaths;
    // 0 means no reflector. It is kept out of base because its bin depends on the bin length of
    // the sensor it goes to.
    int reflectorMm = 0;
    // The reflector stands at its distance in the bins of the sensor it is given to.
    auto withReflector = [&reflectorMm](sensorsim::SensorConfig c) {
        // Converted when a sensor is added, so --bin-length given after --reflector but before
        // --sensor still counts. With 1500 mm and onekoef 50, 1500 * 10 / 50 gives bin 300; max
        // keeps a very near reflector at bin 1 rather than 0.
        if (reflectorMm > 0)
            c.reflectorAt = std::max(1, static_cast<int>(std::nearbyint(reflectorMm * 10.0 / c.onekoef)));
        return c;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Options without a value are handled first so they never take the next word as their
        // value.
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
        if (opt == "--positioner-silent") {
            // The chained assignment sets both the fault and the note that a positioner fault was
            // asked for.
            positionerFaults.silent = withPositionerFaults = true;
            continue;
        }
        // With no word left, a known valued option is told apart from a plain unknown name; fault
        // options are in kNumberOptions and are reported as wanting a value.
        if (i + 1 >= argc) {
            const bool known =
                numberOption(opt) ||
                std::find(std::begin(kTextOptions), std::end(kTextOptions), opt) != std::end(kTextOptions);
            return refuse(known ? opt + " wants a value" : "unknown option " + opt);
        }
        // The next word is taken as the value even when it starts with "--".
        const char* arg = argv[++i];
        std::vector<int> v;
        // Text options have no entry in kNumberOptions and leave v empty.
        if (const NumberOption* o = numberOption(opt)) {
            std::optional<std::vector<int>> taken = numbers(arg, *o);
            if (!taken) return refuse(opt + " does not take " + arg);
            v = std::move(*taken);
        }
        if (opt == "--link" || opt == "--modem" || opt == "--positioner" || opt == "--qr") {
            // A bad place ends with status 1 and a message; a clash between options is refused
            // with status 2 and the usage text.
            if (const std::string fault = linkPlaceFault(arg); !fault.empty()) {
                std::fprintf(stderr, "kav-sensorsim: %s %s: %s\n", opt.c_str(), arg, fault.c_str());
                return 1;
            }
            if (const std::string why = linkPaths.clash(opt, arg); !why.empty()) return refuse(why);
        }
        if (opt == "--link") {
            busLink = arg;
            // The bus makes this link itself; main only checks it after the bus starts.
            bus.setStablePath(arg);
        } else if (opt == "--modem") {
            modemLink = arg;
        } else if (opt == "--positioner") {
            positionerLink = arg;
            // Only sensors added after --positioner take the positioner's position into their
            // beam64 settings.
            base.beam64.stand = positioner.position();
        } else if (opt == "--late-replies") {
            if (v[1] > v[2]) return refuse(opt + ": MINMS above MAXMS");
            // The seed defaults to 1 when the fourth number is absent, so the draws repeat from
            // run to run.
            bus.setLateReplies({v[0], v[1], v[2], v.size() > 3 ? static_cast<std::uint32_t>(v[3]) : 1u});
        } else if (opt == "--lost-frames") {
            bus.setLostFrames({v[0], v[1], v.size() > 2 ? static_cast<std::uint32_t>(v[2]) : 1u});
        } else if (opt == "--positioner-late") {
            positionerFaults.lateMs = v[0];
            withPositionerFaults = true;
        } else if (opt == "--qr") {
            qrLink = arg;
        } else if (opt == "--kit-board") {
            base.kitBoard.onKitStand = true;
            base.kitBoard.hartSwitch = v[0];
            base.kitBoard.fieldbusSwitch = v[1];
            base.kitBoard.reserveSwitch = v[2];
        } else if (opt == "--modem-loss") {
            // A percentage becomes a share: 25 gives 0.25.
            modem.setLossShare(v[0] / 100.0);
        } else if (opt == "--cal-board") {
            // Two numbers would give code4 without code18; one number keeps the board's default
            // codes.
            if (v.size() == 2) return refuse(opt + " takes a board number alone or with both codes");
            board.emplace();
            board->boardNumber = v[0];
            if (v.size() == 3) {
                board->code4 = v[1];
                board->code18 = v[2];
            }
        } else if (opt == "--stand-board") {
            base.standBoard.onStand = true;
            base.standBoard.addressSwitches = v[0];
        } else if (opt == "--stand-targets") {
            base.stand.enabled = true;
            base.stand.ownZl0 = 0;
            // Exactly five distances, since --stand-targets needs five and has five ranges,
            // filling entries 0..4.
            for (std::size_t r = 0; r < v.size(); ++r) base.stand.regDistanceMm[r] = v[r];
            base.standSignal.enabled = true;
        } else if (opt == "--module") {
            // emplace resets the module, so a second --module replaces the first rather than
            // merging with it.
            module.emplace();
            module->supplyMa = v[0];
            if (v.size() > 1) module->loopErrorUa = v[1];
        } else if (opt == "--bin-length") {
            // Also changes where a reflector lands in the bins of the sensors added after it.
            base.onekoef = v[0];
        } else if (opt == "--reflector") {
            reflectorMm = v[0];
            // Without a level the reflector echoes at kReflectorLevel, as high as the product's
            // echo.
            base.reflectorTop = v.size() > 1 ? v[1] : kReflectorLevel;
        } else if (opt == "--leak") {
            base.leakTop = v[0];
            if (v.size() > 1) base.leakBins = v[1];
        } else if (opt == "--two-wire") {
            base.twoWire.on = true;
            base.twoWire.lowestLoopUa = v[0];
        } else if (opt == "--channel") {
            base.twoWire.channel = v[0];
        } else if (opt == "--climate") {
            // The casts keep the value, since the ranges fit int16 and uint16.
            base.diag.temperature = static_cast<std::int16_t>(v[0]);
            base.diag.tracking = static_cast<std::uint16_t>(v[1]);
            base.twoWire.measureTime = v[2];
        } else if (opt == "--tilt") {
            base.tiltOutput.angX = v[0];
            base.tiltOutput.angY = v[1];
        } else if (opt == "--output-error") {
            // Permille to gain: 25 gives 1.025, -1000 gives 0.
            base.tiltOutput.gain = 1.0 + v[0] / 1000.0;
            base.tiltOutput.offsetUa = v[1];
        } else if (opt == "--settle") {
            base.tiltOutput.settleMs = v[0];
        } else if (opt == "--board-test") {
            const auto code = static_cast<std::uint16_t>(v[0]);
            // count, not operator[], which would insert an unknown code into the map.
            if (!base.boardTests.tests.count(code))
                return refuse(opt + ": the board has no test " + std::to_string(v[0]));
            base.boardTests.tests[code] = {v[1], static_cast<std::uint16_t>(v[2])};
        } else if (opt == "--hart-tag") {
            // strlen counts bytes, so a multibyte character uses more than one of the eight
            // places.
            if (std::strlen(arg) > kHartTagChars)
                return refuse(opt + " takes up to " + std::to_string(kHartTagChars) + " characters");
            base.hartTag = arg;
        } else if (opt == "--bt-password") {
            base.btPassword = v[0];
        } else if (opt == "--sensor") {
            // The reflector is placed using this sensor's own bin length.
            sensorsim::SensorConfig c = withReflector(base);
            c.address = v[0];
            if (v.size() > 1) c.model = v[1];
            if (v.size() > 2) c.version = v[2];
            sensors.push_back(&bus.addSensor(c));
        } else if (opt == "--hart-address") {
            base.hartAddress = v[0];
        } else if (opt == "--distance") {
            // Millimetres to tenths: 1500 mm becomes 15000. The largest value, 1000000 mm, gives
            // 10,000,000, which fits.
            base.distance = static_cast<std::uint32_t>(v[0]) * 10;
        } else if (opt == "--swing") {
            // Swing is in tenths of a millimetre and its period in milliseconds: 86400 s gives
            // 86,400,000 ms, still within int.
            base.distanceSwing = v[0] * 10;
            if (v.size() > 1) base.swingPeriodMs = v[1] * 1000;
        } else if (opt == "--delay") {
            base.replyDelayMs = v[0];
        } else {
            // Any valued word not handled above must be a fault option; the numbers have already
            // been checked.
            const FaultOption* found = nullptr;
            for (const FaultOption& f : kFaultOptions)
                if (opt == f.name) found = &f;
            if (!found) return refuse("unknown option " + opt);
            faults.emplace_back(found, v);
        }
    }
    // Positioner faults without --positioner would apply to a positioner that is never started.
    if (withPositionerFaults && positionerLink.empty())
        return refuse("the positioner's faults want --positioner");
    // With no --sensor, one sensor is built from base after all options, so every option still
    // reaches it.
    if (sensors.empty()) sensors.push_back(&bus.addSensor(withReflector(base)));
    // A kit board must sit at kKitStandAddress, the address the stand asks.
    for (const sensorsim::Sensor* s : sensors)
        if (s->config().kitBoard.onKitStand && s->address() != kKitStandAddress)
            return refuse("--kit-board: the board at " + std::to_string(s->address()) +
                          " is off the stand, which asks its boards at " + std::to_string(kKitStandAddress));
    if (board) {
        // The silent and dead flags are applied only here, so a flag given before --cal-board
        // still counts.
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
    // Applied in command-line order, read-modify-write, so faults on one address combine, and a
    // repeated fault keeps its last values.
    for (const auto& [option, v] : faults) {
        sensorsim::Sensor* s = bus.sensor(v[0]);
        if (!s) {
            std::fprintf(stderr, "kav-sensorsim: no sensor at address %d for %s\n", v[0], option->name);
            // Status 2, like a refusal, but without the usage text.
            return 2;
        }
        sensorsim::Faults f = s->faults();
        option->apply(f, v);
        s->setFaults(f);
    }
    std::vector<sensorsim::Sensor*> kitBoards;
    for (sensorsim::Sensor* s : sensors)
        if (s->config().kitBoard.onKitStand) kitBoards.push_back(s);
    // Set even with no faults given, in which case the default settings apply.
    positioner.setSettings(positionerFaults);

    // Block the stop signals before the bus thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    // Threads created later inherit this mask, so these four signals reach only the sigwait below.
    // SIGUSR1 and SIGUSR2 would otherwise end the process by default.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    sigaddset(&stopSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Everything is started and linked before a path is printed: what is printed is served.
    Links links;
    if (!bus.start()) {
        std::perror("kav-sensorsim: openpty");
        return 1;
    }
    // The bus made its link during start; it is trusted only if it now names the bus's
    // pseudo-terminal.
    if (!busLink.empty() && !leadsTo(busLink, bus.ptsPath())) return noLink("--link", busLink);
    std::vector<std::string> served{bus.devicePath()};
    if (!modemLink.empty()) {
        if (!modem.start()) {
            std::perror("kav-sensorsim: openpty (modem)");
            return 1;
        }
        // The modem, positioner and scanner links are kept by Links and removed when main returns.
        if (!links.make(modem.devicePath(), modemLink)) return noLink("--modem", modemLink);
        served.push_back(modemLink);
    }
    if (!positionerLink.empty()) {
        if (!positioner.start()) {
            std::perror("kav-sensorsim: openpty (positioner)");
            return 1;
        }
        if (!links.make(positioner.devicePath(), positionerLink))
            return noLink("--positioner", positionerLink);
        served.push_back(positionerLink);
    }
    if (!qrLink.empty()) {
        if (!qr.start()) {
            std::perror("kav-sensorsim: openpty (QR scanner)");
            return 1;
        }
        if (!links.make(qr.devicePath(), qrLink)) return noLink("--qr", qrLink);
        served.push_back(qrLink);
    }
    // Printed in the order the usage text promises: bus, modem, positioner, scanner.
    for (const std::string& path : served) std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    std::atomic<bool> stopping{false};
    std::thread attendant;
    // The attendant runs only when there is a scanner to type into or a kit board indicator to
    // watch. kitBoards and stopping outlive it because it is joined before main returns.
    if (!qrLink.empty() || !kitBoards.empty())
        attendant = std::thread(attendStand, qrLink.empty() ? nullptr : &qr, std::cref(kitBoards),
                                std::cref(stopping));
    // The loop ends on SIGINT, on SIGTERM, or if sigwait fails. SIGUSR2 prints a path only when
    // comeBack reports that the port is back.
    for (int sig = 0; sigwait(&stopSignals, &sig) == 0 && sig != SIGINT && sig != SIGTERM;) {
        if (sig == SIGUSR1) {
            bus.vanish();
        } else if (bus.comeBack()) {
            std::printf("%s\n", bus.devicePath().c_str());
            std::fflush(stdout);
        }
    }
    // The attendant is stopped first, since it reads the kit boards and feeds the scanner. The
    // modem, built on the bus, stops before the bus.
    stopping = true;
    if (attendant.joinable()) attendant.join();
    positioner.stop();
    modem.stop();
    bus.stop();
    // Printed after the bus stops, so no register changes while it is printed.
    if (dump) printWritten(sensors);
    // Counters go to standard error, so standard output holds only the served paths and the dump.
    std::fprintf(stderr, "kav-sensorsim: %llu frames received, %llu replies sent\n",
                 static_cast<unsigned long long>(bus.framesReceived()),
                 static_cast<unsigned long long>(bus.repliesSent()));
    return 0;
}
