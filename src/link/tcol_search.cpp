// Bus search and device connection: the port scan, the address sweep with the FSK and Bluetooth
// handshakes, the identification of the sensor that answered, and the device connection through
// the command register.
#include <algorithm>
#include <array>
#include <iterator>

#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/messages.h"
#include "platform/timescale.h"

std::function<void(int dTip)> snapshotSetModel;
std::function<void()> connectionSettled;

namespace {

// Status of an awaited request whose link closed or which vanished from the queue.
constexpr int kRequestGone = -1;

constexpr int kVersionRegister = 5;
using sensorcmd::kBroadcastAddress;
constexpr int kHighestComNumber = 20;      // the port loop tries COM1..COM20
constexpr int kHighestScanComNumber = 19;  // con1 with port 0 tries COM1..COM19
constexpr int kTestAddressA = 85, kTestAddressB = 170;

// Attempts of the identification reads and of the connection's exchanges.
constexpr int kIdentifyAttempts = 10;
constexpr int kConnectAttempts = 10;
constexpr int kBtAnswerAttempts = 30;
constexpr int kPasswordAttempts = 30;

// The HART side lets Modbus through the modem after this word, then interface 3.
constexpr std::uint16_t kFskUnlockWord = 16000;
constexpr std::uint16_t kInterfaceModbusOverModem = 3;

// Firmware above this answers the Bluetooth challenge; from kFirstPasswordVersion on it may ask
// for a password, except the model that has no password.
constexpr int kLastVersionWithoutChallenge = 315;
constexpr int kFirstPasswordVersion = 318;
constexpr std::uint16_t kChallengeKey = 0x3C;
// The modbus_adr register exists from this version.
constexpr int kFirstOwnAddressVersion = 95;

// bt_con_result codes.
constexpr std::uint16_t kBtGranted = 1;
constexpr std::uint16_t kBtChallengeReadFailed = 12;
constexpr std::uint16_t kBtAnswerWriteFailed = 13;
constexpr std::uint16_t kBtRefusedBase = 2000;

// InputPassw results.
constexpr std::uint16_t kPasswordGranted = 1;
constexpr std::uint16_t kPasswordRefused = 4;
constexpr std::uint16_t kPasswordOutOfRange = 5;
constexpr std::uint16_t kPasswordNoExchange = 10;
constexpr std::uint16_t kPasswordUnknown = 1000;  // bt_passwok while no state was read
constexpr std::uint16_t kMaxPassword = 9999;
constexpr std::uint16_t kPasswordWanted = 0;
constexpr std::uint16_t kHighestGrantedState = 3;
// The sensor takes this long to judge a password.
constexpr int kPasswordPauseMs = 200;

// The sensor opens its session within this time after command 24.
constexpr int kConnectPauseMs = 600;

constexpr int kHartTagRegisters = 6;
constexpr int kHartTagChars = 8;
constexpr int kHighestHartAddress = 63;

}  // namespace

std::string hartTagText(const std::array<std::uint16_t, 6>& regs) {
    std::uint64_t bits = 0;
    for (int i = 0; i < kHartTagRegisters; ++i) bits = bits << 8 | (regs[static_cast<std::size_t>(i)] & 0xFF);
    std::string text;
    for (int i = kHartTagChars - 1; i >= 0; --i) {
        int code = static_cast<int>(bits >> (6 * i) & 0x3F);
        if (code < 32) code += 64;
        text.push_back(static_cast<char>(code));
    }
    return text;
}

int tcol::await(std::int64_t id, std::uint16_t* words, int n) {
    std::unique_ptr<trez> rez;
    const int status = waitrez(rez, id);
    // waitrez reports a closed link or a vanished request as status 4, the same number as a
    // HART checksum error; only a real result carries the ready flag.
    if (!rez || rez->fl_rez != 1) return kRequestGone;
    if (status == 0 && words)
        std::copy_n(rez->mas.begin(), std::min<int>(n, static_cast<int>(rez->mas.size())), words);
    return status;
}

int tcol::readAt(int nd, int adr, int n, int attempts, std::uint16_t* words) {
    const HeldWake held(*this);
    return await(r(nd, adr, n, 0, attempts, 0), words, n);
}

int tcol::writeAt(int nd, int adr, std::uint16_t value, int attempts) {
    const HeldWake held(*this);
    return await(w(nd, adr, 1, &value, 0, attempts, 0));
}

OwedReplies::Wait tcol::repliesMayStillCome(int nd, int adr, bool& holdsBack) {
    std::lock_guard exchange(cs_exchange);
    titem read;
    read.nk = reqkind::kRead;
    read.nd = nd;
    read.adr = adr;
    read.nreg = 1;
    std::array<std::uint8_t, kExchangeBuffer> frame{};
    const int n = buildRequestFrame(read, {}, {}, frame.data());
    holdsBack = owed_.holdsBack();
    return owed_.mayStillCome(nd, {frame.data(), static_cast<std::size_t>(n)}, platform::Clock::now());
}

void tcol::awaitLateReplies(int nd, int adr, platform::Clock::time_point until) {
    titem read;
    read.nk = reqkind::kRead;
    read.nd = nd;
    read.adr = adr;
    noticeLongWait(read);
    while (platform::Clock::now() < until) platform::pauseWithMessagesUntil(std::min(until, longWaitTick()));
}

platform::Clock::duration tcol::lateShown() {
    std::lock_guard exchange(cs_exchange);
    return owed_.longestLate();
}

int tcol::confirmRead(int nd, int adr, int attempts, int owed, std::uint16_t& value) {
    int agreeing = 1;
    for (int k = 0; agreeing <= owed && k < attempts * (owed + 1); ++k) {
        std::uint16_t again = 0;
        const int status = readAt(nd, adr, 1, attempts, &again);
        if (status != 0) return status;
        agreeing = again == value ? agreeing + 1 : 1;
        value = again;
    }
    return agreeing > owed ? 0 : rezstatus::kBadReply;
}

void tcol::sconnect(int ncom, int nd, SearchMode arg, int fl_reconnect, int WHO) {
    if (nd < 0 || fl_con == 1) return;
    const LinkUse use(*this);
    const CommandWait wait;
    fl_con = 1;
    wh = WHO;
    if (dev_link) dev_link->bt_con_result = 0;
    // The search delivers window messages between its steps, and so does this wait for a request
    // whose reply is still on its way: the window is not left still for a whole reply time.
    stopAll(true);
    fl_stopSearch = 0;
    nd_lust = nd;
    if ((arg != SearchMode::DeviceConnection && t_connect != 0) || ncom0 != ncom) closecom();
    switch (arg) {
        case SearchMode::PortOnly:
            if (t_connect == 0) con1(ncom);
            break;
        case SearchMode::Search:
            search(ncom, nd);
            break;
        case SearchMode::DeviceConnection:
            if (t_connect == 3 && (nd0 != nd || ncom0 != ncom || fl_reconnect != 0)) {
                discon(nd0);
                t_connect = 1;
            }
            if (t_connect != 0 && ncom0 != ncom) closecom();
            search(ncom, nd);
            if (t_connect == 2) connect(nd0);
            break;
        default:
            break;
    }
    fl_con = 0;
    if (connectionSettled) connectionSettled();
}

void tcol::con1(int ncom) {
    int k = ncom == 0 ? 1 : ncom;
    for (;;) {
        if (opencom(k)) {
            ncom0 = k;
            return;
        }
        closecom();
        if (ncom != 0 || k + 1 >= kHighestScanComNumber + 1) return;
        ++k;
    }
}

void tcol::search(int ncom, int nd) {
    dTip = 0;
    hrt_tag_s.clear();
    hrt_tag.fill(0);
    nd_Ext = 0;
    const int t0 = t_connect;
    for (int k = ncom == 0 ? 1 : ncom;;) {
        bool openedHere = false;
        if (t_connect == 0) {
            openedHere = opencom(k);
            logline("Open COM № " + platform::IntToStr(k) + (openedHere ? " Successfully" : " Error"));
        }
        platform::processMessages();
        if (t_connect != 0) {
            per = periodmin();
            sweep(k, nd);
        }
        platform::processMessages();
        if (t_connect == 2) break;
        if (nd == 0) {
            if (devlist[0].nd != 256) break;
            if (openedHere) logline(" No devices found");
        }
        if (ncom != 0 || fl_stopSearch != 0 || platform::quitRequested()) break;
        ++k;
        closecom();
        if (k > kHighestComNumber) break;
    }
    fl_exit = 0;
    if (t_connect == 2 && t0 == 3) t_connect = 3;
}

void tcol::sweep(int k, int nd) {
    int btCode = 0;
    for (;;) {
        int j = nd == 0 ? 1 : nd;
        for (;;) {
            if (fl_AdrTST) j = j != kTestAddressA ? kTestAddressA : kTestAddressB;
            if ((!fl_AdrTST && nd == 0 && j > MaxNum) || fl_stopSearch != 0 || fl_exit == 1 ||
                platform::quitRequested())
                break;
            if (fl_fsk != 0) fskPreStep(nd);
            std::uint16_t version = 0;
            const int attempts = nd > 0 ? ncon : TimeSearch;
            // The register map is chosen by the version: a late reply of before (a read of the
            // type register, say) taken for it would choose it for firmware that is not there.
            // The link takes none while one may come by what the line has shown; those that may
            // come later still (the line has not shown it all yet) are waited out on a line that
            // holds replies back, once however many they are, and the version read again; on
            // one that does not, where a read costs little, reads that agree outnumber them.
            int status = readAt(j, kVersionRegister, 1, attempts, &version);
            if (status == 0 && nd > 0) {
                bool holdsBack = false;
                const OwedReplies::Wait owed = repliesMayStillCome(j, kVersionRegister, holdsBack);
                if (owed.count > 0 && holdsBack) {
                    awaitLateReplies(j, kVersionRegister, owed.until);
                    status = readAt(j, kVersionRegister, 1, attempts, &version);
                } else if (owed.count > 0) {
                    status = confirmRead(j, kVersionRegister, attempts, owed.count, version);
                }
            }
            // A handler run by the message pump may have closed the port: the sweep is over.
            if (status == kRequestGone && t_connect == 0) return;
            t_connect = 1;
            if (status == 0) {
                t_connect = 2;
                if (nd > 0 && !identify(j, nd, version, btCode)) {
                    if (fl_bt != 0) bt_con_result = static_cast<std::uint16_t>(btCode);
                    per = periodmax();
                    return;
                }
                if (fl_fsk != 0) nd0 = nd == kBroadcastAddress ? 0 : nd;
                if (t_connect == 2) {
                    ncom0 = k;
                    platform::processMessages();
                    adddev(static_cast<std::uint8_t>(j));
                }
            }
            if (t_connect < 2) {
                // A full sweep on the Bluetooth link keeps its port until the sweep ends;
                // closing it here would leave the remaining addresses to a closed port.
                if (fl_bt != 0 && nd != 0) closecom();
                deldev(static_cast<std::uint8_t>(j));
                platform::processMessages();
            }
            if (nd != 0) break;
            nd_Ext = j;
            if (!fl_AdrTST) ++j;
            if (fl_fsk != 0 || j == MaxNum + 1) break;
        }
        if (fl_bt != 0) bt_con_result = static_cast<std::uint16_t>(btCode);
        // A continuous search repeats until it is stopped; the main window's exit request and the
        // program's end end it as well (the sweep breaks at once on them, so repeating would spin
        // without pumping).
        if (fl_loop && fl_stopSearch == 0 && fl_exit != 1 && !platform::quitRequested() && nd == 0) continue;
        // The address the sweep ended on decides, as a single probe's failure would.
        if (fl_bt != 0 && nd == 0 && t_connect < 2) closecom();
        per = periodmax();
        return;
    }
}

void tcol::fskPreStep(int nd) {
    std::uint16_t words[2] = {};
    if (await(rh0(nd), words, 2) != 0) return;
    dTip = words[1] & 0xFF;  // the HART device type
    if (await(wh128(static_cast<std::uint16_t>(regmap::fsk_unlock), kFskUnlockWord)) == 0)
        await(wh128(static_cast<std::uint16_t>(regmap::set_interface), kInterfaceModbusOverModem));
}

bool tcol::identify(int& j, int nd, int version, int& btCode) {
    VerBP = version;
    regmap_init(VerBP);
    fl_nohartfsk = 0;
    // Old firmware has no type register (number 0): reading it would read the distance.
    std::uint16_t value = 0;
    if (regmap::tip != 0 && rr(static_cast<std::uint16_t>(regmap::tip), 1, &value, nd) == 0) {
        dTip = value & 0xFF;
        applyModel();
    }
    if (fl_bt != 0 && !bluetoothHandshake(j, btCode)) return false;
    if (fl_fsk == 0 && nd == kBroadcastAddress && VerBP >= kFirstOwnAddressVersion) {
        if (readAt(j, regmap::modbus_adr, 1, kIdentifyAttempts, &value) == 0) {
            if (value < 256) {
                nd0 = value;
                j = value;
            }
        } else {
            t_connect = 1;
        }
    }
    if (fl_fsk == 0 || fl_nohartfsk == 1)
        nd0 = j;
    else
        readHartIdentity(j);
    return true;
}

void tcol::applyModel() {
    if (snapshotSetModel) {
        snapshotSetModel(dTip);
        return;
    }
    if (dTip == devmodel::k3d || devmodel::hasDisplay(dTip)) regmap_init(VerBP);
    if (devmodel::isTwoWire(dTip)) {  // no HART on the FSK link
        fl_nohartfsk = 1;
        regmap_init(VerBP);
    }
}

bool tcol::bluetoothHandshake(int j, int& btCode) {
    nd0 = j;
    std::uint16_t challenge = 0;
    if (rr(static_cast<std::uint16_t>(regmap::znum), 1, &challenge, j) != 0) {
        btCode = kBtChallengeReadFailed;
        closecom();
        return false;
    }
    if (VerBP > kLastVersionWithoutChallenge) {
        const std::uint16_t answer = challenge ^ kChallengeKey;
        if (wr(static_cast<std::uint16_t>(regmap::bt_answer), &answer, 1, false, kBtAnswerAttempts) != 0) {
            btCode = kBtAnswerWriteFailed;
            closecom();
            return false;
        }
    }
    if (VerBP >= kFirstPasswordVersion && dTip != devmodel::kWithoutPassword) {
        const std::uint16_t result = InputPassw(password);
        if (result != kPasswordGranted) {
            btCode = kBtRefusedBase + result;
            closecom();
            return false;
        }
        btCode = kBtGranted;
    }
    return true;
}

void tcol::readHartIdentity(int& j) {
    // Firmware without the HART address and tag registers (number 0) is not asked for them.
    std::uint16_t value = 0;
    if (regmap::hart_adr != 0) {
        if (readAt(j, regmap::hart_adr, 1, kIdentifyAttempts, &value) == 0) {
            if (value <= kHighestHartAddress) {
                nd0 = value;
                j = value;
            }
        } else {
            t_connect = 1;
        }
    }
    if (regmap::hart_tag != 0) {
        std::array<std::uint16_t, 6> tag{};
        if (readAt(j, regmap::hart_tag, kHartTagRegisters, kIdentifyAttempts, tag.data()) == 0) {
            hrt_tag = tag;
            hrt_tag_s = hartTagText(tag);
        } else {
            t_connect = 1;
        }
    }
}

void tcol::connect(int nd) {
    auto done = [this, nd](int status) {
        if (status == kRequestGone) return true;
        if (status != 0 && t_connect != 3)
            logline("Error connecting to the device № " + platform::IntToStr(nd));
        return status != 0;
    };
    if (done(writeAt(nd, regmap::fl_rez, 0, kConnectAttempts))) return;
    if (done(writeAt(nd, regmap::fl_my, sensorcmd::kOpenSession, kConnectAttempts))) return;
    for (int look = 0; look < 2; ++look) {
        platform::scaledPause(kConnectPauseMs);
        std::uint16_t session = 0;
        const int status = readAt(nd, regmap::fl_session, 1, kConnectAttempts, &session);
        if (status == kRequestGone) return;
        if (status == 0 && session == 1) {
            t_connect = 3;
            return;
        }
        // The first look that fails to read ends the wait; the second look's failure only logs.
        if (status != 0) break;
    }
    logline("Error connecting to the device № " + platform::IntToStr(nd));
}

void tcol::discon(int nd) {
    std::lock_guard port(cs_port);
    if (writeAt(nd, regmap::fl_my, sensorcmd::kCloseSession, kConnectAttempts) == kRequestGone) return;
    if (t_connect > 2) t_connect = 2;
}

std::uint16_t tcol::InputPassw(std::uint16_t psw) {
    if (psw > kMaxPassword) return kPasswordOutOfRange;
    const auto state = static_cast<std::uint16_t>(regmap::bt_pas_state);
    bt_passwok = kPasswordUnknown;
    std::uint16_t value = 0;
    if (rr(state, 1, &value, 0) != 0) return kPasswordNoExchange;
    bt_passwok = value;
    if (bt_passwok > kHighestGrantedState) return kPasswordRefused;
    if (bt_passwok != kPasswordWanted) return kPasswordGranted;
    if (wr(static_cast<std::uint16_t>(regmap::bt_password), &psw, 1, false, kPasswordAttempts) != 0)
        return kPasswordNoExchange;
    platform::preciseWaitMs(platform::scaledMs(kPasswordPauseMs));
    bt_passwok = kPasswordUnknown;
    if (rr(state, 1, &value, 0) != 0) return kPasswordNoExchange;
    bt_passwok = value;
    return bt_passwok;
}
