// The monitor's view keys, the pointer over the echo and the hidden menu MM1 with the window's
// key filter, which runs a row's handler before the focused field sees the key.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "lmaline/fmprolaz.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/program_state.h"
#include "monitor/feature_flags.h"
#include "monitor/fm_comment.h"
#include "monitor/fm_set_param.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/qt_platform.h"
#include "service/fm_diag.h"
#include "service/prog.h"

namespace {

// The snapshot kind (`reg`) of the extended spectrum. `ZoomSteps` and `Timer1Timer` compare the
// view's and the file's `reg` with it to tell that frame apart from the signal, 7-bit spectrum and
// tracking kinds.
constexpr int kKindExtended = 9;

}  // namespace

// ---- view keys ----

void TForm7::zoomIn1() {
    // `mmZoomIn1` (keypad minus) and `mmZoomIn2` (main minus) both call this.
    ZoomSteps(true, 1);
}
void TForm7::zoomOut1() {
    ZoomSteps(false, 1);
}
void TForm7::zoomIn5() {
    ZoomSteps(true, 5);
}
void TForm7::zoomOut5() {
    ZoomSteps(false, 5);
}

// Zooms in one of two ways. While a live graph request runs on a frame other than the extended
// spectrum, it moves the device's own signal and spectrum scales. Otherwise it zooms the drawn
// view locally and rebuilds the status line.
void TForm7::ZoomSteps(bool in, int count) {
    // Raising `fl_mu` marks the window busy while this runs. `prevClick`/`nextClick` skip
    // navigation above 5 and `Image2MouseMove` returns above 10. Both branches fall through to the
    // decrement at the end, so the count stays balanced.
    ++fl_mu;
    // In this branch `count` is ignored. PageUp/PageDown change the request scales by one step,
    // just like the single-step keys. Example: `GetMasSig` 3, zoom in, gives 4 for both the signal
    // and the spectrum scale.
    if (id_graph > 0 && dev_link != nullptr && fotwiev.built() != nullptr && fotwiev->reg != kKindExtended) {
        const int d = in ? 1 : -1;
        dev_link->SetMasSig(id_graph, dev_link->GetMasSig(id_graph) + d);
        dev_link->SetMasSp(id_graph, dev_link->GetMasSp(id_graph) + d);
    } else if (fotwiev.built() != nullptr) {
        // Only here does `count` apply: PageDown zooms the view in five single steps, each one
        // `ZoomInY`.
        for (int i = 0; i < count; ++i) in ? fotwiev->ZoomInY() : fotwiev->ZoomOutY();
        Draw();
        const double k = fotwiev->KMass;
        std::string norm;
        // A file whose `AKor` holds 50000 gets no norm part, so the line starts with the scale.
        if (fot_file != nullptr && fot_file->AKor != 50000)
            norm = platform::Format(" AN=%5d; AK=%5d; KU=%4.2f;", fot_file->ANorm, fot_file->AKor,
                                    fot_file->KUsil);
        // The live frames' status lines carry the scale on: the new one, not the one of the start.
        sb_scale = platform::Format("  K=%4.4g; 1/K=%4.4g;", k, k != 0 ? 1 / k : 0.0);
        ShowStatus(norm + sb_scale + sb_cursor + platform::Format("  SUM=%d; ERR=%d; CRC=%d", sum, Err, CRC),
                   2, platform::colors::clBtnFace);
    }
    --fl_mu;
}

// Resets the zoom and recalculates the window as auto-sized, without changing the user's auto-size
// setting for later frames.
void TForm7::BTAutoSizeClick() {
    if (fotwiev.built() == nullptr) return;
    fotwiev->ZoomNone();
    // `ASizeParam` is forced to 1 only for this one `CalcWin` and then put back. Otherwise the
    // next loaded frame would auto-size too, against the user's option.
    const std::uint16_t keep = fotwiev->ASizeParam;
    fotwiev->ASizeParam = 1;
    fotwiev->CalcWin();
    fotwiev->ASizeParam = keep;
    ShowScaleStatus();
}

// Shows the options dialog modally, so the code below runs only after it closes.
void TForm7::BToptionsClick() {
    if (FMVOptions == nullptr) return;
    FMVOptions->ShowModal();
    // The options may have changed the register monitor's priority.
    if (fl_RegMonitor && id_readreg > 0 && dev_link != nullptr) dev_link->SetPrior(id_readreg, ReadRegPrior);
}

namespace {

// TStart's interval: the monitor shows its first status line this long after it is made.
constexpr int kStartStatusMs = 200;
// The norm part of the first status line, noted at the moment it was due while the program had
// no monitor yet.
std::optional<std::string> g_startNorm;

}  // namespace

// Clears any norm kept from before, then arms a one-shot timer tied to `context`. If no monitor
// window exists when it fires, the norm of that moment is stored for `startStatusTimer` to show
// later. Tying the timer to `context` keeps it from firing after that object is gone.
void TForm7::noteStartStatus(QObject* context) {
    g_startNorm.reset();
    QTimer::singleShot(kStartStatusMs, context, [] {
        // With no monitor yet, the line would have nowhere to appear, so its norm part is kept
        // instead of shown.
        if (Form7.built() == nullptr) g_startNorm = startNorm();
    });
    // The line belongs to this start of the program.
    QObject::connect(context, &QObject::destroyed, [] { g_startNorm.reset(); });
}

// True only between a timer firing with no monitor and the monitor's `startStatusTimer` taking the
// kept line.
bool TForm7::startStatusKept() {
    return g_startNorm.has_value();
}

// Made after its status line was due, the monitor shows the line of that moment at once.
void TForm7::startStatusTimer() {
    // Nothing kept: the usual path, and `TStartTimer` shows the line when `TStart` fires.
    if (!g_startNorm) {
        TStart->start();
        return;
    }
    // `exchange` empties the store as it reads it, so the kept line is shown once and a later
    // start of the monitor falls back to the timer.
    showStartStatus(*std::exchange(g_startNorm, std::nullopt));
}

// Returns an empty string with no file or when `AKor` is 50000. Here `KU` has one decimal, while
// the mouse and zoom lines print two.
std::string TForm7::startNorm() {
    if (fot_file == nullptr || fot_file->AKor == 50000) return {};
    return platform::Format(" AN=%5d; AK=%5d; KU=%4.1f;", fot_file->ANorm, fot_file->AKor, fot_file->KUsil);
}

// The first permanent status line, once the window has been made.
void TForm7::TStartTimer() {
    // Stopped at once, so the start line is written a single time per start.
    TStart->stop();
    showStartStatus(startNorm());
}

// The cursor part is cleared, so later status lines built from `sb_scale + sb_norm + sb_cursor`
// start without stale coordinates. The norm is stored in `sb_norm` for the live frames' lines to
// reuse.
void TForm7::showStartStatus(const std::string& norm) {
    sb_cursor.clear();
    // With no view built, the scale shows as `K=1; 1/K=1;`. A zero `KMass` prints `1/K=0` rather
    // than dividing by zero.
    const double k = fotwiev.built() != nullptr ? fotwiev->KMass : 1.0;
    sb_scale = platform::Format("  K=%4.4g; 1/K=%4.4g;", k, k != 0 ? 1 / k : 0.0);
    sb_norm = norm;
    ShowStatus(sb_scale + sb_norm + platform::Format("  SUM=%d; ERR=%d; CRC=%d", sum, Err, CRC), 2,
               platform::colors::clBtnFace);
}

// The info panel follows the graph: the parameter block shows beside an extended spectrum.
void TForm7::Timer1Timer() {
    // Runs only with the monitor on and a file present. Height 100 separates the expanded info
    // panel from the collapsed one, so repeated ticks expand or collapse only once.
    if (!fl_MonitorOn || fot_file == nullptr) return;
    ++fl_mu;
    if (BTDopInf->isChecked() && fot_file->reg == kKindExtended) {
        if (GB1->height() < 100) ExpandInfoPanel();
        // The parameter block is refreshed on every tick while the extended spectrum is shown with
        // extra info checked.
        ShowParamBlock();
    } else if (fot_file->reg != kKindExtended && GB1->height() > 100) {
        CollapseInfoPanel();
    }
    --fl_mu;
}

// The caret moves first. Snapshot navigation runs only while `fl_mu` is at most 5, so a deep run
// of busy handlers doesn't also step through snapshots.
void TForm7::prevClick() {
    moveCaret(-1);
    if (fl_mu <= 5) FotPrev();
}

void TForm7::nextClick() {
    moveCaret(1);
    if (fl_mu <= 5) FotNext();
}

// The arrows belong to the menu, so they move the caret of the focused field themselves.
void TForm7::moveCaret(int step) {
    // Caret moves only while a monitor runs, since only then are these fields in use.
    if (!fl_MonitorOn && !fl_RegMonitor) return;
    // Only the first focused field among these five is moved, and the loop then ends.
    for (QLineEdit* e : {EdWritVal, EdWritReg, edReadVal, EdReadReg, EdNd}) {
        if (!e->hasFocus()) continue;
        // With a selection, the caret is first put at the end of the text and then stepped.
        // Example: "123" all selected, Left → position 3, then 2.
        if (e->hasSelectedText()) e->setCursorPosition(static_cast<int>(e->text().size()));
        e->setCursorPosition(e->cursorPosition() + step);
        return;
    }
}

// `setChecked` does not emit `clicked`, so the button's click handler is called directly to act on
// the new state. A hidden button ignores the key.
void TForm7::mmInfClick() {
    if (!BTDopInf->isVisible()) return;
    BTDopInf->setChecked(!BTDopInf->isChecked());
    BTDopInfClick();
}

// Cycles the interference display mode through 0..3. The mode is forced back to 0 when the block
// holds the type register, the file's interference line is unused, and the type's low byte is not
// `k3d`.
void TForm7::mmPomDev() {
    if (fotwiev.built() == nullptr || fot_file == nullptr) return;
    // The type register lies in the parameter block only if it is past `znum` and fewer than
    // `perNum` words after it.
    const bool tipInBlock = regmap::tip > regmap::znum && regmap::tip - regmap::znum < fot_file->perNum;
    if (tipInBlock && !fot_file->fl_pomuse && (fot_file->parWord(regmap::tip) & 0xFF) != devmodel::k3d) {
        fotwiev->pom_dec_mode = 0;
        return;
    }
    // Example: mode 3 becomes 0.
    fotwiev->pom_dec_mode = static_cast<std::uint8_t>((fotwiev->pom_dec_mode + 1) % 4);
    // With the monitor running, the next frame redraws with the new mode. Otherwise the stored
    // snapshot is reloaded and repainted now.
    if (!fl_MonitorOn) {
        fotwiev->LoadData(fot_file);
        fotwiev->CalcWin();
        fotwiev->Paint();
    }
}

void TForm7::prolazDec() {
    // Clicking the checkbox runs its own handlers as a user's click would. While it is disabled
    // the key does nothing.
    if (FMVOptions != nullptr && FMVOptions->cbp->isEnabled()) FMVOptions->cbp->click();
}

void TForm7::ThickSig() {
    if (FMVOptions != nullptr && FMVOptions->cbThickLn->isEnabled()) FMVOptions->cbThickLn->click();
}

// ---- the hidden menu ----

const std::vector<TForm7::MenuRow>& TForm7::MM1() {
    // Built once on first use and kept for the life of the program. `runShortcut` takes the first
    // row whose combined key and modifiers match exactly. So Shift+, Ctrl+ and Alt+ variants of
    // one key are separate rows, and the keypad minus and plus differ from the main ones only by
    // `KeypadModifier`.
    static const std::vector<MenuRow> rows = {
        {"mmF4", "Расш. спектр", Qt::Key_F4, &TForm7::mmF4},
        {"mmF3", "Сигнал", Qt::Key_F3, &TForm7::mmF3},
        {"mmF2", "Спектр", Qt::Key_F2, &TForm7::mmF2},
        {"mmA", "Слежение", Qt::Key_A, &TForm7::mmA},
        {"mmF1", "Без графики", Qt::Key_F1, &TForm7::mmF1},
        {"mmDoFot", "Запись фотографии", Qt::Key_Z, &TForm7::mmDoFotClick},
        {"mmFotComment", "Запись с комментарием", (Qt::SHIFT | Qt::Key_Z).toCombined(),
         &TForm7::mmFotCommentClick},
        {"prev", "предыдущ", Qt::Key_Left, &TForm7::prevClick},
        {"next", "следующ", Qt::Key_Right, &TForm7::nextClick},
        {"next10", "fot+10", Qt::Key_Up, &TForm7::next10},
        {"prev10", "fot-10", Qt::Key_Down, &TForm7::prev10},
        {"next100", "fot+100", (Qt::CTRL | Qt::Key_Up).toCombined(), &TForm7::next100},
        {"prev100", "fot-100", (Qt::CTRL | Qt::Key_Down).toCombined(), &TForm7::prev100},
        {"mmInf", "Inf", Qt::Key_I, &TForm7::mmInfClick},
        {"mmZoomIn1", "1+", (Qt::KeypadModifier | Qt::Key_Minus).toCombined(), &TForm7::zoomIn1},
        {"mmZoomIn2", "2+", Qt::Key_Minus, &TForm7::zoomIn1},
        {"mmZoomOut1", "1-", (Qt::KeypadModifier | Qt::Key_Plus).toCombined(), &TForm7::zoomOut1},
        {"mmZoomOut2", "2-", Qt::Key_Equal, &TForm7::zoomOut1},
        {"mmZoomOut3", "3+", Qt::Key_PageUp, &TForm7::zoomOut5},
        {"mmZoomIn3", "3-", Qt::Key_PageDown, &TForm7::zoomIn5},
        {"mmR", "R", Qt::Key_R, &TForm7::mmRClick},
        {"mmW", "W", Qt::Key_W, &TForm7::mmWClick},
        {"mmnd", "D", Qt::Key_D, &TForm7::mmndClick},
        {"mmProbel", "Probel", Qt::Key_Space, &TForm7::mmProbelClick},
        {"mmOkno_1", "окно=1", (Qt::SHIFT | Qt::Key_F5).toCombined(), &TForm7::mmOkno_1},
        {"mm_okno_0", "окно=0", Qt::Key_F5, &TForm7::mm_okno_0},
        {"mmTrig_1", "Питание=1", Qt::Key_F6, &TForm7::mmTrig_1},
        {"mmtrig_0", "Питание=0", (Qt::SHIFT | Qt::Key_F6).toCombined(), &TForm7::mmtrig_0},
        {"mmZahv_1", "захват=1", Qt::Key_V, &TForm7::mmZahv_1},
        {"mmzahv_0", "захват=0", (Qt::SHIFT | Qt::Key_V).toCombined(), &TForm7::mmzahv_0},
        {"mmSearch", "поиск", Qt::Key_Q, &TForm7::mmSearchClick},
        {"mmSin", "sinus", Qt::Key_S, &TForm7::mmSin},
        {"mmDev", "Dev", Qt::Key_F8, &TForm7::mmDev},
        {"mmf0", "f0", Qt::Key_F7, &TForm7::mmf0},
        {"mmdevreg", "DEV(reg)", (Qt::CTRL | Qt::Key_F8).toCombined(), &TForm7::mmdevreg},
        {"mmPomDev", "Pomeha <TAB>", Qt::Key_Tab, &TForm7::mmPomDev},
        {"prolazDec", "Prolaz <X>", Qt::Key_X, &TForm7::prolazDec},
        {"ThickSig", "ThickSig", Qt::Key_E, &TForm7::ThickSig},
        {"mmNSL", "Shift+S SLED>0", (Qt::SHIFT | Qt::Key_S).toCombined(), &TForm7::mmNothing},
        {"check3dch", "Проверка 3d ch Ctrl+T", (Qt::CTRL | Qt::Key_T).toCombined(), &TForm7::check3dch},
        {"mmFotTrend", "Trend", (Qt::SHIFT | Qt::Key_T).toCombined(), &TForm7::mmFotTrendClick},
        {"mmDevs", "Devs", (Qt::SHIFT | Qt::Key_F).toCombined(), &TForm7::mmDevsClick},
        {"ESC1", "ESC", Qt::Key_Escape, &TForm7::ESC1},
        {"Wprolaz1", "ProLaz <O>", Qt::Key_O, &TForm7::Wprolaz1},
        {"mmhelp", "help", Qt::Key_H, &TForm7::mmhelp},
        {"mmreset", "reset", (Qt::CTRL | Qt::Key_R).toCombined(), &TForm7::mmreset},
        {"mmreg1", "reg=1", (Qt::CTRL | Qt::Key_F1).toCombined(), &TForm7::mmreg1},
        {"mmreg2", "reg=2", (Qt::CTRL | Qt::Key_F2).toCombined(), &TForm7::mmreg2},
        {"mmreg3", "reg=3", (Qt::CTRL | Qt::Key_F3).toCombined(), &TForm7::mmreg3},
        {"mmreg4", "reg=4", (Qt::CTRL | Qt::Key_F4).toCombined(), &TForm7::mmreg4},
        {"mmreg5", "reg=5", (Qt::CTRL | Qt::Key_F5).toCombined(), &TForm7::mmreg5},
        {"mmu0", "U=0", (Qt::ALT | Qt::Key_F5).toCombined(), &TForm7::mmu0},
        {"mmu1", "U=1", (Qt::ALT | Qt::Key_F6).toCombined(), &TForm7::mmu1},
        {"mmu2", "U=2", (Qt::ALT | Qt::Key_F7).toCombined(), &TForm7::mmu2},
        {"mmu3", "U=3", (Qt::ALT | Qt::Key_F8).toCombined(), &TForm7::mmu3},
        {"fdata", "MUL<L>", Qt::Key_L, &TForm7::fdata},
        {"delfot", "DELfot", (Qt::CTRL | Qt::Key_Delete).toCombined(), &TForm7::delfot},
        {"Reduce", "reduce", Qt::Key_K, &TForm7::Reduce},
        {"n72", "72", (Qt::ALT | Qt::Key_F1).toCombined(), &TForm7::n72},
        {"n144", "144", (Qt::ALT | Qt::Key_F2).toCombined(), &TForm7::n144},
        {"n216", "216", (Qt::ALT | Qt::Key_F3).toCombined(), &TForm7::n216},
        {"nall", "all", (Qt::ALT | Qt::Key_F4).toCombined(), &TForm7::nall},
        {"dir", "dir M", Qt::Key_M, &TForm7::dirKey},
        {"ANorm", "Norm", Qt::Key_N, &TForm7::ANormKey},
        {"SetKmass1", "SetKmass(Ctrl+K)", (Qt::CTRL | Qt::Key_K).toCombined(), &TForm7::SetKmass1},
        {"VNum", "VNUM", (Qt::CTRL | Qt::Key_N).toCombined(), &TForm7::VNum},
        {"AKor", "AK Ctrl+A", (Qt::CTRL | Qt::Key_A).toCombined(), &TForm7::AKor},
        {"kU", "kU Ctrl+U", (Qt::CTRL | Qt::Key_U).toCombined(), &TForm7::kU},
        {"mmrel1", "rele1", (Qt::CTRL | Qt::Key_F11).toCombined(), &TForm7::mmrel1},
        {"mmrele2", "rele2", (Qt::CTRL | Qt::Key_F12).toCombined(), &TForm7::mmrele2},
        {"mmF0reg", "f0_reg", (Qt::CTRL | Qt::Key_F7).toCombined(), &TForm7::mmF0reg},
        {"mmManufac", "Производство Ctrl+P", (Qt::CTRL | Qt::Key_P).toCombined(), &TForm7::mmManufac},
        {"mmAmpLn", "Ctrl+X AmpLn", (Qt::CTRL | Qt::Key_X).toCombined(), &TForm7::mmAmpLn},
        {"NewAmpLn", "NewAmpLn Ctrl+J", (Qt::CTRL | Qt::Key_J).toCombined(), &TForm7::NewAmpLn},
        {"Prlz0", "Prlz0", (Qt::CTRL | Qt::Key_0).toCombined(), &TForm7::Prlz0},
        {"prlz1", "prlz1", (Qt::CTRL | Qt::Key_1).toCombined(), &TForm7::prlz1},
        {"prlz2", "prlz2", (Qt::CTRL | Qt::Key_2).toCombined(), &TForm7::prlz2},
        {"prlz3", "prlz3", (Qt::CTRL | Qt::Key_3).toCombined(), &TForm7::prlz3},
        {"prlz4", "prlz4", (Qt::CTRL | Qt::Key_4).toCombined(), &TForm7::prlz4},
        {"prlz5", "prlz5", (Qt::CTRL | Qt::Key_5).toCombined(), &TForm7::prlz5},
        {"prlz6", "prlz6", (Qt::CTRL | Qt::Key_6).toCombined(), &TForm7::prlz6},
        {"prlz7", "prlz7", (Qt::CTRL | Qt::Key_7).toCombined(), &TForm7::prlz7},
        {"prlz8", "prlz8", (Qt::CTRL | Qt::Key_8).toCombined(), &TForm7::prlz8},
        {"mmsinreg", "Sin(reg)", (Qt::CTRL | Qt::Key_S).toCombined(), &TForm7::mmsinreg},
        {"N1", "УРОВЕНЬ Ctrl+H", (Qt::CTRL | Qt::Key_H).toCombined(), &TForm7::N1},
        {"mmMakeSource", "Source make", (Qt::CTRL | Qt::Key_M).toCombined(), &TForm7::mmMakeSource},
        {"mmdopinf", "shft+r dopinf", (Qt::SHIFT | Qt::Key_R).toCombined(), &TForm7::mmdopinf},
        {"cbAutoPrlzLn", "AutoPrlzLn", (Qt::CTRL | Qt::Key_QuoteLeft).toCombined(), &TForm7::cbAutoPrlzLn},
        {"NMax1", "NMax1(Shift+N)", (Qt::SHIFT | Qt::Key_N).toCombined(), &TForm7::NMax1},
        {"mml0reg", "zl0(Ctrl+L)", (Qt::CTRL | Qt::Key_L).toCombined(), &TForm7::mml0reg},
        {"mmRUauto", "RU Перебор Alt+R", (Qt::ALT | Qt::Key_R).toCombined(), &TForm7::mmRUauto},
        {"mm3dMan", "Производство 3d Shift+P", (Qt::SHIFT | Qt::Key_P).toCombined(), &TForm7::mm3dMan},
        {"mm2wman", "Производство 2W Ctrl+O", (Qt::CTRL | Qt::Key_O).toCombined(), &TForm7::mm2wman},
        {"mm83fch", "Производство 83f_ch Shift+O", (Qt::SHIFT | Qt::Key_O).toCombined(), &TForm7::mm83fch},
        {"mman64", "Man64 Ctrl+E", (Qt::CTRL | Qt::Key_E).toCombined(), &TForm7::mman64},
    };
    // Returns the same static table on every call.
    return rows;
}

// Scans the rows in order and calls the first match's member handler on this window. True means
// the key was used, and `eventFilter` then consumes it.
bool TForm7::runShortcut(int keyWithModifiers) {
    for (const MenuRow& row : MM1()) {
        if (row.key != keyWithModifiers) continue;
        (this->*row.handler)();
        return true;
    }
    return false;
}

// The pointer over the echo: its position and the scale on the status line; a held left button
// moves the cursor line.
void TForm7::Image2MouseMove(int x, int y, Qt::MouseButtons buttons) {
    // Also returns above 10 busy levels. `processMessages` below can deliver further moves that
    // re-enter here, and this bounds that nesting.
    if (fl_mu > 10 || fotwiev.built() == nullptr || fot_file == nullptr) return;
    ++fl_mu;
    // `lbSred` keeps its value only over the extended spectrum.
    if (fot_file->reg != kKindExtended) lbSred->clear();
    // The coordinate part of the status line appears only once a snapshot index is set. The frame
    // handlers set `index` from the file's `FIndex`.
    if (index >= 0) {
        const TFotWiev::point p = fotwiev->PixelToPoint(x, y);
        // The value in brackets is the point's `y` scaled by `KSPNorm`. Example: y=10, `KSPNorm`
        // 2.5 → 25, shown as `[25.0]`. Above 30 the width grows to four.
        const double v = p.y * fotwiev->KSPNorm;
        sb_cursor =
            platform::Format(v <= 30 ? "    X:%d, Y:%d[%2.1f];" : "    X:%d, Y:%d[%4.1f];", p.x, p.y, v);
        const double k = fotwiev->KMass;
        sb_scale = platform::Format("  K=%4.4g; 1/K=%4.4g;", k, k != 0 ? 1 / k : 0.0);
        // The norm part is rebuilt on each move and stays empty when `AKor` is 50000.
        sb_norm.clear();
        if (fot_file->AKor != 50000)
            sb_norm = platform::Format(" AN=%5d; AK=%5d; KU=%4.2f;", fot_file->ANorm, fot_file->AKor,
                                       fot_file->KUsil);
        ShowStatus(
            sb_scale + sb_norm + sb_cursor + platform::Format("  SUM=%d; ERR=%d; CRC=%d", sum, Err, CRC), 2,
            0);
    }
    // The lines are placed in the view's coefficients, not in pixels.
    const int at = fotwiev->PixelToPoint(x, y).x;
    // A left drag moves the cursor line only if the view shows it. With tracking on, the cursor is
    // marked manual so tracking does not pull it back during the drag.
    if ((buttons & Qt::LeftButton) && fotwiev->ShowCurLn) {
        if (cbCursorTracking->isChecked()) fotwiev->fl_manual_cursor = true;
        fotwiev->SetCurLn(at);
        // The interference window is told only while it is shown.
        if (platform::shown(fmprolaz)) {
            fmprolaz->cursorPlaced(fotwiev->CurLn);
        }
    }
    // A right drag moves the auto-size line; Shift is passed on to it.
    if ((buttons & Qt::RightButton) && fotwiev->ShowAutoSizeLn)
        moveAutoSizeLine(at, (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0);
    // Pending events run here before the window is recalculated. Re-entry from them is bounded by
    // the `fl_mu` check.
    platform::processMessages();
    // Recalculation and painting happen only during a drag, not on every bare move.
    if (buttons & (Qt::LeftButton | Qt::RightButton)) {
        fotwiev->CalcWin();
        fotwiev->fl_manual_cursor = true;
        fotwiev->Paint();
    }
    // Once the left button is up, the manual flag follows the tracking box again: tracking on lets
    // the view move the cursor itself.
    if (!(buttons & Qt::LeftButton)) fotwiev->fl_manual_cursor = !cbCursorTracking->isChecked();
    --fl_mu;
}

// Tool events are handled first. Mouse moves over the echo and `EdNd` losing focus are acted on
// but passed through. Key presses go to the menu rows, then the Ctrl+Enter case, then the focused
// field's handler.
bool TForm7::eventFilter(QObject* watched, QEvent* event) {
    if (toolEvent(watched, event)) return true;
    if (event->type() == QEvent::MouseMove && watched == viewimage) {
        const auto* m = static_cast<QMouseEvent*>(event);
        Image2MouseMove(static_cast<int>(m->position().x()), static_cast<int>(m->position().y()),
                        m->buttons());
    }
    if (event->type() == QEvent::FocusOut && watched == EdNd) EdNdExit();
    if (event->type() != QEvent::KeyPress) return platform::Form::eventFilter(watched, event);
    // Only keys aimed at widgets of this window while it is visible are handled; others go to the
    // base filter.
    auto* w = qobject_cast<QWidget*>(watched);
    if (w == nullptr || w->window() != this || !isVisible())
        return platform::Form::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    // Only Shift, Ctrl, Alt and the keypad flag take part in matching, so other held modifiers
    // don't block a row.
    const Qt::KeyboardModifiers mods =
        k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier);
    // The keypad flag matters only for the keypad's own minus and plus.
    Qt::KeyboardModifiers used = mods;
    // Example: keypad minus keeps the flag and matches `mmZoomIn1`, while the main minus matches
    // `mmZoomIn2`. A keypad digit loses the flag and is looked up like a main digit.
    if (k->key() != Qt::Key_Minus && k->key() != Qt::Key_Plus) used &= ~Qt::KeypadModifier;
    // Menu rows win over the focused field, so a row's letter (R, W, D, …) typed into a field runs
    // that row instead of being typed. Plain digits have no row and pass through.
    if (runShortcut(QKeyCombination(used, static_cast<Qt::Key>(k->key())).toCombined())) return true;
    // Ctrl+Enter in the register field starts the continuous register monitor.
    if (w == EdReadReg && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
        (mods & Qt::ControlModifier)) {
        // The button is checked first, so its click handler sees the monitor as asked for.
        SBRegMonitor->setChecked(true);
        SBRegMonitorClick();
        return true;
    }
    // Maps the key to the character the field handlers take. A key with no text (for example an
    // arrow or function key not in the table) yields 0 and goes to Qt unchanged.
    platform::KeyChar c = 0;
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
        c = platform::kEnter;
    else if (k->key() == Qt::Key_Backspace)
        c = platform::kBackspace;
    else if (!k->text().isEmpty())
        c = k->text().at(0).unicode();
    if (c == 0) return false;
    // Passed by reference: a handler sets it to 0 to drop the key.
    platform::KeyChar key = c;
    // Only these five fields have key handlers; a key aimed at any other widget is left to Qt.
    if (w == EdNd)
        EdNdKeyPress(key);
    else if (w == EdReadReg)
        EdReadRegKeyPress(key);
    else if (w == edReadVal)
        edReadValKeyPress(key);
    else if (w == EdWritReg)
        EdWritRegKeyPress(key);
    else if (w == EdWritVal)
        EdWritValKeyPress(key);
    else
        return false;
    // A nonzero key goes on to the field as the original event, even if the handler changed it.
    return key == 0;  // a dropped or swallowed key never reaches the field
}
