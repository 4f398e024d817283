// The numbered lines of Kav.cfg. Most lines come back where they were written from; the rows that
// say otherwise do so on purpose: the LMA editor and the view options keep a scheme index in a
// field that their windows apply when they open (lines 20 and 24), and the factors of lines 25 to
// 29 are written as the operator typed them and read as numbers. Lines of the monitor, the LMA
// editor and the production window, which are made when first used, wait for their window: the
// file is read at start without making them (writing the file makes them, to read their controls).
#include "mainwindow/settings_lines.h"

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
#include <optional>

#include "factory/run_state.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "lmaline/fmprolaz.h"
#include "mainwindow/fm_com.h"
#include "mainwindow/main_form.h"
#include "mainwindow/settings_text.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "platform/delphi.h"
#include "platform/paths.h"
#include "production/fm_manufacture.h"
#include "service/prog.h"

namespace settings_lines {

namespace {

namespace fs = std::filesystem;
using platform::StrToIntDef;
using settings_text::isFile;
using settings_text::isFolder;
using settings_text::localPath;
using settings_text::tryStrToBool;

constexpr int kSpdProgLow = 38400, kSpdProgHigh = 57600;

// One reading of the file: where notices go and the folders that stand in for missing ones.
struct Reader {
    TKavCfgMainForm& f;
    const Notice& notice;
    const std::string logs = exesubdir("logs");
    const std::string exeDir = platform::executableDir().string();
    int n = 0;  // the line being read

    // Lines without a default: a value that does not convert leaves the setting as it was.
    void flag(const std::string* s, QAbstractButton* box) const {
        bool value = false;
        if (boolOf(s, value)) box->setChecked(value);
    }
    // The same for a box of a window made when first used: it is set when the window is made, so
    // that reading the file does not make the window.
    template <typename W, typename Box>
    void flag(const std::string* s, platform::LazyWindow<W>& window, Box* W::*box) const {
        bool value = false;
        if (boolOf(s, value)) window.whenMade([box, value](W& w) { (w.*box)->setChecked(value); });
    }
    bool boolOf(const std::string* s, bool& value) const {
        if (!s) return false;
        if (tryStrToBool(*s, value)) return true;
        notice(n, "not TRUE or FALSE, kept: " + *s);
        return false;
    }
    template <typename Apply>
    void integer(const std::string* s, Apply apply) const {
        std::int32_t value = 0;
        if (!s) return;
        if (platform::TryStrToInt(*s, value)) {
            apply(value);
        } else {
            notice(n, "not a number, kept: " + *s);
        }
    }
    // The stored folder when it exists, else the fallback. A stored folder that is gone is named
    // in the log: the next save keeps the fallback in its place, and the operator is told which
    // folder went rather than finding another one saved.
    QString folderOr(const std::string& line, const std::string& fallback) const {
        const std::string path = localPath(line);
        if (isFolder(path)) return QString::fromStdString(path);
        if (!line.empty()) notice(n, "not found, " + fallback + " taken in its place: " + line);
        return QString::fromStdString(fallback);
    }
};

struct Row {
    int line;
    std::string (*write)(TKavCfgMainForm&);
    // s is null when the file ends before this line; a row may still set a default then.
    void (*read)(Reader&, const std::string* s);
};

const char* boolText(bool b) {
    return b ? "TRUE" : "FALSE";
}

std::string text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

std::string folderPart(const QString& fileName) {
    const std::string name = fileName.toStdString();
    const auto slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

float factor(const std::string& s) {
    return static_cast<float>(strtofloatdefx(s, -1));
}

// clang-format off
constexpr Row kRows[] = {
    {1, [](TKavCfgMainForm& f) { return text(f.DirEd); },
        [](Reader& r, const std::string* s) {
            if (!s) return;
            r.f.DirEd->InitialDir = r.folderOr(*s, r.logs);
            r.f.DirEd->setText(r.f.DirEd->InitialDir);
        }},
    // The folder of the snapshot last opened; it opens the next snapshot dialog. With none opened
    // in this session, the folder the file gave (the one the dialog opens in) stands; the logs
    // folder that stands in for none stays none, and so follows the program if it moves.
    {2, [](TKavCfgMainForm& f) {
         if (!f.ODOpenFot.FileName.isEmpty()) return folderPart(f.ODOpenFot.FileName);
         const std::string folder = f.ODOpenFot.InitialDir.toStdString();
         return folder == exesubdir("logs") ? std::string() : folder;
     },
        [](Reader& r, const std::string* s) {
            if (!s) return;
            r.f.ODOpenFot.InitialDir = r.folderOr(*s, r.logs);
            dir_fot = r.f.ODOpenFot.InitialDir.toStdString();
        }},
    // An empty firmware file field keeps the folder its dialog opens in.
    {3, [](TKavCfgMainForm&) {
         return Prog->Edit1->text().isEmpty() ? Prog->OpenDialog1.InitialDir.toStdString() : text(Prog->Edit1);
     },
        [](Reader& r, const std::string* s) {
            if (!s) return;
            // The firmware file field holds a file: it comes back whole, its folder opens the dialog.
            const std::string path = localPath(*s);
            if (isFile(path)) {
                Prog->Edit1->setText(QString::fromStdString(path));
                Prog->OpenDialog1.InitialDir = QString::fromStdString(fs::path(path).parent_path().string());
            } else {
                // A folder is no file to load: the field stays empty, the dialog opens there.
                Prog->OpenDialog1.InitialDir = r.folderOr(*s, r.exeDir);
                Prog->Edit1->clear();
            }
        }},
    {4, [](TKavCfgMainForm&) { return std::to_string(ncom_sel); },
        [](Reader& r, const std::string* s) {
            if (!s) return;
            ncom_sel = StrToIntDef(*s, 0);
            for (QAction* item : r.f.comGroup->actions()) {
                const std::string caption = item->text().toStdString();
                if (StrToIntDef(platform::Copy(caption, 4, 4), -1) == ncom_sel) item->setChecked(true);
            }
            const QAction* checked = r.f.comGroup->checkedAction();
            const bool autoPort = checked && checked->text() == "Auto";
            if (dev_link) dev_link->ncom0 = autoPort ? 0 : ncom_sel;
        }},
    {5, [](TKavCfgMainForm&) { return std::to_string(dev_link ? dev_link->MaxNum : 255); },
        [](Reader&, const std::string* s) {
            if (s && dev_link) dev_link->MaxNum = static_cast<std::uint8_t>(StrToIntDef(*s, 255));
        }},
    {6, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->cbThickLn->isChecked()); },
        [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->cbThickLn); }},
    {7, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->RBAll->isChecked()); },
        [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->RBAll); }},
    {8, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->RB72->isChecked()); },
        [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->RB72); }},
    {9, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->RB144->isChecked()); },
        [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->RB144); }},
    {10, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->RB216->isChecked()); },
         [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->RB216); }},
    {11, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->CBN0NMax->isChecked()); },
         [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->CBN0NMax); }},
    {12, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->CBASizeToN0Nmax->isChecked()); },
         [](Reader& r, const std::string* s) {
             r.flag(s, FMVOptions->CBASizeToN0Nmax);
             FMVOptions->ASizeToN0NmaxCheck = FMVOptions->CBASizeToN0Nmax->isChecked();
         }},
    {13, [](TKavCfgMainForm&) -> std::string { return boolText(Form7->BTAmpSigNorm->isChecked()); },
         [](Reader& r, const std::string* s) { r.flag(s, Form7, &TForm7::BTAmpSigNorm); }},
    {14, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->cbp->isChecked()); },
         [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->cbp); }},
    {15, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->cbShowProlaz->isChecked()); },
         [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->cbShowProlaz); }},
    {16, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->cbShowAmpKr->isChecked()); },
         [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->cbShowAmpKr); }},
    {17, [](TKavCfgMainForm&) { return std::to_string(spd_prog); },
         [](Reader&, const std::string* s) {
             if (!s) return;
             spd_prog = StrToIntDef(*s, kSpdProgHigh);
             if (spd_prog != kSpdProgLow && spd_prog != kSpdProgHigh) spd_prog = kSpdProgHigh;
         }},
    {18, [](TKavCfgMainForm&) -> std::string { return boolText(FMVOptions->cbsound->isChecked()); },
         [](Reader& r, const std::string* s) { r.flag(s, FMVOptions->cbsound); }},
    {19, [](TKavCfgMainForm&) { return text(FMVOptions->edNumW); },
         [](Reader&, const std::string* s) {
             if (s) FMVOptions->edNumW->setText(QString::fromStdString(*s));
         }},
    // Written from the LMA editor's scheme list, read into the index the editor applies when it
    // opens (its list is filled only then).
    {20, [](TKavCfgMainForm&) { return std::to_string(fmprolaz->chosenSchemeIndex()); },
         [](Reader& r, const std::string* s) {
             r.integer(s, [](int v) { fmprolaz.whenMade([v](Tfmprolaz& w) { w.setDefaultSchemeIndex(v); }); });
         }},
    // Even parity unless the file says otherwise; a value that is no number still sets the
    // setting's default while the dialog's list keeps its item.
    {21, [](TKavCfgMainForm&) { return std::to_string(com_par.parity); },
         [](Reader& r, const std::string* s) {
             com_par.parity = 2;
             r.integer(s, [](int v) { fmCom->cbParity->setCurrentIndex(v); });
             if (s) com_par.parity = static_cast<std::uint8_t>(StrToIntDef(*s, 2));
         }},
    {22, [](TKavCfgMainForm&) { return std::to_string(com_par.stopbit); },
         [](Reader& r, const std::string* s) {
             com_par.stopbit = 2;
             fmCom->cbStopbit->setCurrentIndex(1);
             if (s) {
                 com_par.stopbit = static_cast<std::uint8_t>(StrToIntDef(*s, 2));
                 fmCom->cbStopbit->setCurrentIndex(com_par.stopbit == 0 ? 0 : 1);
             }
             // The baud code came from the keyword lines; the dialog shows it from here on.
             r.f.syncbaudcombo();
         }},
    // The production folder is the station's at once; the window's field shows it when made.
    {23, [](TKavCfgMainForm&) { return text(fmManufacture->dirEd1); },
         [](Reader& r, const std::string* s) {
             if (s && !s->empty()) manRun.man_dir = *s;
             fmManufacture.whenMade([folder = s ? std::optional(*s) : std::nullopt, exeDir = r.exeDir](auto& w) {
                 w.dirEd1->InitialDir = QString::fromStdString(folder.value_or(exeDir));
                 // Filled unseen: the window takes the folder as it does from the settings.
                 if (folder) w.dirEd1->setText(QString::fromStdString(*folder));
             });
         }},
    // The view options' line set chosen (with OK, the default button or the monitor's key), read
    // into the index the options window applies when it opens. Not the list's index: the list is
    // filled and set to the choice only when a window shows it, so a save before that, or after
    // the monitor filled it again, would write "none".
    {24, [](TKavCfgMainForm&) { return std::to_string(FMVOptions->PrlzSchInd); },
         [](Reader& r, const std::string* s) { r.integer(s, [](int v) { FMVOptions->PrlzSchInd = v; }); }},
    // Lines 25 to 29: written as typed, read as numbers with either decimal mark (-1: not one).
    {25, [](TKavCfgMainForm&) { return text(FMVOptions->edkusil); },
         [](Reader&, const std::string* s) {
             if (s) FMVOptions->kusil = factor(*s);
         }},
    {26, [](TKavCfgMainForm&) { return text(FMVOptions->edkmulred); },
         [](Reader&, const std::string* s) {
             if (s) FMVOptions->kredmul = factor(*s);
         }},
    {27, [](TKavCfgMainForm&) { return text(FMVOptions->edkredmulas); },
         [](Reader&, const std::string* s) {
             if (s) FMVOptions->kredmulAverage = factor(*s);
         }},
    {28, [](TKavCfgMainForm&) { return text(FMVOptions->edkReduce); },
         [](Reader&, const std::string* s) {
             if (s) FMVOptions->reduce = factor(*s);
             // The fields hold the factors read, as every showing of the options would put them
             // there: the writer takes the fields, and a save made first keeps the values.
             FMVOptions->showConfirmedFactors();
         }},
    {29, [](TKavCfgMainForm&) { return text(fmManufacture->EdKU); },
         [](Reader&, const std::string* s) {
             if (!s) return;
             const double ku = strtofloatdefx(*s, -1);
             fmManufacture.whenMade([ku](auto& w) {
                 w.ku = ku;
                 // The field shows it as the window's showing does; the writer takes the field,
                 // so a save before the window shows keeps the value.
                 if (ku > 0) w.EdKU->setText(QString::fromStdString(platform::FloatToStr(ku, dec_sep)));
             });
         }},
    {30, [](TKavCfgMainForm&) { return std::to_string(dev_link ? dev_link->TimeSearch : 1); },
         [](Reader&, const std::string* s) {
             if (s && dev_link) dev_link->TimeSearch = static_cast<std::uint8_t>(StrToIntDef(*s, 1));
         }},
    {31, [](TKavCfgMainForm&) { return std::to_string(delay_com); },
         [](Reader& r, const std::string* s) {
             if (!s) return;
             const int value = StrToIntDef(*s, 0);
             // Every exchange waits this much longer, and so does a close during one.
             if (!validDelayCom(value)) {
                 r.notice(r.n, "reply delay outside 0.." + std::to_string(kMaxDelayCom) + " ms, kept " +
                                   std::to_string(delay_com) + ": " + *s);
                 return;
             }
             delay_com = value;
         }},
    {32, [](TKavCfgMainForm&) -> std::string { return boolText(fl_anycom); },
         [](Reader&, const std::string* s) {
             bool b = true;
             if (s) fl_anycom = tryStrToBool(*s, b) ? b : true;
         }},
    {33, [](TKavCfgMainForm&) -> std::string { return boolText(fl_rereadcfg); },
         [](Reader&, const std::string* s) {
             bool b = true;
             if (s) fl_rereadcfg = tryStrToBool(*s, b) ? b : true;
         }},
    {34, [](TKavCfgMainForm&) { return std::to_string(rw_tries); },
         [](Reader&, const std::string* s) {
             if (!s) return;
             rw_tries = static_cast<std::uint16_t>(StrToIntDef(*s, 10));
             fmCom->edWT->setText(QString::number(rw_tries));
         }},
    {35, [](TKavCfgMainForm&) { return std::to_string(fmManufacture->PgCtrlOperations->currentIndex()); },
         [](Reader&, const std::string* s) {
             if (!s) return;
             fmManufacture.whenMade([page = StrToIntDef(*s, 0)](auto& w) {
                 // Choosing the page here is not the operator's change of page: nothing is saved.
                 const QSignalBlocker quiet(w.PgCtrlOperations);
                 w.PgCtrlOperations->setCurrentIndex(page);
             });
         }},
};
// clang-format on

constexpr bool numberedInOrder() {
    for (int i = 0; i < static_cast<int>(std::size(kRows)); ++i)
        if (kRows[i].line != i + 1) return false;
    return std::size(kRows) == kCount;
}
static_assert(numberedInOrder(), "one row per line, in the file's order");

}  // namespace

std::vector<std::string> write(TKavCfgMainForm& form) {
    std::vector<std::string> lines;
    lines.reserve(kCount);
    for (const Row& row : kRows) lines.push_back(row.write(form));
    return lines;
}

bool read(TKavCfgMainForm& form, const std::vector<std::string>& lines, const Notice& notice) {
    Reader reader{form, notice};
    for (const Row& row : kRows) {
        const auto index = static_cast<std::size_t>(row.line - 1);
        const std::string* s = index < lines.size() ? &lines[index] : nullptr;
        if (row.line > kLastAlwaysRead && lines.size() < static_cast<std::size_t>(kLastAlwaysRead))
            return false;
        reader.n = row.line;
        row.read(reader, s);
    }
    return true;
}

}  // namespace settings_lines
