/*
 * Keeps a working folder's warm and cold climate lists and the checks every climatic run makes.
 * The lists are loaded when built and written back whole by save. The checks cover a sensor's
 * thermal fault at its start, what STOP inside a pass does, and whether the next polling pass may
 * go on.
 */
#include "factory/climate_lists.h"

#include <stdexcept>

#include "factory/bus_records.h"
#include "factory/man_io.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace factory {

namespace {
// The bit of the fl_status word that marks a broken thermal sensor.
constexpr std::uint16_t kThermalFault = 0x200;
}

ClimateLists::ClimateLists(const std::string& folder)
    : plusFile(fs::path(folder) / "climat+.txt"),
      minusFile(fs::path(folder) / "climat-.txt"),
      folder_(folder) {
    // A missing file leaves its list empty; existing lines are kept, so new runs append after
    // them.
    if (fs::exists(plusFile)) platform::readTextLines(plusFile, plus);
    if (fs::exists(minusFile)) platform::readTextLines(minusFile, minus);
}

void ClimateLists::save(Station& st) const {
    makeFolder(folder_, "Access denied ");
    if (!platform::writeTextLines(plusFile, plus))
        throw std::runtime_error("Access denied " + plusFile.string());
    if (!platform::writeTextLines(minusFile, minus))
        throw std::runtime_error("Access denied " + minusFile.string());
    st.log(minusFile.string());
    st.log(plusFile.string());
}

bool thermalFault(Station& st, ClimateLists& lists, const std::string& line) {
    std::uint16_t status = 0;
    // A failed status read counts as no fault, so the sensor goes on to be started.
    if (!readRegister(regmap::fl_status, status, manio::kMapped)) status = 0;
    if (!(status & kThermalFault)) return false;
    lists.plus.push_back(line);
    lists.minus.push_back(line);
    st.log(line);
    return true;
}

void climateStopInPass(Station& st) {
    st.log("Aborted by user.");
    dev_link->ncon = manio::kSingleProbes;
}

bool climatePassGoesOn(Station& st, bool timedOut) {
    if (timedOut) {
        st.log("Time out; Some sensor(s) left connection;");
        return false;
    }
    if (st.stopped()) {
        st.log("Aborted by user.");
        return false;
    }
    if (dev_link->kol == 0) {
        st.log("There is no sensor online;");
        return false;
    }
    return true;
}

}  // namespace factory
