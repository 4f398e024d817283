// The sensor's command codes and the addresses every exchange shares.
//
// A command is given by writing its argument to the result register fl_rez (or fl_rez_alt),
// then its code to the command register fl_my (or fl_my_alt), then reading the result register
// until it reports completion; most commands report kDone.
#pragma once

#include <cstdint>

namespace sensorcmd {

// Modbus broadcast: every sensor on the line takes it; also the address of "whichever sensor
// answers" when the search is given none.
constexpr int kBroadcastAddress = 255;
// The highest address a sensor may be given.
constexpr int kMaxAddress = 255;

// A write of 1 to this fixed register restarts the sensor, whatever its firmware.
constexpr std::uint16_t kRestartRegister = 25;

// What the result register holds once a command has been carried out, and after one the sensor
// refused.
constexpr std::uint16_t kDone = 256;
constexpr std::uint16_t kRefused = 1000;

constexpr std::uint16_t kOpenSession = 24;  // the device connection
constexpr std::uint16_t kCloseSession = 25;
constexpr std::uint16_t kSaveToFlash = 30;  // copies the working registers into flash
constexpr std::uint16_t kSetHartAddress = 0x5A;
constexpr std::uint16_t kSetModbusAddress = 0x5E;
constexpr std::uint16_t kSetClock = 0x6D;
constexpr std::uint16_t kReadClock = 0x6E;
constexpr std::uint16_t kCaptureFirstEcho = 88;
constexpr std::uint16_t kCheckCrc = 89;
constexpr std::uint16_t kReadModbusAddress = 95;    // puts the sensor's own address into fl_rez
constexpr std::uint16_t kComputeInterference = 99;  // takes the interference line just written
constexpr std::uint16_t kCutBall = 140;
constexpr std::uint16_t kFrameLog = 1000;

}  // namespace sensorcmd
