// The board-test stand's FSK loop: the board moved to its HART interface behind the stand's FSK
// converter, 50 HART command-0 exchanges until the second failure, and the board and the link
// back on RS-485 at the stand address whatever the loop came to.
#include <memory>

#include "factory/board_kit_tests.h"
#include "factory/man_io.h"
#include "factory/setlink.h"
#include "factory/stand_tests.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"

namespace factory {

namespace {
constexpr int kExchanges = 50;
constexpr int kStopped = -256;
constexpr std::uint16_t kFskTracking = 5000, kFskDelay = 5;
constexpr std::uint16_t kRs485Tracking = 10, kRs485Delay = 500;
constexpr int kSearches = 4, kSearchPauseMs = 100;
constexpr int kConnected = 2;
}  // namespace

int testFsk(BoardKitBench& b) {
    Station& st = b.st;
    if (b.comfsk == 0) {
        st.log("Пропишите № COM порта ICP-7567 во 2-й строке rmconf.txt");
        return 0;
    }
    const std::string head = nowText() + "> FSK : ";
    st.log("Переключение интерфейса на FSK");
    writeRegister(regmap::kr_nsled, kFskTracking, manio::kMapped);
    writeRegister(regmap::fsk_delay, kFskDelay, manio::kMapped);
    int good = 0;
    if (!moveToModem(b.comfsk, kModemKeepingKind)) {
        platform::showMessage("Ошибка открытия COM" + std::to_string(b.comfsk) +
                              "\r\nПроверьте подключение ICP-7567");
    } else {
        st.log(head);
        good = askIdentity(
            kExchanges, [&] { return b.stopped(); },
            [&](int answered) {
                st.replaceLast(platform::Format("%s успешно %d из %d;", head, answered, kExchanges));
            });
        st.log("Переключение интерфейса на RS-485...");
        backToRs485();
    }
    // The link on RS-485 again, and the board searched at its stand address.
    int found = 0;
    if (setlink(ncom_sel, kRs485KeepingKind, LinkOpening::BySearch) == 0) {
        dev_link->nd0 = kStandBoardAddress;
        for (int s = 1; s <= kSearches && found == 0; ++s) {
            st.pause(kSearchPauseMs);
            manio::search(ncom_sel, kStandBoardAddress);
            if (dev_link->t_connect == kConnected) found = s;
        }
    }
    if (found >= 1 && found < kSearches) {
        writeRegister(regmap::kr_nsled, kRs485Tracking, manio::kMapped);
        writeRegister(regmap::fsk_delay, kRs485Delay, manio::kMapped);
    } else {
        st.log("Ошибка связи, перезагрузите плату");
    }
    int result = 1;
    std::string line = head;
    if (b.stopped()) {
        line += platform::Format("Error = %d", kStopped);
        result = kStopped;
    } else if (!fskLoopPasses(good, kExchanges)) {
        line += platform::Format("Error = %d", good);
        result = good - kExchanges;
    } else {
        line += "OK";
    }
    st.replaceLast(line);
    return result;
}

}  // namespace factory
