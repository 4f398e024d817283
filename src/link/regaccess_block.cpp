// Block transfers at a raised line speed. The sensor is told the new speed through its spd
// register, after setting spd_delay: the quiet time after which it falls back to 9600 Bd by
// itself. So the link can always return to 9600 without telling the sensor, and a negotiation
// waits that long first, so that a sensor left at another speed is back at 9600.
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

#include "link/regaccess.h"
#include "link/regaccess_detail.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "platform/delphi.h"
#include "platform/messages.h"

using regaccess_detail::exchange;
using regaccess_detail::logOp;
using regaccess_detail::resolveAddress;

namespace {

// Speed steps in units of 1200 Bd: 9600 ... 460800.
constexpr int kSteps[] = {8, 16, 32, 48, 96, 192, 384};
constexpr int kStepCount = static_cast<int>(std::size(kSteps));
constexpr int kBaudUnit = 1200;
constexpr int kBaseBaud = 9600;
constexpr int kMaxChunk = 125;      // registers a frame
constexpr int kQuietMs = 500;       // the sensor's fall-back time, written to spd_delay
constexpr int kDelayAttempts = 5;   // writing spd_delay
constexpr int kSpeedAttempts = 20;  // writing spd
constexpr int kFastAttempts = 3;    // a frame above the slowest step

int stepBaud(int s) {
    return kSteps[s] * kBaudUnit;
}

// The highest step from `floor` on that does not exceed baud.
int stepFor(int baud, int floor) {
    const int d = baud / kBaudUnit;
    int s = floor;
    for (int i = floor; i < kStepCount; ++i)
        if (kSteps[i] <= d) s = i;
    return s;
}

int writeAt(int nd, int adr, std::uint16_t value, int attempts) {
    const tcol::HeldWake held(*dev_link);
    return exchange(dev_link->w(nd, adr, 1, &value, 0, attempts, 0), nullptr, 0);
}

enum class Negotiated { Raised, Refused, Failed, Stopped };

// Tells the sensor the speed of step s and moves the port there. Refused: the sensor did not
// take the quiet time, so the transfer goes on at the floor speed. Failed: it did not take the
// speed. Stopped: `stopped` held after the quiet time (window messages are delivered in it), so
// the sensor was told nothing.
Negotiated negotiate(int nd, int s, const std::function<bool()>& stopped = nullptr) {
    platform::pauseWithMessages(kQuietMs);
    if (stopped && stopped()) return Negotiated::Stopped;
    if (writeAt(nd, regmap::spd_delay, kQuietMs, kDelayAttempts) != 0) return Negotiated::Refused;
    const int baud = stepBaud(s);
    if (writeAt(nd, regmap::spd, static_cast<std::uint16_t>(baud / 100), kSpeedAttempts) != 0)
        return Negotiated::Failed;
    dev_link->SetSpeed(baud);
    return Negotiated::Raised;
}

}  // namespace

int WriteBlockFast(std::uint16_t adr, std::uint16_t nreg, const std::uint16_t* data, std::string& report,
                   int baud, std::uint16_t attempts, int nd) {
    report.clear();
    if (!dev_link || nreg == 0) return 1;
    int s = stepFor(baud, 0);
    const int address = resolveAddress(nd);
    const int end = adr + nreg;
    for (int p = adr; p < end;) {
        const int chunk = std::min(end - p, kMaxChunk);
        if (static_cast<int>(dev_link->dcb.BaudRate) != stepBaud(s)) {
            switch (negotiate(address, s)) {
                case Negotiated::Refused:
                    s = 0;
                    report += "9600; ";
                    logOp("Spd = 9600");
                    break;
                case Negotiated::Failed:
                case Negotiated::Stopped:
                    dev_link->SetSpeed(kBaseBaud);
                    return 1;
                case Negotiated::Raised:
                    report += platform::IntToStr(stepBaud(s)) + "; ";
                    logOp(platform::Format("Spd = %d", stepBaud(s)));
                    break;
            }
        }
        const int tries = s > 0 ? kFastAttempts : attempts;
        const tcol::HeldWake held(*dev_link);
        const int status =
            exchange(dev_link->w(address, p, chunk, data + (p - adr), 0, tries, 0), nullptr, 0);
        if (status != 0) {
            dev_link->SetSpeed(kBaseBaud);
            if (s == 0) return 1;
            if (--s == 0) logOp("Spd = 9600");
            continue;  // the same frame again, one step slower
        }
        p += chunk;
    }
    dev_link->SetSpeed(kBaseBaud);
    return 0;
}

int ReadBlockFast(std::uint16_t adr, std::uint16_t nreg, std::vector<std::uint16_t>& data,
                  std::string& report, int baud, std::uint16_t attempts, int nd,
                  const std::function<bool()>& stopped) {
    report.clear();
    if (!dev_link || nreg == 0) return 1;
    if (data.size() < nreg) data.resize(nreg);
    // The port's speed at the start is the floor: the read never goes slower.
    int c = 0;
    for (int i = 0; i < kStepCount; ++i)
        if (static_cast<int>(dev_link->dcb.BaudRate) == stepBaud(i)) {
            c = i;
            break;
        }
    const int startBaud = stepBaud(c);
    int s = baud < static_cast<int>(dev_link->dcb.BaudRate) ? c : stepFor(baud, c);
    const int address = resolveAddress(nd);
    const int end = adr + nreg;
    // Stopped, the port goes back to where it started; the sensor follows after its quiet time.
    const auto endStopped = [&] {
        if (static_cast<int>(dev_link->dcb.BaudRate) != startBaud) dev_link->SetSpeed(startBaud);
        return kBlockStopped;
    };
    for (int p = adr; p < end;) {
        const int chunk = std::min(end - p, kMaxChunk);
        if (static_cast<int>(dev_link->dcb.BaudRate) != stepBaud(s)) {
            switch (negotiate(address, s, stopped)) {
                case Negotiated::Stopped:
                    return endStopped();
                case Negotiated::Refused:
                    s = c;
                    report += platform::IntToStr(startBaud) + "; ";
                    logOp(platform::Format("Spd = %d", startBaud));
                    break;
                case Negotiated::Failed:
                    dev_link->SetSpeed(startBaud);
                    return 1;
                case Negotiated::Raised:
                    report += platform::IntToStr(stepBaud(s)) + "; ";
                    logOp(platform::Format("Spd! = %d", stepBaud(s)));
                    break;
            }
        }
        // A stop that came during the speed change or the frame before sends no further frame.
        if (stopped && stopped()) return endStopped();
        const int tries = s > c ? kFastAttempts : attempts;
        const tcol::HeldWake held(*dev_link);
        const std::int64_t id = dev_link->r(address, p, chunk, 0, tries, 0);
        if (exchange(id, data.data() + (p - adr), chunk) != 0) {
            if (s == c) return 1;
            dev_link->SetSpeed(startBaud);
            if (--s == c) logOp(platform::Format("Spd = %d", startBaud));
            continue;
        }
        p += chunk;
    }
    if (static_cast<int>(dev_link->dcb.BaudRate) != startBaud) dev_link->SetSpeed(startBaud);
    return 0;
}
