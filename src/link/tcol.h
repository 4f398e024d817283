// The device link: the program's one gateway to the sensors. This unit holds the port
// operations (open, close, speed change), the port settings and the link log.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/link_log.h"
#include "link/mthread.h"
#include "link/tcom.h"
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

    // Stops every queued request.
    void DelAll();

    platform::WindowHandle fhandle = 0;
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

    // Bus search and device connection
    //
    // sconnect is the one entry point: ncom the COM number (0 tries COM1..COM20), nd the Modbus
    // address (0 sweeps all addresses), arg 0 open the port only, 1 search, 2 search and open a
    // device connection; fl_reconnect non-zero ends an open connection first; WHO names the
    // caller. Callers read t_connect, nd0, ncom0, VerBP, dTip, devlist and bt_con_result.
    void sconnect(int ncom, int nd, int arg, int fl_reconnect, int WHO);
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

private:
    void startThread();
    void stopThread();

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

    LinkLog log;
};

// The program's one device link, owned by the main window and replaced whole when the port
// settings change; nullptr while none exists.
extern tcol* dev_link;

// The snapshot object's model setter: records the model, sets the link's fl_nohartfsk for the
// models without HART and runs regmap_init again. The snapshot unit sets it while its object
// exists; when empty the search does the model-dependent map set-up itself.
extern std::function<void(int dTip)> snapshotSetModel;

// The HART tag in the six tag registers' low bytes: 48 bits, the first character in the top 6
// bits of the first byte; a 6-bit code below 32 stands for that code + 64.
std::string hartTagText(const std::array<std::uint16_t, 6>& regs);
