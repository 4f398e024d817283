// The positional pass of the settings reader and the link's re-creation with the settings read.
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "link/devtypes.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "lmaline/fmprolaz.h"
#include "mainwindow/fm_com.h"
#include "mainwindow/main_form.h"
#include "mainwindow/memo_lines.h"
#include "mainwindow/settings_text.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "production/fm_manufacture.h"
#include "service/prog.h"

namespace fs = std::filesystem;
using platform::StrToIntDef;
using settings_text::isFile;
using settings_text::isFolder;
using settings_text::localPath;
using settings_text::tryStrToBool;

namespace {

constexpr int kSpdProgLow = 38400, kSpdProgHigh = 57600;

// The stored folder when it exists, else the fallback.
QString folderOr(const std::string& line, const std::string& fallback) {
    const std::string path = localPath(line);
    return QString::fromStdString(isFolder(path) ? path : fallback);
}

}  // namespace

void TKavCfgMainForm::readPositionalLines(const std::vector<std::string>& lines, const std::string& file) {
    // Each line is taken only when the file holds it.
    auto at = [&](int n) -> const std::string* {
        return n <= static_cast<int>(lines.size()) ? &lines[static_cast<std::size_t>(n) - 1] : nullptr;
    };
    // Lines without a default: a value that does not convert leaves the setting as it was.
    auto boolLine = [&](int n, QAbstractButton* box) {
        bool value = false;
        if (const std::string* s = at(n)) {
            if (tryStrToBool(*s, value)) {
                box->setChecked(value);
            } else {
                settingsNotice(file, n, "not TRUE or FALSE, kept: " + *s);
            }
        }
    };
    auto intLine = [&](int n, const std::function<void(int)>& apply) {
        std::int32_t value = 0;
        if (const std::string* s = at(n)) {
            if (platform::TryStrToInt(*s, value)) {
                apply(value);
            } else {
                settingsNotice(file, n, "not a number, kept: " + *s);
            }
        }
    };
    const std::string logs = exesubdir("logs");
    const std::string exeDir = platform::executableDir().string();

    if (const std::string* s = at(1)) {
        DirEd->InitialDir = folderOr(*s, logs);
        DirEd->setText(DirEd->InitialDir);
    }
    if (const std::string* s = at(2)) {
        ODOpenFot.InitialDir = folderOr(*s, logs);
        dir_fot = ODOpenFot.InitialDir.toStdString();
    }
    if (const std::string* s = at(3)) {
        // The firmware file field holds a file: it comes back whole, its folder opens the dialog.
        const std::string path = localPath(*s);
        if (isFile(path)) {
            Prog->Edit1->setText(QString::fromStdString(path));
            Prog->OpenDialog1.InitialDir = QString::fromStdString(fs::path(path).parent_path().string());
        } else {
            Prog->OpenDialog1.InitialDir = folderOr(*s, exeDir);
            Prog->Edit1->setText(Prog->OpenDialog1.InitialDir);
        }
    }
    const std::string* line4 = at(4);
    if (line4) {
        ncom_sel = StrToIntDef(*line4, 0);
        for (QAction* item : comGroup->actions()) {
            const std::string caption = item->text().toStdString();
            if (StrToIntDef(platform::Copy(caption, 4, 4), -1) == ncom_sel) item->setChecked(true);
        }
        const bool autoPort = comGroup->checkedAction() && comGroup->checkedAction()->text() == "Auto";
        if (dev_link) dev_link->ncom0 = autoPort ? 0 : ncom_sel;
    }
    if (!line4) return;

    if (const std::string* s = at(5); s && dev_link)
        dev_link->MaxNum = static_cast<std::uint8_t>(StrToIntDef(*s, 255));
    boolLine(6, FMVOptions->cbThickLn);
    boolLine(7, FMVOptions->RBAll);
    boolLine(8, FMVOptions->RB72);
    boolLine(9, FMVOptions->RB144);
    boolLine(10, FMVOptions->RB216);
    boolLine(11, FMVOptions->CBN0NMax);
    boolLine(12, FMVOptions->CBASizeToN0Nmax);
    FMVOptions->ASizeToN0NmaxCheck = FMVOptions->CBASizeToN0Nmax->isChecked();
    boolLine(13, Form7->BTAmpSigNorm);
    boolLine(14, FMVOptions->cbp);
    boolLine(15, FMVOptions->cbShowProlaz);
    boolLine(16, FMVOptions->cbShowAmpKr);
    if (const std::string* s = at(17)) {
        spd_prog = StrToIntDef(*s, kSpdProgHigh);
        if (spd_prog != kSpdProgLow && spd_prog != kSpdProgHigh) spd_prog = kSpdProgHigh;
    }
    boolLine(18, FMVOptions->cbsound);
    if (const std::string* s = at(19)) FMVOptions->edNumW->setText(QString::fromStdString(*s));
    intLine(20, [](int v) { fmprolaz->schemindex = v; });
    com_par.parity = 2;
    intLine(21, [](int v) { fmCom->cbParity->setCurrentIndex(v); });
    if (const std::string* s = at(21)) com_par.parity = static_cast<std::uint8_t>(StrToIntDef(*s, 2));
    com_par.stopbit = 2;
    fmCom->cbStopbit->setCurrentIndex(1);
    if (const std::string* s = at(22)) {
        com_par.stopbit = static_cast<std::uint8_t>(StrToIntDef(*s, 2));
        fmCom->cbStopbit->setCurrentIndex(com_par.stopbit == 0 ? 0 : 1);
    }
    syncbaudcombo();
    fmManufacture->dirEd1->InitialDir = QString::fromStdString(exeDir);
    if (const std::string* s = at(23)) {
        fmManufacture->dirEd1->InitialDir = QString::fromStdString(*s);
        fmManufacture->dirEd1->setText(QString::fromStdString(*s));
    }
    intLine(24, [](int v) { FMVOptions->PrlzSchInd = v; });
    if (const std::string* s = at(25)) FMVOptions->kusil = static_cast<float>(strtofloatdefx(*s, -1));
    if (const std::string* s = at(26)) FMVOptions->kredmul = static_cast<float>(strtofloatdefx(*s, -1));
    if (const std::string* s = at(27))
        FMVOptions->kredmulAverage = static_cast<float>(strtofloatdefx(*s, -1));
    if (const std::string* s = at(28)) FMVOptions->reduce = static_cast<float>(strtofloatdefx(*s, -1));
    if (const std::string* s = at(29)) fmManufacture->ku = strtofloatdefx(*s, -1);
    if (const std::string* s = at(30); s && dev_link)
        dev_link->TimeSearch = static_cast<std::uint8_t>(StrToIntDef(*s, 1));
    if (const std::string* s = at(31)) delay_com = StrToIntDef(*s, 0);
    bool b = true;
    if (const std::string* s = at(32)) fl_anycom = tryStrToBool(*s, b) ? b : true;
    if (const std::string* s = at(33)) fl_rereadcfg = tryStrToBool(*s, b) ? b : true;
    if (const std::string* s = at(34)) {
        rw_tries = static_cast<std::uint16_t>(StrToIntDef(*s, 10));
        fmCom->edWT->setText(QString::number(rw_tries));
    }
    if (const std::string* s = at(35)) {
        // Choosing the page here is not the operator's change of page: nothing is saved.
        const QSignalBlocker quiet(fmManufacture->PgCtrlOperations);
        fmManufacture->PgCtrlOperations->setCurrentIndex(StrToIntDef(*s, 0));
    }
    recreateLinkForSettings();
}

void TKavCfgMainForm::recreateLinkForSettings() {
    if (!dev_link) return;
    const bool autoPort = comGroup->checkedAction() && comGroup->checkedAction()->text() == "Auto";
    dev_link->ncom0 = autoPort ? 0 : ncom_sel;
    recreateLinkIfChanged(true);
}
