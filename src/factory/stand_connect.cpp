// The stand's identification of the board under test.
#include <algorithm>

#include "factory/man_io.h"
#include "factory/setlink.h"
#include "factory/stand_tests.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"

namespace factory {

namespace {
// The stand windows name their searches to the link with this.
constexpr int kWhoStand = 62;
// Serial numbers up to this mark a preliminary board: the info log says PRELIMINARY and skips the
// firmware and reserve-switch checks.
constexpr std::uint16_t kLastPreliminaryNumber = 500;
constexpr std::uint16_t kThermalFault = 0x200, kInclinometerFault = 0x100;
constexpr std::uint16_t kHighestSled = 10;    // a tracking count above this lost the PLL
constexpr std::uint16_t kOwnFirmwareDev = 3;  // a dev word below this: firmware of another sensor
}  // namespace

// Identifies the board on the RS-485 port: true only when the link answers and no counted error
// was found. The counted errors are a model missing from the row's list, firmware of another
// sensor and the reserve switch on. fl_wrongfw is cleared first, so it reflects this call alone.
bool standConnect(StandBench& b, bool readvn, bool info) {
    Station& st = b.st;
    StandIdentity& id = b.id;
    id.fl_wrongfw = false;
    if (st.monitor().fl_FotView()) return false;
    const int com = b.ports.com485;
    // The link is reopened only when there is none or it sits on another port; a failed setlink
    // returns false with nothing logged.
    if (!dev_link || dev_link->ncom0 != com) {
        if (setlink(com, kRs485Side, LinkOpening::BySearch) != 0) return false;
    }
    dev_link->nd0 = kStandBoardAddress;
    manio::search(com, kStandBoardAddress, kWhoStand);
    if (b.scrollLog) b.scrollLog();
    // Failures after the search has run repeat the search on the link's port before returning
    // false.
    const auto again = [&] { manio::search(dev_link->ncom0, kStandBoardAddress, kWhoStand); };
    // A t_connect of 1 or less is taken as no board answering.
    if (dev_link->t_connect <= 1) {
        st.log("Nobody online.");
        again();
        return false;
    }
    const auto readError = [&] {
        st.log("communication error");
        again();
        return false;
    };
    std::uint16_t tip = 0;
    if (!readRegister(regmap::znum, id.sens_zn, manio::kMapped) ||
        !readRegister(regmap::tip, tip, manio::kMapped))
        return readError();
    int errors = 0;
    id.sens_type = tip;
    // Only the low byte of the type word is matched against the row's models; sens_type keeps the
    // whole word.
    id.sens_tip = tip & 0xFF;
    // An unknown model logs an empty line and counts an error, but reading goes on.
    if (std::find(b.row.models.begin(), b.row.models.end(), id.sens_tip) == b.row.models.end()) {
        st.log("");
        ++errors;
    }
    if (readvn) {
        id.sens_vn = 0;
        if (!readRegister(regmap::vnum, id.sens_vn, manio::kMapped)) return readError();
        if (b.showVn) b.showVn(id.sens_vn);
    }
    if (info) {
        st.log(platform::Format("%s> Modbus=%d; S/N=%d; ID=%d;", nowText(), dev_link->nd0, id.sens_zn,
                                id.sens_vn));
        st.log(id.sens_zn <= kLastPreliminaryNumber ? "PRELIMINARY;" : "");
        // The status and tracking reads only add warnings: unread, they add none.
        std::uint16_t v = 0;
        if (readRegister(regmap::fl_status, v, manio::kMapped)) {
            if (v & kThermalFault) st.log("ERROR: Thermal sensor does not work;");
            if (v & kInclinometerFault) st.log("ERROR: Inclinometer does not work;");
        }
        if (readRegister(regmap::sled, v, manio::kMapped) && v > kHighestSled)
            st.log(platform::Format("ERROR: PLL loose of control = %d;", v));
        if (id.sens_zn > kLastPreliminaryNumber) {
            // An unread firmware word is no proof the firmware is the board's own.
            std::uint16_t dev = 0, swc = 0;
            if (!readRegister(regmap::dev, dev, manio::kMapped)) return readError();
            if (dev < kOwnFirmwareDev) {
                st.log("");
                st.log("ERROR: This firmware intended for another sensor!");
                st.log("Please reflash the body with its own firmware.");
                id.fl_wrongfw = true;
                ++errors;
            }
            if (!readRegister(regmap::fl_swc, swc, manio::kMapped)) return readError();
            if (swc != 0) {
                st.log("ERROR: Reserve program switch is ON;");
                ++errors;
            }
        }
    }
    // Status and tracking warnings only log lines; they never count as errors.
    return errors == 0;
}

}  // namespace factory
