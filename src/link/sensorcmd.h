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
constexpr std::uint16_t kClearAmpLineBuffer = 78;  // empties the sensor's automatic-line buffer
constexpr std::uint16_t kPreviousAmpLine = 81;     // the line before the last change comes back
constexpr std::uint16_t kAutoAmpLine = 85;         // the sensor fits its line; the distance in cm as argument
constexpr std::uint16_t kCaptureFirstEcho = 88;
constexpr std::uint16_t kCheckCrc = 89;
constexpr std::uint16_t kReadModbusAddress = 95;    // puts the sensor's own address into fl_rez
constexpr std::uint16_t kComputeInterference = 99;  // takes the interference line just written
constexpr std::uint16_t kCutBall = 140;
constexpr std::uint16_t kFrameLog = 1000;

// The factory's commands.
constexpr std::uint16_t kZeroInclinometer = 36;  // the present tilt becomes the zero
constexpr std::uint16_t kStartAveraging = 64;    // an averaged snapshot of num_fot frames
constexpr std::uint16_t kLineFromSeries = 75;    // between the signal test's two snapshot series
constexpr std::uint16_t kSoftConf = 65;          // the argument is the software configuration
constexpr std::uint16_t kSetFactoryNumber = 66;  // the argument is the number, 0 deletes it
constexpr std::uint16_t kFzagStore = 67;         // the hardware configuration block into flash
constexpr std::uint16_t kLoadConfig = 68;        // ... from flash, with its name in buf_param
constexpr std::uint16_t kFzagErase = 69;
constexpr std::uint16_t kStoredFactoryNumber = 70;  // the number kept in flash into fl_rez
constexpr std::uint16_t kSetBluetoothName = 73;     // the module takes the factory number
constexpr std::uint16_t kDefaultLine = 77;          // two-wire sensors: the default amplitude line
constexpr std::uint16_t kSaveSettings = 110;        // two-wire sensors: the settings into flash
constexpr std::uint16_t kSetSerialNumber = 112;     // two-wire sensors: the argument is the S/N
constexpr std::uint16_t kMramTest = 83;
constexpr std::uint16_t kClockTest = 84;
constexpr std::uint16_t kBluetoothClassic = 96;
constexpr std::uint16_t kPowerReset = 103;
constexpr std::uint16_t kSdTest = 104;
constexpr std::uint16_t kConfigName = 105;  // the configuration record's name into buf_param
// A board's switch states into fl_rez: 106 the "HART" switch (1 on), 107 the "DefProg" switch (2 on),
// which the board-test stand calls the fieldbus switch.
constexpr std::uint16_t kHartSwitch = 106;
constexpr std::uint16_t kDefProgSwitch = 107;
constexpr std::uint16_t kShowOnIndicator = 108;  // the number in fl_rez shown on the board's indicator
constexpr std::uint16_t kDdrTest = 161;

// The firmware loader's commands. The first generation's flash is reached sector by sector
// through flash_sect and flash_adr; the current generation's through slots and the INF block.
namespace flash {
constexpr std::uint16_t kClearCommand = 0;  // ends a chunk transfer
constexpr std::uint16_t kEraseSector = 1;
constexpr std::uint16_t kSectorTest = 2;  // fl_rez non-zero when the sector holds data
constexpr std::uint16_t kMakeInf = 3;
constexpr std::uint16_t kReadFlash = 10;
constexpr std::uint16_t kSaveInf = 15;  // first generation
constexpr std::uint16_t kSetBoot = 15;  // current generation
constexpr std::uint16_t kWriteChunk = 23;
constexpr std::uint16_t kRun = 26;
constexpr std::uint16_t kBindSet = 29;  // two-wire sensors: default parameters
constexpr std::uint16_t kMakeSet = 30;
constexpr std::uint16_t kSetSpeed = 31;  // the argument is the sensor's divider for the speed
constexpr std::uint16_t kSectorSum = 32;
constexpr std::uint16_t kEraseSlot = 41;
constexpr std::uint16_t kTrialBoot = 43;
constexpr std::uint16_t kConfirmTrial = 60;
constexpr std::uint16_t kDefaultAmpLine = 79;
constexpr std::uint16_t kSaveTwoWireBlock = 111;
}  // namespace flash

}  // namespace sensorcmd
