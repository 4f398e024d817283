/*
 * Rebuilds the one shared dev_link on the modem port or the RS-485 port before each exchange and
 * reads the sensor's identity over it. connect2w opens the modem side by search, looks for address
 * 1 and reads znum and tip, plus vnum when asked. When reporting, it also logs the identity and
 * checks sled and the reserve switch. savePorts must be taken before the window changes com_par
 * and com_contype, so that restoreLink can put them back.
 */
#include "factory/man2w_link.h"

#include "factory/man_io.h"
#include "factory/setlink.h"
#include "link/devtypes.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"

namespace factory {

namespace {
constexpr int kSensorAddress = 1;
constexpr int kConnected = 2;
constexpr std::uint16_t kLastPreliminaryNumber = 500;
constexpr std::uint16_t kHighestSled = 10;  // a tracking count above this lost the PLL
}  // namespace

bool connect2w(TwoWireBench& b, bool readIds, bool report) {
    Station& st = b.st;
    TwoWireIdentity& id = b.id;
    if (st.monitor().fl_FotView()) return false;
    // Address of a link that was already connected before the search; a read error searches for it
    // again on the current port, and 0 skips that search.
    const int remembered = dev_link && dev_link->t_connect >= kConnected ? dev_link->nd0 : 0;
    if (setlink(b.comfsk, kFskSide, LinkOpening::BySearch) != 0) {
        st.log("fsk con error");
        return false;
    }
    manio::search(b.comfsk, kSensorAddress);
    // A t_connect below 2 means no connection: 1 is logged as no sensor, and any other value as a
    // modem error.
    if (dev_link->t_connect < kConnected) {
        // A search the operator stopped gave up at once: no word of a missing sensor.
        if (!st.stopped()) st.log(dev_link->t_connect == 1 ? " no sensor;" : " FSK com error;");
        return false;
    }
    if (b.scrollLog) b.scrollLog();
    const auto readError = [&] {
        st.log("communication error");
        if (remembered != 0) manio::search(dev_link->ncom0, remembered);
        return false;
    };
    if (!readRegister(regmap::znum, id.sens_zn, manio::kMapped) ||
        !readRegister(regmap::tip, id.sens_tipw, manio::kMapped))
        return readError();
    // The type is the low byte: a tip word of 0x0215 gives 21.
    id.sens_tip = id.sens_tipw & 0xFF;
    if (readIds) {
        if (!readRegister(regmap::vnum, id.sens_vn, manio::kMapped)) return readError();
        if (b.showIds) b.showIds(id);
    }
    int errors = 0;
    if (report) {
        st.log(platform::Format("%s> Modbus=%d; S/N=%d; ID=%d;", nowText(), dev_link->nd0, id.sens_zn,
                                id.sens_vn));
        // Numbers up to 500 are marked preliminary and skip the reserve switch check; 501 gets the
        // plain line and the check.
        st.log(getdevname(id.sens_tip) + ";" + (id.sens_zn <= kLastPreliminaryNumber ? " PRELIMINARY;" : ""));
        std::uint16_t sled = 0;
        // A high tracking count is only logged, and a failed read of it is passed over: neither
        // makes the result false.
        if (readRegister(regmap::sled, sled, manio::kMapped) && sled > kHighestSled)
            st.log(platform::Format("ERROR: PLL loose of control = %d;", sled));
        if (id.sens_zn > kLastPreliminaryNumber) {
            std::uint16_t swc = 0;
            if (!readRegister(regmap::fl_swc, swc, manio::kMapped)) return readError();
            if (swc != 0) {
                st.log("ERROR: Reserve program switch is ON;");
                ++errors;
            }
        }
    }
    // Only the reserve program switch adds an error, so without report any successful read returns
    // true.
    return errors == 0;
}

bool instrumentLink(TwoWireBench& b, int address) {
    return reachInstrument(b, address) == InstrumentReach::Found;
}

InstrumentReach reachInstrument(TwoWireBench& b, int address) {
    if (setlink(b.com485, kRs485Side, LinkOpening::BySearch) != 0) return InstrumentReach::NoLink;
    manio::search(b.com485, address);
    return dev_link->t_connect >= kConnected ? InstrumentReach::Found : InstrumentReach::Silent;
}

SavedPorts savePorts() {
    return {com_par, com_contype};
}

void restoreLink(const SavedPorts& saved) {
    // The baud rate is fl_spd times 1200, so fl_spd 8 matches only 9600; any mismatch, or no link
    // at all, asks for a rebuild.
    const bool differs = !dev_link || dev_link->ncom0 != ncom_sel ||
                         dev_link->dcb.BaudRate != saved.par.fl_spd * 1200u ||
                         dev_link->dcb.Parity != parityFromCode(saved.par.parity) ||
                         dev_link->dcb.StopBits != stopBitsFromCode(saved.par.stopbit);
    com_par = saved.par;
    MainWindowFace* main = mainWindow();
    if (!differs || !main) return;
    // renewLink sees the saved interface kind only while it runs; afterwards com_contype holds the
    // value it had on entry.
    const std::uint8_t programKind = com_contype;
    com_contype = saved.contype;
    main->renewLink();
    com_contype = programKind;
    // The renewed link is then reconnected on the selected port at its own address, in port-only
    // search mode.
    if (dev_link) dev_link->sconnect(ncom_sel, dev_link->nd0, tcol::SearchMode::PortOnly, 0, 0);
}

}  // namespace factory
