// The program-wide state the main window owns and every window reads, and the little the other
// windows ask of the main window itself. Windows outside this folder include this header, never
// main_form.h: they see the settings and flags, not the main window's controls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "link/regaccess.h"  // ncom_sel: the link's reconnecting routines search on it
#include "mainwindow/busy_gate.h"
#include "platform/instance_lock.h"

class KbHook;
class QDialog;
class QLineEdit;
class QMainWindow;
class QWidget;
namespace platform {
class DirectoryEdit;
}

// The program's version as it stands in the main window's title and the log.
inline constexpr const char* kProgramVersion = "8.981";

// Port settings wanted for the link: baud code (baud / 1200), stop-bit code (0 one, 2 two),
// parity (0 none, 1 odd, 2 even), DCB flag word.
struct TComPar {
    std::uint16_t fl_spd = 8;
    std::uint8_t stopbit = 2;
    std::uint8_t parity = 2;
    std::uint16_t flags = 3;
};

// The shared register-write buffer, 2000 bytes.
extern std::uint8_t* regbuf;
constexpr int kRegbufSize = 2000;
extern TComPar com_par;
extern std::uint8_t com_contype;  // 0 RS-485, 1 HART modem, 2 Bluetooth
extern int uart_flags;            // last word of configs/uart_flags.txt, -1 none
extern std::uint16_t rw_tries;
extern bool fl_anycom;
extern bool fl_rereadcfg;
extern std::uint16_t btpas;
extern int spd_prog;
extern std::string dir_fot;
// The instance slot held by this copy; empty when none.
extern std::unique_ptr<platform::NamedMutex> hmutex;
extern int instance_slot;
extern bool fl_viewmode;
extern bool fl_ext;
extern bool fl_closing;
extern bool fl_closetimeout;
extern bool fl_emul;
extern bool fl_diag;
extern KbHook* hkbhook;
extern std::uint16_t base_height;
// The sensor's installation height from the configuration page, in the sensor's 16-bit distance
// encoding (getdist decodes it).
extern std::uint16_t c_height;
// The command line as given: [0] the program's path, [1..10] the arguments.
extern std::array<std::string, 11> cmdln_args;

// Instances, command line and remote control
// Outcome of the last command-line operation: 0 completed, 1 not completed, 2 a CNF script ran.
extern std::uint8_t cmdln_state;
extern std::uint16_t& fl_cmdln;  // busy-gate word: 1 while docmdline runs
extern bool fl_cmdcnf;           // the command line named a CNF script
extern bool fl_copydata;         // a command line has arrived from another copy
extern bool fl_cmdln_ack;        // the hand-over was acknowledged

// CNF scripts
extern int fl_cnf;  // 1 while a script runs

// Puts the values above back as the program starts with them (settings, flags, the busy gate,
// the link's port choice and delay). The objects the windows create and free (the instance slot,
// the keyboard hook, the register buffer) go with the windows and are left alone.
void resetProgramState();

// What the other windows ask of the main window. The main window is this face; windows of the
// other folders reach it through mainWindow() and nothing else.
class MainWindowFace {
public:
    // The sensor address field (MaskEdit1): read for the address to use, set after a search.
    virtual QLineEdit* addressField() = 0;
    // The busy gate as the main window tests it: non-zero while an operation runs.
    virtual std::uint16_t TestFL() = 0;
    // Button states that follow the link.
    virtual void unableButtons() = 0;
    virtual void disableButtons() = 0;
    // Writes the settings file.
    virtual void savecfg() = 0;
    // Snapshots per extended-spectrum recording (RxKolFot).
    virtual int snapshotsPerRecording() const = 0;
    // The monitor button, off while the diagnostics window runs.
    virtual void setMonitorEnabled(bool on) = 0;
    // What another window's long operation locks besides the window itself and its menus.
    struct OperationButtons {
        QWidget* sbReadconf;
        QWidget* sbWritConf;
        QWidget* sbSBP;
        QWidget* bitbtn1;
        QWidget* Button4;
    };
    virtual OperationButtons operationButtons() = 0;
    virtual QMainWindow* mainWidget() = 0;
    // The diagnostics page, over which the diagnostics window lies.
    virtual QWidget* diagnosticsPage() = 0;
    // The firmware page, within which the firmware loader lies.
    virtual QWidget* firmwarePage() = 0;
    // What the monitor ends before it takes the line: the diagnostics polling, the level
    // emulation (0 done, 1 the sensor kept it on) and a firmware loader session.
    virtual int StopDiag() = 0;
    virtual std::uint16_t Emuloff() = 0;
    virtual void CloseFlesh() = 0;
    // The scales the monitor's signal and tracking requests (RxSEMasSig) and its 7-bit spectrum
    // requests (SEMassp) ask for, 1..10.
    virtual int signalScale() const = 0;
    virtual int spectrum7Scale() const = 0;
    // The sensor search window, shown modally by the monitor's search button.
    virtual QDialog* searchWindow() = 0;
    // The photo-folder field of the photo page (DirEd): the snapshot folder the user chose.
    virtual platform::DirectoryEdit* photoFolderField() = 0;
    // Replaces the program's link by a new one, not opened, with the settings of com_par and
    // com_contype, whatever the link's settings were (the FSK test moves the one link to the
    // modem's port and back).
    virtual void renewLink() = 0;

protected:
    ~MainWindowFace() = default;
};

// The main window; nullptr before it is created and after it is gone.
MainWindowFace* mainWindow();
