// The command line: its forms, the dispatcher docmdline with the firmware operations it runs,
// and the snapshot file a viewer copy opens.
#pragma once

#include <cstdint>
#include <string>

#include "mainwindow/cnf_script.h"

// The firmware window's operations the dispatcher runs. The firmware window provides them;
// tests put a double in its place.
class FirmwareOps {
public:
    virtual ~FirmwareOps() = default;
    virtual void disactiv() = 0;
    virtual void activ() = 0;
    virtual int writ(std::string& nam, int nprog, int fl_zap, int fl_spdw) = 0;
    virtual int SLP(std::uint8_t nd, std::uint8_t sec, std::uint8_t lrcCheck) = 0;
    virtual int SBP(std::uint16_t nd, std::uint16_t ns, std::uint16_t nbp, std::uint16_t bpTip) = 0;
    virtual int MakeBP() = 0;
    virtual int infa(std::uint16_t nd) = 0;
    virtual int resetDev(std::uint8_t nd) = 0;
};
FirmwareOps& firmwareOps();
// nullptr: the firmware window again.
void setFirmwareOpsForTesting(FirmwareOps* ops);

// Runs one command line. 0 done or nothing to do; 1 bad address or no connection; the firmware
// load's result; -1 the first argument is neither a file form nor a number, or the boot-program
// or information operation failed; -2 an unknown operation word.
int docmdline(const CmdArgs& args);

int openfotarg(const std::string& file);
int cmdburn(const CmdArgs& args, int shift);
int cmdslp(const CmdArgs& args);
int cmdmakebp();
int cmdsbp(const CmdArgs& args);
int cmdinf(std::uint16_t nd);
int cmdreset();

// A file named on a command line or in a script, looked up without regard to case; relative
// names are taken from `folder` when given, else from the working folder.
std::string findArgFile(const std::string& name, const std::string& folder = {});
// Gives up this copy's instance slot (and with the configuring slot the hand-over socket).
void releaseInstanceSlot();

// The folder relative firmware files of a running script are taken from (the script's own).
extern std::string cnf_folder;
