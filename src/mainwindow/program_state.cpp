// The program-wide state and its values at program start.
#include "mainwindow/program_state.h"

#include "link/globals.h"
#include "mainwindow/main_form.h"

namespace {

// Start values that are not zero, kept once: the definitions below and resetProgramState use them.
constexpr int kStartUartFlags = -1;  // no configs/uart_flags.txt read yet
constexpr std::uint16_t kStartRwTries = 10;
constexpr int kStartSpdProg = 57600;    // the boot loader's speed
constexpr int kStartInstanceSlot = -1;  // no slot held
constexpr bool kStartFlExt = true;
constexpr std::uint8_t kStartCmdlnState = 1;  // not completed until a command line ran
constexpr int kStartDelayCom = 50;

}  // namespace

std::uint8_t* regbuf = nullptr;
TComPar com_par;
std::uint8_t com_contype = 0;
int uart_flags = kStartUartFlags;
std::uint16_t rw_tries = kStartRwTries;
bool fl_anycom = false;
bool fl_rereadcfg = false;
std::uint16_t btpas = 0;
int spd_prog = kStartSpdProg;
std::string dir_fot;
std::unique_ptr<platform::NamedMutex> hmutex;
int instance_slot = kStartInstanceSlot;
bool fl_viewmode = false;
bool fl_ext = kStartFlExt;
bool fl_closing = false;
bool fl_closetimeout = false;
bool fl_emul = false;
bool fl_diag = false;
KbHook* hkbhook = nullptr;
std::uint16_t base_height = 0;
std::array<std::string, 11> cmdln_args;

std::uint8_t cmdln_state = kStartCmdlnState;
std::uint16_t& fl_cmdln = busy.fl_cmdln;
bool fl_cmdcnf = false;
bool fl_copydata = false;
bool fl_cmdln_ack = false;

int fl_cnf = 0;

void resetProgramState() {
    com_par = TComPar{};
    com_contype = 0;
    uart_flags = kStartUartFlags;
    rw_tries = kStartRwTries;
    fl_anycom = false;
    fl_rereadcfg = false;
    btpas = 0;
    spd_prog = kStartSpdProg;
    dir_fot.clear();
    fl_viewmode = false;
    fl_ext = kStartFlExt;
    fl_closing = false;
    fl_closetimeout = false;
    fl_emul = false;
    fl_diag = false;
    base_height = 0;
    cmdln_args = {};
    cmdln_state = kStartCmdlnState;
    fl_cmdcnf = false;
    fl_copydata = false;
    fl_cmdln_ack = false;
    fl_cnf = 0;
    busy = TBusyWords{};
    fl_pagechange = 0;
    // The link's globals whose values the main window chooses.
    ncom_sel = 0;
    delay_com = kStartDelayCom;
}

MainWindowFace* mainWindow() {
    return KavCfgMainForm;
}
