// The stand's FSK loop: the board moved to its HART interface behind the stand's modem, HART
// command 0 asked until the second unanswered request, and the board and the link back on
// RS-485 whatever the loop came to.

#include "factory/man_io.h"
#include "factory/setlink.h"
#include "factory/stand_tests.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"

namespace factory {

namespace {
constexpr std::uint16_t kRs485FskDelay = 500;
constexpr int kStopped = -256;
constexpr int kWhoStand = 62;
}  // namespace

bool fskLoopPasses(int answered, int requests) {
    return requests - answered <= 1;
}

int fsktest(StandBench& b) {
    Station& st = b.st;
    const StandRow& row = b.row;
    if (b.ports.comfsk == 0) {
        st.log(platform::Format("check line 3 of %s for FSK com port", row.confFile));
        return 0;
    }
    std::string line = nowText() + "> FSK : ";
    if (row.lineInMemo) {
        st.memo(line);
        st.logwait(true);
    }
    writeRegister(regmap::fsk_delay, row.fskDelay, manio::kMapped);
    int count = 0;
    if (!moveToModem(b.ports.comfsk, kFskSide)) {
        platform::showMessage("Open COM" + std::to_string(b.ports.comfsk) + " error.\r\n" +
                              "Check FSK modem");
    } else {
        count = askIdentity(row.fskRequests, [&] { return b.stopped(); });
        const std::string countLine = platform::Format(row.fskCountForm, line, count, row.fskRequests);
        if (row.lineInMemo) {
            st.logwait(false);
            st.replaceMemoLast(countLine);
        } else {
            st.log(countLine);
            st.log("Переключение интерфейса на RS-485...");
        }
        backToRs485();
    }
    // The link on RS-485 again, and the board found there before its FSK timing goes back.
    if (setlink(b.ports.com485, kRs485Side, LinkOpening::BySearch) == 0) {
        manio::search(b.ports.com485, kStandBoardAddress, kWhoStand);
        if (dev_link->t_connect >= 2) writeRegister(regmap::fsk_delay, kRs485FskDelay, manio::kMapped);
    }
    int result = 1;
    if (b.stopped()) {
        line += platform::Format("Error = %d", kStopped);
        result = kStopped;
    } else if (!fskLoopPasses(count, row.fskRequests)) {
        line += platform::Format("Error = %d", count);
        result = count - row.fskRequests;
    } else {
        line += "OK";
    }
    if (row.lineInMemo) {
        st.logwait(false);
        st.replaceMemoLast(line);
        b.report(line);
    } else if (result == kStopped) {
        st.log(line);
    }
    return result;
}

}  // namespace factory
