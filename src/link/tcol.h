// The device link: the program's one gateway to the sensors. This unit holds the port
// operations (open, close, speed change), the port settings and the link log.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "link/exchange.h"
#include "link/link_log.h"
#include "link/mthread.h"
#include "link/owed_replies.h"
#include "link/tcom.h"
#include "link/titem.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/serial.h"

// The members of the Windows DCB record the program sets, with the Windows values: parity
// 0 none, 1 odd, 2 even; stop bits 0 one, 1 one and a half, 2 two.
struct DCB {
    std::uint32_t BaudRate = 9600;
    std::uint8_t ByteSize = 8;
    std::uint8_t Parity = 2;
    std::uint8_t StopBits = 2;
    std::uint32_t Flags = 131;
};

// The settings' codes as the link's constructor maps them.
std::uint32_t baudFromCode(int fl_spd);   // baud / 1200; unknown codes (8 included) give 9600
std::uint8_t parityFromCode(int code);    // 0, 1; anything else even (2)
std::uint8_t stopBitsFromCode(int code);  // 0, 1; anything else two (2)
// What the serial device is given from the DCB.
platform::SerialSettings serialSettings(const DCB& dcb);

// One entry of the found-device list.
struct Dev {
    std::uint8_t port = 0;
    std::uint16_t nd = 256;  // Modbus address; 256 marks an empty entry
    double DTCon = 0;        // local date and time the device was entered (days since 1899-12-30)
};
constexpr int kDevListSize = 257;
using DL = std::array<Dev, kDevListSize>;

// Size of the turn table, and the most entries one rebuild writes.
constexpr int kTurnSize = 1001;
constexpr int kRebuildMax = 901;

class tcol {
public:
    // contype: 0 RS-485, 1 HART FSK modem, 2 Bluetooth. The port is not opened here.
    tcol(platform::WindowHandle handle, std::uint16_t fl_spd, std::uint8_t parity, std::uint8_t stopbit,
         std::uint8_t contype, std::uint16_t flags);
    ~tcol();
    tcol(const tcol&) = delete;
    tcol& operator=(const tcol&) = delete;

    // Opens "COM<ncom>" and starts the polling thread. False, changing nothing, when a port is
    // open already; false with the link closed when the port does not open.
    bool opencom(int ncom);
    // Stops the polling thread (after stopping every request) and closes the port.
    void closecom();
    // New baud rate: reopens the port ncom0. 0 ok, 1 the port did not reopen (link closed).
    int SetSpeed(int spd);

    // Adds a line to the link log when a log is set. Any thread.
    void logline(const std::string& line);
    // Names the lines that receive the link log (UI thread; not owned).
    void setlog(LogView* logg);

    // Requests. Each returns the new request's id, or 0 when the link refuses it: a read while
    // the schedule's position is above 700, a read of more than 447 registers (no reply could be
    // accepted), a write of more than 492 (the frame would not fit), an urgent request when the
    // turn table is full. An urgent request gets at most as many attempts as the table has room.
    std::int64_t r(int nd, int adr, int nreg, int prior, int time, int msg);
    std::int64_t w(int nd, int adr, int nreg, const std::uint16_t* mas, int prior, int time, int msg);
    std::int64_t rsig(int nd, int massig, int prior, int time, int msg);
    std::int64_t rspec8(int nd, int massp, int prior, int time, int msg);
    std::int64_t rsled(int nd, int massig, int prior, int time, int msg);
    int rh0(int nd);
    int wh128(std::uint16_t adr, std::uint16_t value);

    // 1 ready (copied into rez1), 0 not yet, -2 no such request (or none at all), -3 no thread
    // or no open port. rez1 is replaced by a new result object unless -3 or the collection is
    // empty.
    int getrez(std::int64_t ind1, std::unique_ptr<trez>& rez1);
    // Collection index of the request, -1 for none (always for id 0).
    int getind(std::int64_t ind) const;
    // 0 ok, -2 no such request, -3 as getrez; -1 when nreg is more than the request's frame can
    // carry (nothing is changed then). nreg 0 keeps the count.
    int setadr(std::int64_t ind1, std::uint16_t adr, std::uint16_t nreg);
    int getadr(std::int64_t ind1);
    // Mark for deletion at the next purge, then give the polling thread time to do it: a fixed
    // pause, and while the exchange in flight is one of them, until it is over. A frame of theirs
    // not yet sent stays unsent, and the reply to one on the line is waited for until the fixed
    // pause is over, not longer (the link keeps it as owed). The calling thread delivers no window
    // messages meanwhile; on the UI thread it waits for that exchange only a little past the fixed
    // pause (kStillAfterStopMs in all), so that the window is never still for a reply that is still
    // coming or a wait past the reply time: the polling thread ends the exchange by itself, and a
    // stopped request's result is posted to no window.
    void DelItem(std::int64_t ItemIndex);
    // DelItem, with the window's messages delivered while the pause lasts when deliverMessages
    // (on the UI thread): a caller that stops several requests one by one keeps each its pause
    // without the window going still for all of them. Its handlers run meanwhile; the caller
    // keeps them from acting on what it stops.
    void stopItem(std::int64_t ItemIndex, bool deliverMessages);
    // Stops the requests all at once, so that none of their frames goes out after the call began
    // (but one already on the line), then keeps the pause: with deliverMessages one for each of
    // them, one after another, as stopItem of each would; without, one for all (the window would
    // go still for all of them). The pauses end early should a handler replace the program's link.
    void stopItems(std::span<const std::int64_t> ids, bool deliverMessages);
    // How long, from the stop, a stop on the UI thread that delivers no messages keeps the window
    // still at most (before the scale of a test's line), the fixed pause included.
    static constexpr int kStillAfterStopMs = 300;
    void DelAll();
    // Values 1..10 only; a new priority takes effect at the next rebuild.
    void SetPrior(std::int64_t Index, int Value);
    void SetMasSig(std::int64_t Index, int Value);
    void SetMasSp(std::int64_t Index, int Value);
    int GetMasSig(std::int64_t Index);
    int GetMasSp(std::int64_t Index);
    int periodmin() const { return per1; }
    void periodmin(int v) { per1 = v < perlim ? perlim : v; }
    int periodmax() const { return per2; }
    void periodmax(int v) { per2 = v < perlim ? perlim : v; }
    void SetMsgHandle(platform::WindowHandle Msghandle) { fhandle = Msghandle; }
    void CleanDevList();

    // Blocking register access of the link: 0 ok, 1 failed. rr waits on this link; wr queues on
    // and waits on the program's link. device_adr <= 0 takes nd0.
    int rr(std::uint16_t adr, std::uint16_t num, std::uint16_t* value, int device_adr);
    int wr(std::uint16_t adr, const std::uint16_t* value, std::uint16_t num, bool fl_broadcast, int ntr);

    // The found-device list, kept sorted by address with the empty entries last.
    void adddev(std::uint8_t a);
    void deldev(std::uint8_t a);

    // The longest a reply has come past its reply time on the line, as far as the link has seen
    // (zero while none came late).
    platform::Clock::duration lateShown();

    // The schedule (queue lock held): place an urgent request, build a new turn, drop the
    // finished and stopped requests.
    void insertturn(int pos, int index);
    int rebuild();
    void purge();
    // One polling step (queue lock held by the caller): finish the request in flight, purge,
    // rebuild when the turn is used up, send the next request.
    void step();
    // The step of whoever holds cs_exchange: a frame made ready and not yet sent is left to go
    // out first, else the polling step runs under the queue lock, its result signals given once
    // the lock is released. The turn's entries in use after it; pauseMs receives `per`.
    int exchangeStep(int* pauseMs = nullptr);
    // Phase 1 sends the item's request, phase 2 reads and checks its reply and completes it.
    // The frame of phase 1 leaves with transmit, which whoever stepped calls after the step
    // without the queue lock (cs_exchange still held).
    void exec(titem& item, int phase);
    // Sends the frame the last step made ready, once the line is quiet, and waits for its reply
    // until the reply time is up or the reply is whole. False when no frame was ready.
    bool transmit();

    // Completion signal for waits: a counter that goes up whenever a result becomes ready or
    // requests leave the queue.
    std::uint64_t resultSerial();
    // Whoever steps holds back the signals of its step (queue lock held) and gives them once it
    // has released the lock, so that a woken waiter does not block on the lock at once.
    void holdResultSignals();
    // Ends the hold; true when a signal came meanwhile (queue lock held).
    bool releaseResultSignals();
    void signalResult();
    // A scope in which the requests this thread queues on `link` do not wake the polling thread
    // at once: the wait that follows may carry the exchange out on this thread (exchangeHere).
    // The wake is given before that wait sleeps, or when the scope ends, whichever is first.
    class HeldWake {
    public:
        explicit HeldWake(tcol& link);
        ~HeldWake();
        HeldWake(const HeldWake&) = delete;
        HeldWake& operator=(const HeldWake&) = delete;

    private:
        tcol* outerLink_;
        bool outerPending_;
    };
    // Gives the wake a HeldWake scope of this thread holds back, if any.
    static void releaseHeldWake();
    // The blocking wait's shortcut, on the thread that just queued request ind1 in a HeldWake
    // scope: when the link has nothing else to do (no exchange under way, no other request) and
    // the reply time is short enough for the window to go without its messages meanwhile, the
    // request's first exchange is carried out here, saving the hand-over to the polling thread
    // and back. Anything left (a further attempt, a request queued meanwhile) stays for the
    // polling thread, woken by releaseHeldWake. True when it carried an exchange out.
    bool exchangeHere(std::int64_t ind1);
    // The longest reply time exchangeHere takes on, ms.
    static constexpr int kHereMaxReplyMs = 100;
    // Waits until the counter has moved past `seen`. On the UI thread it sleeps in the event
    // dispatcher instead and returns once it delivered what came meanwhile (window messages,
    // timers) or a result became ready, whichever is first; elsewhere it waits at most `limit`.
    void waitForResult(std::uint64_t seen, std::chrono::milliseconds limit);

    // A wait of the program on the link (a blocking exchange, a search) for its scope; the first
    // of nested ones on a thread marks when the wait began. While one lasts longer than a few
    // seconds, the link says in its log what the frames it sends wait for, and for how long.
    class CommandWait {
    public:
        CommandWait();
        ~CommandWait();
        CommandWait(const CommandWait&) = delete;
        CommandWait& operator=(const CommandWait&) = delete;
        // When the wait under way began; the clock's zero while none is.
        static platform::Clock::time_point since();

    private:
        bool marks_ = false;
    };
    // How long a wait goes on before the log says what it waits for, and how often it says so.
    static constexpr int kLongWaitNoticeMs = 5000;
    // The notice of a long wait, said wherever the exchange spends its time (the frame made ready,
    // the wait for a quiet line and for the replies the line owes, the wait for the reply within
    // and past its reply time, the search's wait for late replies): once a wait of the program has
    // lasted kLongWaitNoticeMs, and at most that often, the log says what the frame made ready or
    // on the line waits for and how long so far. Returns when the next notice may be due; the
    // waits look again then. Any thread.
    platform::Clock::time_point longWaitTick();

    // Pause of the destructor, so that a sensor session ended just before has settled before a
    // new link opens the port. Tests may lower it.
    static constexpr int kDestroyPauseMs = 2000;
    static inline int destroyPauseMs = kDestroyPauseMs;

    std::atomic<platform::WindowHandle> fhandle{0};
    std::unique_ptr<tcom> ccom;  // the port object, while a port is open
    int ncomcur = 0;             // COM number of the last open attempt
    int ncom0 = 0;               // COM number of the port in use (search and port scan)
    int t_connect = 0;           // 0 closed, 1 port open, 2 device found, 3 device connection open
    int fl_mth = 0;              // 1 while the polling thread exists
    std::unique_ptr<mthread> mth;
    int fl_fsk = 0;           // 1 on the HART FSK modem link
    std::uint16_t fl_bt = 0;  // 1 on the Bluetooth link
    DCB dcb;
    std::atomic<int> fl_log{0};  // 1 once a log is set; read by the polling thread

    // Queue lock and port lock; where both are taken, cs_port comes first.
    std::recursive_mutex cs_queue;
    std::recursive_mutex cs_port;
    // Held by whoever carries out the link's exchanges, for a step and the exchange of the frame
    // it made ready: the polling thread, or a waiter in exchangeHere. Taken before cs_queue.
    std::mutex cs_exchange;

    // The queue (guarded by cs_queue unless said otherwise).
    std::atomic<int> perThread{0};  // reply time of the request in flight, ms
    // When the request in flight was handed to the port (polling thread): its reply time counts
    // from here, however long the write itself took.
    platform::Clock::time_point sendStart{};
    // The frame made ready by the last step and what its reply looks like (cs_exchange). A frame
    // made ready but not yet sent goes out before the next step.
    std::array<std::uint8_t, kExchangeBuffer> outFrame_{};
    int outLen_ = 0;
    ReplyShape outShape_;
    int quietBoundMs_ = 0;
    // The replies the line still owes, by address; the address the frame made ready goes to in
    // there (-1: it takes no part) and whether it waits for owed replies its check could take
    // (a write does not); the frame that went out last with its address (cs_exchange).
    OwedReplies owed_;
    int outOwedKey_ = -1;
    bool outAwaitsOwed_ = false;
    std::vector<std::uint8_t> sentFrame_;
    int sentOwedKey_ = -1;
    // Whether the reply to the frame sent last was waited for past its reply time, and whether
    // that wait was still on when it ended (cs_exchange).
    bool sentWaitedPast_ = false;
    bool sentPastDue_ = false;
    // The request whose tries go out (its id; 0 once one was answered), and since when.
    std::int64_t triesOf_ = 0;
    platform::Clock::time_point triesSince_{};
    bool sentUnnoted_ = false;  // the frame sent last went out and its exchange is not yet noted
    // The request of the frame the last step made ready, and whether that frame stayed unsent, or
    // had its reply wait cut short, because the request was stopped (cs_exchange).
    std::int64_t outId_ = 0;
    bool outDropped_ = false;
    bool sentCut_ = false;
    // Until when the reply of the frame whose wait was cut short could still come within its reply
    // time: the next frame leaves the line to it until then, or until it came (cs_exchange).
    platform::Clock::time_point cutDue_{};
    // The request whose frame is going out or on the line, until its exchange is over (0: none);
    // the request last stopped while its frame was made ready or on the line, which frame then no
    // longer goes out; and the request whose reply is no longer waited for, the stop's fixed pause
    // over (any thread).
    std::atomic<std::int64_t> onLineId_{0};
    std::atomic<std::int64_t> stoppedId_{0};
    std::atomic<std::int64_t> cutId_{0};
    int owedCom_ = 0;  // the port the owed replies are kept for, and its speed
    std::uint32_t owedBaud_ = 0;
    int perlim = 30;  // lower bound of periodmin / periodmax
    int per1 = 40;
    int per2 = 100;
    std::int64_t ind_current = 1;  // last id given out
    int nitem = -1;                // collection index of the request in flight
    int nturn = 0;                 // turn position of the request in flight
    std::array<std::int64_t, kTurnSize> turn{};
    int count1 = 0;  // turn entries in use
    std::atomic<int> per{
        100};  // pause of the polling thread when no reply time is set, ms (set by the search)
    std::vector<std::unique_ptr<titem>> items;
    int link_err = 0;  // Modbus reads in a row without a reply

    // The found-device list (UI thread).
    DL devlist{};
    std::uint16_t kol = 0;

    // Shared with the device connection side.
    std::uint16_t fsk_dt = 0, fsk_zn = 0;  // HART long address from command 0
    int VerBP = 0;                         // firmware version of the found sensor
    int nd0 = 0;                           // address of the found device
    bool fl_loop = false;                  // continuous search: beep on each new device

    // Bus search and device connection
    //
    // What sconnect goes as far as; the values are the program's own codes for it.
    enum class SearchMode { PortOnly = 0, Search = 1, DeviceConnection = 2 };
    // sconnect is the one entry point: ncom the COM number (0 tries COM1..COM20), nd the Modbus
    // address (0 sweeps all addresses), arg how far to go (open the port only, search, or search
    // and open a device connection); fl_reconnect non-zero ends an open connection first; WHO
    // names the caller. Callers read t_connect, nd0, ncom0, VerBP, dTip, devlist and bt_con_result.
    void sconnect(int ncom, int nd, SearchMode arg, int fl_reconnect, int WHO);
    // Opens COM ncom, or with 0 the first of COM1..COM19 that opens; ncom0 := the port opened.
    void con1(int ncom);
    void search(int ncom, int nd);
    // Opens the device connection (command 24); t_connect 3 on success.
    void connect(int nd);
    // Ends the device connection (command 25).
    void discon(int nd);
    // Sends the Bluetooth password when the sensor asks for one: 1 access granted, 4 refused, 5
    // the password is out of range, 10 no exchange, else the sensor's password state.
    std::uint16_t InputPassw(std::uint16_t psw);

    std::uint16_t bt_passwok = 0;     // access state last read by InputPassw
    std::uint16_t bt_con_result = 0;  // last Bluetooth handshake: 0, 1, 12, 13 or 2000 + InputPassw
    std::uint16_t password = 0;       // Bluetooth password to send, 0..9999
    std::string hrt_tag_s;            // HART tag text read on the FSK link
    std::array<std::uint16_t, 6> hrt_tag{};
    bool fl_AdrTST = false;       // probe only 85 and 170, alternately
    std::uint8_t ncon = 10;       // attempts per probe when one address is asked for
    std::uint8_t TimeSearch = 1;  // attempts per probe in a sweep
    std::uint8_t fl_con = 0;      // 1 while sconnect runs
    int wh = 0;                   // caller code of the last sconnect
    int dTip = 0;                 // model register (low byte the model code) or the HART device type
    int fl_nohartfsk = 0;         // 1 for the models without HART on the FSK link
    int fl_exit = 0;              // 1 ends the address sweep
    int nd_lust = 0;              // address last asked for by sconnect
    int nd_Ext = 0;               // address just probed in a sweep
    int fl_stopSearch = 0;        // 1 stops the search (STOP buttons)
    std::uint8_t MaxNum = 255;    // highest address of a sweep

    std::uint16_t ndBeforeSearch = 0;  // the device address before the search dialog's sweep
    // Set by the COM port menu: the next opening also shows its port-configuration warnings in a
    // message box (they are always logged).
    bool fl_InitComFailMsg = false;
    // Why the last opening of a port failed (no such port, no permission, busy), for the user;
    // empty after an opening that succeeded.
    std::string openErrorText;
    // What the port said last about settings it cannot hold as asked (a pseudo-terminal keeps no
    // parity bit): said once, not at every reopening.
    std::string portNoticeSaid;
    // 1 once a frame was exchanged; the Bluetooth keep-alive clears it.
    std::atomic<int> fl_obmen{0};
    // Blocking operations under way on this object (a search, a wait of rr). The link's owner
    // frees a replaced link only once none is.
    std::atomic<int> users{0};

private:
    void startThread();
    void stopThread();
    void warnPortConfig(int res);
    std::int64_t addRequest(titem proto);
    // addRequest's part under the queue lock (held by the caller); the thread is not woken.
    std::int64_t queueRequest(titem proto);
    void complete(titem& item);
    // The replies owed to the address of the frame made ready: what to wait for before it goes
    // out (cs_exchange).
    OwedReplies::Wait owedBeforeSending();
    // Notes in the owed replies the runs of bytes dropped before a frame; true once no reply the
    // frame about to go out waits for may still come.
    bool noteDroppedRun(const std::uint8_t* bytes, std::size_t n);
    // What the first read of a reply gave: the first byte (-1: nothing), and whether the bytes
    // began a whole reply.
    struct Came {
        int from = -1;
        // The whole reply it began with (empty when it was none, or longer than is kept), and its
        // first bytes, as many as are kept.
        std::span<const std::uint8_t> reply;
        std::span<const std::uint8_t> head;
        bool whole = false;  // it began with a whole reply
    };
    // Notes in the owed replies how the exchange of the frame sent last ended.
    void noteExchange(const titem& item, const Came& came);
    // The port COM ncom opened: the owed replies of that line at that speed are kept, another
    // line's dropped.
    void owedLineOpened(int ncom);
    // The port closes: a frame whose exchange was cut short is noted as owing its reply.
    void owedLineClosing();
    void postResult(titem& item);
    // Takes the item's frame, about to go out, as what the exchange waits for until the next
    // frame is made ready, and says the notice of a long wait if it is due (longWaitTick).
    void noticeLongWait(const titem& item);
    // The notice's state (noticeMutex_): what the frame made ready asks (address, kind, register),
    // the wait last said, and when it was said.
    std::mutex noticeMutex_;
    int waitNd_ = 0;
    int waitKind_ = 0;
    int waitAdr_ = 0;
    platform::Clock::time_point noticedWait_{};
    platform::Clock::time_point noticedAt_{};
    void wakeThread();
    // wakeThread for a request just queued, unless a HeldWake scope of this thread holds it back.
    void wakeForRequest();
    int delPauseMs() const;
    // DelAll, with the window's messages delivered while the pause lasts when deliverMessages.
    void stopAll(bool deliverMessages);
    // The pause after requests were marked stopped (see DelItem).
    void awaitStopped(bool deliverMessages);
    // The request in flight (queue lock held); null while none is.
    const titem* inFlight() const;
    // Once requests were marked stopped (queue lock held): the one in flight, if stopped, sends no
    // frame that has not yet gone out.
    void noteStoppedInFlight();
    // The stop's fixed pause over: the reply of the stopped request in flight, if one still is, is
    // not waited for any longer.
    void cutStoppedExchange();
    // The frame of a stopped request is on the line, its exchange not yet over.
    bool stoppedOnLine() const;

    bool holdSignals_ = false;  // guarded by cs_queue
    bool signalHeld_ = false;
    std::mutex rezMutex_;
    std::condition_variable rezCv_;
    std::uint64_t rezSerial_ = 0;

    // Search steps.
    void sweep(int k, int nd);
    void fskPreStep(int nd);
    bool identify(int& j, int nd, int version, int& btCode);
    bool bluetoothHandshake(int j, int& btCode);
    void applyModel();
    void readHartIdentity(int& j);
    // One urgent request of this search, waited for: its status, or kRequestGone when the link
    // closed or the request vanished meanwhile. words receives n reply words on status 0.
    int await(std::int64_t id, std::uint16_t* words = nullptr, int n = 0);
    int readAt(int nd, int adr, int n, int attempts, std::uint16_t* words);
    int writeAt(int nd, int adr, std::uint16_t value, int attempts);
    // The replies from address nd that a one-register read of adr could take and that may still
    // come for frames that asked something else, later than the line has shown as well, until
    // when, and whether the line holds replies back (UI thread; takes cs_exchange).
    OwedReplies::Wait repliesMayStillCome(int nd, int adr, bool& holdsBack);
    // Pauses until `until`, the window's messages delivered, for the late replies from nd that a
    // read of adr could take, saying the notice of a long wait meanwhile (UI thread).
    void awaitLateReplies(int nd, int adr, platform::Clock::time_point until);
    // A one-register read of adr at nd read while `owed` replies from nd might still come late,
    // one of which it may have taken: confirmed once owed + 1 reads in a row agree (at least one
    // of them then the register's own reply); value receives the agreed value. Its status.
    int confirmRead(int nd, int adr, int attempts, int owed, std::uint16_t& value);

    LinkLog log;
};

// Counts a blocking operation on a link for its scope.
class LinkUse {
public:
    explicit LinkUse(tcol& link) : link_(link) { ++link_.users; }
    ~LinkUse() { --link_.users; }
    LinkUse(const LinkUse&) = delete;
    LinkUse& operator=(const LinkUse&) = delete;

private:
    tcol& link_;
};

// The program's one device link, owned by the main window and replaced whole when the port
// settings change; nullptr while none exists.
extern tcol* dev_link;

// Waits for the result of a request on the program's link, delivering window messages
// meanwhile; the request's attempt count bounds the wait. Returns the status 0..4, 4 when the
// request is gone or the link closed, 5 when no result object was ever made. The caller owns rez.
int waitrez(std::unique_ptr<trez>& rez, std::int64_t ind1);

// The snapshot object's model setter: records the model, sets the link's fl_nohartfsk for the
// models without HART and runs regmap_init again. The snapshot unit sets it while its object
// exists; when empty the search does the model-dependent map set-up itself.
extern std::function<void(int dTip)> snapshotSetModel;

// Called when a connection attempt (sconnect, on the UI thread) is over, whatever came of it, so
// that the link's owner can follow the state it left: the Bluetooth keep-alive runs only while a
// sensor is connected. Empty when nobody follows.
extern std::function<void()> connectionSettled;

// The HART tag in the six tag registers' low bytes: 48 bits, the first character in the top 6
// bits of the first byte; a 6-bit code below 32 stands for that code + 64.
std::string hartTagText(const std::array<std::uint16_t, 6>& regs);
