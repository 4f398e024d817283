// Reading a configuration sub-page: every register row of the open page, with the firmware's
// register numbers, into the configuration values and their as-read copies.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/config_log.h"
#include "mainwindow/config_values.h"
#include "mainwindow/main_form.h"
#include "platform/delphi.h"
#include "service/fm_diag.h"

namespace {

// Attempts each register read of the page is given; readLogged and readRelayRows both pass it as
// the attempts option.
constexpr std::uint16_t kReadAttempts = 20;
// Reconnection of the read: find that address again (search), after ending an open connection.
constexpr int kWhoConfigRead = 1;
// The one-byte mask the sensor applies to its Bluetooth PIN.
constexpr std::uint16_t kBtPinMask = 0x3C;
// Values the page shows as "not read".
constexpr std::uint16_t kAddressNotRead = 1000;
// readConfigRows stores this in cf_onekoef just before the scale rows, so it stays when the
// onekoef row is skipped (firmware below 30, or a page other than 1 or 2).
constexpr std::uint16_t kOnekoefNotRead = 1500;
// Bits 0 to 4 all set, so the loop that lowers cf_reg accepts every application from 1 to 5 unless
// page 1 reads a narrower mask.
constexpr std::uint16_t kAllApplications = 31;
// Before firmware 30 the sensor has no lmin: it follows from N0 at 150 mm a coefficient.
constexpr int kOldOnekoef = 1500;

// Page code n (1 to 8, as ReadConfig's `what`) is the bit 1 << (n - 1); a row's `pages` is the OR
// of the pages that read it.
enum Page : unsigned { P1 = 1, P2 = 2, P3 = 4, P4 = 8, P5 = 16, P6 = 32, P7 = 64, P8 = 128 };

// One register row of a page: read when the page is among `pages` and the firmware is in
// [fromFw, toFw]; a successful read logs `tag`.
struct ReadRow {
    std::uint16_t* value;
    // A pointer into the register map, dereferenced at read time, so the row follows whatever
    // number the map holds then.
    const int* reg;
    unsigned pages;
    // Inclusive bounds of the firmware (VerBP) that has the register; toFw's default is far above
    // any firmware number, so it leaves the row unbounded above.
    int fromFw;
    const char* tag;
    int maskFirst = -1;  // a mask row enables its column of check boxes and its field
    // Member pointer to the mask field enabled with check boxes maskFirst to maskFirst + 15 once
    // the row is read.
    QLineEdit* TKavCfgMainForm::*maskField = nullptr;
    int toFw = 1 << 30;
};

// Read in this order; the first failed read ends the table and the whole page read with outcome 2,
// leaving later rows unread.
const ReadRow kRangeRows[] = {
    {&cf_sd_on, &regmap::sd_on, P2, 334, "SD_on"},
    {&cf_sd_status, &regmap::SD_status, P2, 334, "SD_status"},
    {&cf_num_codp, &regmap::num_codp, P2, 65, "num_codp"},
    {&cf_fl_bottom, &regmap::fl_bottom, P2, 343, "fl_bottom"},
    {&cf_lmin, &regmap::lmin, P2, 30, "lmin"},
    {&cf_N0, &regmap::N0, P2, 0, "N0"},
    {&cf_nmax, &regmap::nmax, P1 | P2, 0, "NMax"},
    {&cf_kr4, &regmap::kr4_user, P2, 30, "kr4"},
    {&cf_kr4def, &regmap::kr4_def, P2, 54, "kr4def"},
    {&cf_kr3u, &regmap::kr3_user, P2, 0, "kr3u"},
    {&cf_t_stab, &regmap::tim_stab, P2, 0, "t_stab"},
    {&cf_nks2, &regmap::nks2_w, P2, 0, "nks2"},
    {&cf_lcur4, &regmap::lcur4, P1, 0, "lcur4"},
    {&cf_lcur20, &regmap::lcur20, P1, 0, "lcur20"},
    {&cf_leveldac, &regmap::fl_leveldac, P1 | P3, 0, "leveldac"},
    {&c_height, &regmap::height, P1, 0, "cheight"},
    {&cf_set3, &regmap::set_3, P3 | P4, 30, "set3", 16, &TKavCfgMainForm::Ed3},
    {&cf_set21, &regmap::set_21, P3 | P4, 30, "set21", 32, &TKavCfgMainForm::Ed21},
    {&cf_set4, &regmap::set_4, P3 | P4, 56, "set4", 48, &TKavCfgMainForm::ed4},
};

// cf_onekoef shows 1500 until its row is read.
const ReadRow kScaleRows[] = {
    {&cf_onekoef, &regmap::onekoef, P1 | P2, 30, "onekoef"},
    {&cf_setstatus, &regmap::setstatus, P3 | P4, 30, "setstatus", 0, &TKavCfgMainForm::Edm},
    {&cf_userstatus, &regmap::user_status, P3 | P4, 30, "userstatus"},
    {&cf_zl0, &regmap::zl0, P1 | P2, 0, "zl0"},
};

// A relay value and its as-read copy; the copy is set right after the read so that the value
// counts as unchanged until edited.
struct RelayRow {
    std::uint16_t* value;
    std::uint16_t* copy;
    const int* reg;
};
const RelayRow kRelayRows[] = {
    {&cf_lrl0, &cf_lrl0_rd, &regmap::lrl0},
    {&cf_lrl1, &cf_lrl1_rd, &regmap::lrl1},
    {&cf_rel0, &cf_rel0_rd, &regmap::rel0},
    {&cf_rel1, &cf_rel1_rd, &regmap::rel1},
    {&cf_rel_kask0, &cf_rel_kask0_rd, &regmap::rel_kask0},
    {&cf_rel_kask1, &cf_rel_kask1_rd, &regmap::rel_kask1},
    {&cf_rel_gist, &cf_rel_gist_rd, &regmap::rel_gist},
};

// `words` consecutive registers from reg read into one destination; hmin3d fills five words of
// cf_hmin3d's storage.
struct Rows3d {
    std::uint16_t* value;
    const int* reg;
    int words;
    const char* tag;
};
const Rows3d k3dRows[] = {
    {&cf_remote_control, &regmap::remote_control3d, 1, "fl_remote_control"},
    {cf_hmin3d.data(), &regmap::hmin3d, 5, "hmin3d[5]"},
    {&cf_x0, &regmap::ang_x0, 1, "x0"},
    {&cf_y0, &regmap::ang_y0, 1, "y0"},
};

// Codes outside 1 to 8 are on no page, so such a `what` reads only the rows that ignore the page
// mask.
bool onPage(unsigned pages, std::uint8_t what) {
    return what >= 1 && what <= 8 && (pages & (1u << (what - 1))) != 0;
}

// The low byte of the type register; 0 when the tip row was not read, since readConfigRows clears
// cf_tip first.
int model() {
    return cf_tip & 0xFF;
}

void log(const std::string& line) {
    configlog::add(line);
}

// One read of the current device, its tag logged when it came: true when it came.
bool readLogged(int reg, std::uint16_t* out, int words, const char* tag) {
    // The tag is logged only after a successful read.
    if (!readRegisters(reg, out, words, {.attempts = kReadAttempts})) return false;
    log(tag);
    return true;
}

}  // namespace

// Returns 0 when the rows were read, or when another operation keeps the read out; 1 when no
// connected sensor is found; 2 when a row read failed.
int TKavCfgMainForm::ReadConfig(std::uint8_t what) {
    fl_rereadpending = false;
    // The connection, search and activation handlers read the page themselves while their own
    // words are set; any other operation keeps the read out.
    if (TestFL() - busy.fl_connect - busy.fl_search - busy.fl_activate > 0) return 0;
    // While fl_readconf is set the file menu is off; endUnread undoes both on the early exits.
    file1->setEnabled(false);
    fl_readconf = 1;
    cf_rele_on = 0;
    cf_fl_cm = 0;
    cleanconfig();
    zeroconf();
    auto endUnread = [this] {
        fl_readconf = 0;
        file1->setEnabled(true);
    };
    // fl_con != 0 ends the read as not connected before any reconnection is tried.
    if (!dev_link || dev_link->fl_con != 0) {
        endUnread();
        return 1;
    }
    // A link with no remembered address (nd0 == 0) is searched for at the broadcast address.
    const int nd = dev_link->nd0 == 0 ? sensorcmd::kBroadcastAddress : dev_link->nd0;
    if (dev_link->t_connect > 0)
        dev_link->sconnect(ncom_sel, nd, tcol::SearchMode::Search, 1, kWhoConfigRead);
    // dev_link is checked again because the reconnection may leave it unset; t_connect below 2
    // means no connected sensor.
    if (!dev_link || dev_link->t_connect < 2) {
        disableButtons();
        log(msg(msgno::kNotConnected));
        endUnread();
        return 1;
    }
    unableButtons();
    pc1->setEnabled(false);
    rez_diag = nullptr;
    log("Config reading...");
    // Lets the log line and the disabled controls show before the reads block.
    platform::processMessages();
    // All mask fields and boxes start disabled; enableMaskColumn turns on only the columns whose
    // mask row is actually read.
    for (QLineEdit* e : {Edm, Ed3, Ed21, ed4}) e->setEnabled(false);
    for (QCheckBox* b : CheckBoxes) b->setEnabled(false);
    if (what == 8) curcalinit();

    const int outcome = readConfigRows(what);
    if (outcome == 0) log(configlog::stamp() + " " + msg(15) + std::to_string(dev_link ? dev_link->nd0 : 0));
    sbWritConf->setEnabled(true);
    fl_readconf = 0;
    file1->setEnabled(true);
    pc1->setEnabled(true);
    // A failed read leaves the page unconnected: buttons off, address field on, port closed.
    if (outcome == 2) {
        log(msg(msgno::kLinkError));
        MaskEdit1->setEnabled(true);
        disableButtons();
        if (dev_link) dev_link->closecom();
    } else {
        unableButtons();
    }
    // The copies are taken after the read so that the write plan, which sends only values
    // differing from their copies, starts empty.
    cf_changed = 0;
    takeConfigCopies();
    drawconfig();
    return outcome;
}

// Reads the page's rows in a fixed order (addresses, range, scale, relays, fl_cm and reg, type,
// model rows); returns 0 or 2.
int TKavCfgMainForm::readConfigRows(std::uint8_t what) {
    const int fw = dev_link->VerBP;
    if (what == 5 && readAddressRows() != 0) return 2;
    // Skips rows not on the page or outside their firmware range; false on the first failed read.
    auto readTable = [&](const auto& rows) {
        for (const ReadRow& row : rows) {
            if (!onPage(row.pages, what) || fw < row.fromFw || fw > row.toFw) continue;
            if (!readLogged(*row.reg, row.value, 1, row.tag)) return false;
            if (row.maskField) enableMaskColumn(row.maskFirst, this->*row.maskField);
        }
        return true;
    };
    if (!readTable(kRangeRows)) return 2;
    cf_onekoef = kOnekoefNotRead;
    if (!readTable(kScaleRows)) return 2;
    // Before firmware 30 lmin comes from N0 at 1500 per coefficient; e.g. N0 = 4, zl0 = 1000 gives
    // (6000 - 1000) / 10 = 500. The guard keeps a negative difference from reaching Word.
    if (fw < 30 && cf_N0 * kOldOnekoef >= cf_zl0)
        cf_lmin = platform::Word(platform::Trunc((cf_N0 * kOldOnekoef - cf_zl0) / 10.0));
    if (readRelayRows(what) != 0) return 2;

    cf_fl_cm = 0;
    // fl_cm exists only from firmware 80 to 301; reg is read from 285 with an empty log tag.
    const ReadRow cmRow{&cf_fl_cm, &regmap::fl_cm, P1, 80, "fl_cm", -1, nullptr, 301};
    const ReadRow regRow{&cf_reg, &regmap::reg, P1 | P2, 285, ""};
    if (!readTable(std::array{cmRow, regRow})) return 2;
    cf_tip = 0;
    const ReadRow tipRow{&cf_tip, &regmap::tip, P1 | P6 | P7, 293, "tip"};
    const ReadRow softRow{&cf_soft_conf, &regmap::soft_conf, P1, 293, "soft_conf"};
    if (!readTable(std::array{tipRow, softRow})) return 2;
    const bool bulkModel = model() == devmodel::kBulk1 || model() == devmodel::kBulk2;
    // The two conditions are complementary, so exactly one list is loaded: the bulk models from
    // 293 get the two-item list.
    if (fw >= 293 && bulkModel) setRegItems(true);
    if (fw < 293 || !bulkModel) setRegItems(false);
    return readModelRows(what);
}

// The addresses start at 1000 so that a firmware too old for a register shows "not read" rather
// than 0.
int TKavCfgMainForm::readAddressRows() {
    const int fw = dev_link->VerBP;
    cf_hart_adr = kAddressNotRead;
    cf_modbus_adr = kAddressNotRead;
    cf_btpas = 0;
    if (fw >= 311 && !readLogged(regmap::hart_adr, &cf_hart_adr, 1, "HART_adr")) return 2;
    if (fw >= 312) {
        // The Modbus address is not read directly: a command asks for it and the answer is read
        // from fl_rez.
        if (!sensorCommand(sensorcmd::kReadModbusAddress, std::nullopt, nullptr,
                           {.codeAttempts = kReadAttempts, .alternateRegisters = true, .polls = 0})
                 .ok())
            return 2;
        if (!readLogged(regmap::fl_rez, &cf_modbus_adr, 1, "modbus_adr")) return 2;
    }
    if (fw >= 318 && !readLogged(regmap::btpas_read, &cf_btpas, 1, "btpas")) return 2;
    // XOR with the same mask undoes the sensor's masking of the PIN.
    cf_btpas ^= kBtPinMask;
    return 0;
}

int TKavCfgMainForm::readRelayRows(std::uint8_t what) {
    // The relay flag is read on the relay and mask pages; the relay values on the relay page only.
    const int fw = dev_link->VerBP;
    // The relay flag exists only from firmware 80 and is read on pages 3 and 4.
    if (!onPage(P3 | P4, what) || fw < 80) return 0;
    std::uint16_t flags = 0;
    if (!readLogged(regmap::fl_rele, &flags, 1, "fl_rele")) return 2;
    cf_rele_on = flags & 1;
    if (cf_rele_on) log("rele param...");
    if (what != 3 || !cf_rele_on) return 0;
    for (const RelayRow& row : kRelayRows) {
        // A failure clears cf_rele_on so that the relay page shows no relay rather than a partly
        // read one.
        if (!readRegister(*row.reg, *row.value, {.attempts = kReadAttempts})) {
            cf_rele_on = 0;
            return 2;
        }
        *row.copy = *row.value;
    }
    return 0;
}

int TKavCfgMainForm::readModelRows(std::uint8_t what) {
    const int fw = dev_link->VerBP;
    // The 3D rows are read only on page 6 for the 3D model from firmware 322; otherwise Panel12
    // covers the group.
    if (fw >= 322 && what == 6 && model() == devmodel::k3d) {
        gb3d->setEnabled(true);
        Panel12->hide();
        lba3dx->setText(QString::fromStdString(msg(219)));
        lba3dy->setText(QString::fromStdString(msg(220)));
        for (const Rows3d& row : k3dRows)
            if (!readLogged(*row.reg, row.value, row.words, row.tag)) return 2;
    } else {
        gb3d->setEnabled(false);
        Panel12->show();
        Panel12->raise();
    }

    // Display models are the range kFirstDisplay to kLastDisplayFrom341 from firmware 341, or
    // kLastDisplay from 332.
    const bool display =
        (fw >= 341 && model() >= devmodel::kFirstDisplay && model() <= devmodel::kLastDisplayFrom341) ||
        (fw >= 332 && model() == devmodel::kLastDisplay);
    if (what == 7 && display && !readLogged(regmap::fl_indidcator, &cf_fl_indidcator, 1, "fl_indidcator"))
        return 2;
    if (cf_fl_indidcator != 0) {
        if (!readLogged(regmap::displ_choice, &cf_displ_choice, 1, "displ_choice")) return 2;
        if (!readLogged(regmap::displ_razr, &cf_displ_razr, 1, "displ_razr")) return 2;
        gbdisplay->setEnabled(true);
        Panel13->hide();
        Panel13->setText(QStringLiteral("..."));
    } else {
        gbdisplay->setEnabled(false);
        Panel13->setText(QString::fromStdString(msg(222)));
        Panel13->show();
        Panel13->raise();
    }

    if (onPage(P1 | P2, what) && fw >= 267 && !readLogged(regmap::nmax1, &cf_nmax1, 1, "nmax1")) return 2;
    mode_conf = kAllApplications;
    // Page 1 from firmware 308 reads the application mask; the 3D and two-wire radar models then
    // get a fixed application and a mask with only its bit (2 is bit 1, 16 is bit 4).
    if (what == 1 && fw >= 308) {
        if (!readLogged(regmap::mode_conf_reg, &mode_conf, 1, "mode_conf")) return 2;
        if (model() == devmodel::k3d) {
            cf_reg = 2;
            cf_soft_conf = 1;
            mode_conf = 2;
        } else if (model() == devmodel::kRadar2w) {
            cf_reg = 5;
            cf_soft_conf = 2;
            mode_conf = 16;
        }
        while (cf_reg > 0 && (mode_conf & (1u << (cf_reg - 1))) == 0) --cf_reg;
        setRegItems(false);
    }
    return 0;
}

// bulkOnly gives two items (messages 123 and 122); otherwise five items from messages 118 to 122.
void TKavCfgMainForm::setRegItems(bool bulkOnly) {
    cbreg->clear();
    if (bulkOnly) {
        cbreg->addItem(QString::fromStdString(msg(123)));
        cbreg->addItem(QString::fromStdString(msg(122)));
        return;
    }
    for (int n = 118; n <= 122; ++n) cbreg->addItem(QString::fromStdString(msg(n)));
}

// Enables sixteen consecutive boxes; the mask rows use first = 0, 16, 32 and 48, so CheckBoxes
// must hold at least 64.
void TKavCfgMainForm::enableMaskColumn(int first, QLineEdit* field) {
    field->setEnabled(true);
    for (int k = first; k < first + 16; ++k) CheckBoxes[static_cast<std::size_t>(k)]->setEnabled(true);
}

void TKavCfgMainForm::cleanconfig() {
    cbbottom->hide();
    cbbottom->setChecked(false);
    Panel13->setText(QStringLiteral("..."));
    for (QLineEdit* e : {edlmin, edLmax, EdNMax, edRReg, edRVal, edWReg, EdWVal, EdCH, edLcur4, Edlcur20,
                         edkr4, edtimstab, ednks2})
        e->clear();
    lbN0->setText(QString::fromStdString(msg(msgno::kMinDistance, 0)));
    cblevDac->setCurrentIndex(0);
    lblcur4->setText(QString::fromStdString(msg(8)));
    lblcur20->setText(QString::fromStdString(msg(9)));
    lbKr4Def->setText(
        QString::fromStdString(msg(msgno::kFactoryCriterion, 0) + msg(msgno::kFactoryCriterion, 1)));
    // Boxes are enabled and cleared here; ReadConfig disables them again only once a connection is
    // found.
    for (QCheckBox* b : CheckBoxes) {
        b->setEnabled(true);
        b->setChecked(false);
    }
}

void TKavCfgMainForm::zeroconf() {
    zeroConfigValues();
}

// The page code of the open sub-page.
int TKavCfgMainForm::openConfigPage() const {
    // Tab index 0 is page code 1, matching the `what` codes of ReadConfig.
    return tcconf->currentIndex() + 1;
}

// The configuration tab's part of the link-state buttons: on for a connected sensor, off
// without one.
bool TKavCfgMainForm::connected() const {
    // The same threshold ReadConfig uses for a connected sensor.
    return dev_link && dev_link->t_connect >= 2;
}

bool TKavCfgMainForm::otherOperationRuns() {
    // Any busy word counts here, unlike ReadConfig, which discounts the connection, search and
    // activation words.
    return TestFL() > 0;
}
