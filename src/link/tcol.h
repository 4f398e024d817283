// The device link: the program's one gateway to the sensors. This unit holds the port
// operations (open, close, speed change), the port settings and the link log.
#pragma once

#include <atomic>
#include <cstdint>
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

private:
    void startThread();
    void stopThread();

    LinkLog log;
};

// The program's one device link, owned by the main window and replaced whole when the port
// settings change; nullptr while none exists.
extern tcol* dev_link;
