/*
 * Holds the test windows' shared run state and the data rows that let one function serve several
 * windows. setcontrolsFor and busyControls compute enable and disable sets from a window's
 * ControlsRow and the identified sensor, masking out the controls that window lacks; filterKey
 * applies a KeyFilterRow to a typed key.
 */
#include "testwindows/frame_tables.h"

#include <algorithm>
#include <initializer_list>

namespace testwin {

namespace {
// Serial numbers up to this one mark a preliminary sensor: sens_zn 500 is preliminary, 501 is not.
constexpr std::uint16_t kLastPreliminaryNumber = 500;

CtlSet set(std::initializer_list<Ctl> ctls) {
    CtlSet s;
    for (Ctl c : ctls) s.set(c);
    return s;
}
}  // namespace

// Of the identity only sens_tip, sens_zn and sens_vn are cleared; tpause, akr, rez_code, corridor
// and busy keep their values.
void TestRunState::initvar(const std::string& folderText) {
    fl_doall = false;
    signal = {};
    kn = 0;
    dist_l = 0;
    id.sens_tip = id.sens_zn = id.sens_vn = 0;
    dist_reg = 1;
    workdir = withoutTrailingSeparator(folderText);
    sensdir.clear();
    cmpdir.clear();
    fl_abort() = false;
    fl_continue = false;
    fl_break = false;
}

// Strips at most one trailing slash or backslash, so "a//" becomes "a/".
std::string withoutTrailingSeparator(const std::string& folder) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        return folder.substr(0, folder.size() - 1);
    return folder;
}

std::string mdl_dir(int code) {
    switch (code) {
        case 7:
            return "26K2";
        case 8:
            return "57K2";
        case 10:
            return "57K2_5gr";
        case 16:
            return "57K2_3D";
        default:
            // Every other code, also one above 16, is no model these windows make.
            return "NOT SUPPORTED";
    }
}

const ControlsRow kMan3dControls = {{7, 8, 10, 16}, {}, ""};
const ControlsRow kManChControls = {{7, 8, 10, 22}, set({btTok, btrang, btwang}), ""};
const ControlsRow kMan83fchControls = {{34}, set({btlink}), "Error: ZNum should be > 500"};

// btcon is always enabled and btStop disabled. A model not in the row closes the sensor buttons; a
// listed one opens the relays and currents, then a preliminary sensor or wrong firmware gets only
// btlink, while any other gets the full set, with btSetReg only for softconf 0 and a chosen
// application.
Enabling setcontrolsFor(const ControlsRow& row, const SensorIdentity& id, bool appSelected) {
    Enabling e;
    e.on = set({btcon});
    e.off = set({btStop});
    const bool known = std::find(row.models.begin(), row.models.end(), id.sens_tip) != row.models.end();
    if (!known) {
        e.off |= set({btTok, btlink, btInclin, btget, btfram, btrtc, btrang, btwang});
    } else {
        e.on |= set({cbrel1, cbrel2, bt4ma, bt18ma, btcurdef});
        if (id.sens_zn <= kLastPreliminaryNumber || id.fl_wrongfw) {
            e.off |=
                set({btTok, cbreg, btSetReg, btInclin, btget, btSetBTName, btfram, btrtc, btrang, btwang});
            e.on.set(btlink);
        } else {
            e.on.set(cbreg);
            if (id.sens_softconf == 0 && appSelected) e.on.set(btSetReg);
            e.off.set(btlink);
            e.on |= set({btTok, btInclin, btget, btclimat, btSetBTName, btfram, btrtc, btrang, btwang});
        }
    }
    // Controls the window lacks are dropped from both sets, so the window never touches them.
    e.on &= ~row.absent;
    e.off &= ~row.absent;
    return e;
}

Enabling busyControls(const ControlsRow& row) {
    Enabling e;
    e.off =
        set({btTok, btlink, btInclin, btget, btclimat, btcon, btSetBTName, btfram, btrtc, btrang, btwang});
    e.on = set({btStop});
    e.off &= ~row.absent;
    return e;
}

const KeyFilterRow kIntegerField = {false, EnterAction::Take};
const KeyFilterRow kDecimalField = {true, EnterAction::Take};
const KeyFilterRow kDecimalNoEnter = {true, EnterAction::None};
const KeyFilterRow kLimitedField = {false, EnterAction::LimitTo100};
const KeyFilterRow kPortField = {false, EnterAction::SaveOrEmpty};

bool filterKey(const KeyFilterRow& row, platform::KeyChar& key, const QString& text, char16_t decimalMark) {
    // Backspace and digits pass unchanged; Enter is dropped or acted on according to the row; a
    // decimal field hands other keys to decimalKey; everything else is cleared.
    if (key == platform::kBackspace || platform::isDigit(key)) return false;
    if (key == platform::kEnter) {
        if (row.enter == EnterAction::None) key = 0;
        return row.enter != EnterAction::None;
    }
    if (row.decimal && platform::decimalKey(key, text, decimalMark)) return false;
    key = 0;
    return false;
}

const WaitRow kWaitDots = {"Waiting...", true};
const WaitRow kWaitInProgress = {"В процессе...", false};

const MramRow kMan3dMram = {10, false};
const MramRow kMan3dchMram = {10, true};
const MramRow kManPyxchMram = {3, true};
const MramRow kManChFram = {1, false, true};

}  // namespace testwin
