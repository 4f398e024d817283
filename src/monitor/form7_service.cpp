// The monitor's service keys: register writes of the measuring mode and gain, the reset, the
// relays, the one-value editor keys, the view keys, the factory launchers and the help text.
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/source_gen.h"
#include "mainwindow/program_state.h"
#include "monitor/fm_set_param.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "production/fm_manufacture.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/fm_man3d.h"
#include "testwindows/fm_man3dch.h"
#include "testwindows/fm_man83fch.h"
#include "testwindows/fm_man_ch.h"
#include "testwindows/fm_man_pyxch.h"
#include "testwindows/fman64.h"

namespace {

namespace fs = std::filesystem;
using platform::colors::clLime;
using platform::colors::clRed;

// Snapshot kind required by SetKmass1, AKor, kU and NMax1. It is also the only kind into which
// Wprolaz1 copies the freshly read parameter block.
constexpr int kKindExtended = 9;
// Attempts for each single-register read or write made by the mode, gain and relay keys.
constexpr int kWriteAttempts = 10;
// The restart request gets two attempts. The timer then polls for its result every
// kResetCollectMs.
constexpr int kResetAttempts = 2;
constexpr int kResetCollectMs = 50;
// Used for the multi-beam view-mode switch and the parameter-block read in Wprolaz1. Each mode
// write there is followed by a pause of kModeSettleMs during which messages are still delivered.
constexpr int kBlockAttempts = 20;
constexpr int kModeSettleMs = 200;
constexpr int kSaveQuestion = 63;  // "Сохранить параметры во флешь?"

// Returns 0 when there is no link, so callers can compare the state without a null check of their
// own. regKey and usilKey act only at exactly 2, so they do nothing while a device connection
// (state 3) is open.
int connectState() {
    return dev_link != nullptr ? dev_link->t_connect : 0;
}

std::string xxxPath() {
    return exesubdir("configs") + "/xxx.txt";
}

// Uses the error_code overload, so an unreadable path counts as absent instead of throwing. Only
// the file's existence matters here, not its content.
bool xxxExists() {
    std::error_code ec;
    return fs::exists(xxxPath(), ec);
}

// The relays answer only on a bench set up for them: the feature file names them on a line of
// its own.
bool releAllowed() {
    // A missing or unopenable file refuses the relays.
    std::ifstream in(xxxPath());
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // A trailing carriage return is dropped so files with CRLF line endings still match. The
        // rest of the line must equal the text exactly, with no surrounding spaces.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "fl_rele") return true;
    }
    return false;
}

bool lmaVisible() {
    return platform::shown(fmprolaz);
}

// The chosen factory window waits for TWaitcon, which stops the monitors before it shows it.
void armLauncher(TForm7& form, QDialog* window) {
    form.launch(window);
}

}  // namespace

// ---- factory launchers ----

void TForm7::mmManufac() {
    // manufacture_mode 0 disables every launcher. Mode 1 picks the first window and any other
    // value picks the channel variant. mm2wman and mmMakeSource exist only in mode 1, and mman64
    // is also refused while fl_FotView is set.
    if (manufacture_mode == 0) return;
    armLauncher(
        *this, manufacture_mode == 1 ? static_cast<QDialog*>(fmManufacture) : static_cast<QDialog*>(fmManCh));
}

void TForm7::mm3dMan() {
    if (manufacture_mode == 0) return;
    armLauncher(*this,
                manufacture_mode == 1 ? static_cast<QDialog*>(fmMan3d) : static_cast<QDialog*>(fmMan3dch));
}

void TForm7::mm2wman() {
    if (manufacture_mode != 1) return;
    armLauncher(*this, fmMan2w);
}

void TForm7::mm83fch() {
    if (manufacture_mode == 0) return;
    armLauncher(
        *this, manufacture_mode == 1 ? static_cast<QDialog*>(fmMan83fch) : static_cast<QDialog*>(fmManPYXch));
}

void TForm7::mman64() {
    if (manufacture_mode == 0 || fl_FotView) return;
    armLauncher(*this,
                manufacture_mode == 1 ? static_cast<QDialog*>(fman64) : static_cast<QDialog*>(fmMan3dch));
}

void TForm7::mmMakeSource() {
    if (manufacture_mode != 1) return;
    armLauncher(*this, SourceGen);
}

// ---- register writes ----

void TForm7::regKey(int k) {
    // Writes k to reg_w and reports the outcome in the status line, lime for success and red for
    // failure.
    if (connectState() != 2) return;
    if (writeRegister(regmap::reg_w, static_cast<std::uint16_t>(k), {.attempts = kWriteAttempts}))
        ShowStatus(platform::Format("REG=%d", k), 0, clLime);
    else
        ShowStatus("Write Error", 0, clRed);
}

void TForm7::usilKey(int k) {
    if (connectState() != 2) return;
    if (writeRegister(regmap::usil, static_cast<std::uint16_t>(k), {.attempts = kWriteAttempts}))
        ShowStatus(platform::Format("USIL=%d", k), 0, clLime);
    else
        ShowStatus("Write Error", 0, clRed);
}

// The reset is not waited for: the sensor restarts and may never answer it. Its request is
// collected once the link is done with it, so it does not stay queued.
void TForm7::mmreset() {
    // queueRestart returns the request's id, and a non-positive id means nothing was queued, so
    // nothing is tracked.
    if (connectState() < 2 || dev_link == nullptr) return;
    const std::int64_t id = queueRestart(kResetAttempts);
    if (id <= 0) return;
    // A previous restart that was never collected is removed from the link first, so only one
    // request id is ever tracked.
    if (id_reset > 0) dev_link->DelItem(id_reset);
    id_reset = id;
    // The timer is created on the first reset and reused afterwards. Each later reset simply
    // restarts it.
    if (treset == nullptr) {
        treset = new QTimer(this);
        treset->setInterval(kResetCollectMs);
        QObject::connect(treset, &QTimer::timeout, this, [this] {
            // If the link has gone or the id was cleared, polling ends.
            if (dev_link == nullptr || id_reset <= 0) {
                id_reset = -1;
                treset->stop();
                return;
            }
            std::unique_ptr<trez> rez;
            // A return of 0 means the result is not there yet, so the timer keeps firing. Any
            // other return ends the wait, and the item is deleted from the link.
            if (dev_link->getrez(id_reset, rez) == 0) return;
            dev_link->DelItem(id_reset);
            id_reset = -1;
            treset->stop();
        });
    }
    treset->start();
}

void TForm7::releKey(int relay) {
    if (!releAllowed()) return;
    // Relay 0 uses rele0 and every other value uses rele1. The status line numbers relays from 1.
    const int reg = relay == 0 ? regmap::rele0 : regmap::rele1;
    bool ok = false;
    std::uint16_t state = 0;
    // rele_mode is set to 0 before the relay is touched. The current state is then read and its
    // opposite written: a read of 0 writes 1, and any nonzero value, for example 5, writes 0.
    if (connectState() >= 2 && writeRegister(regmap::rele_mode, 0, {.attempts = kWriteAttempts})) {
        std::uint16_t v = 0;
        if (readRegister(reg, v, {.attempts = kWriteAttempts})) {
            state = v == 0 ? 1 : 0;
            ok = writeRegister(reg, state, {.attempts = kWriteAttempts});
        }
    }
    // Any failure, including having no connection, shows the same message. A bench without fl_rele
    // in the feature file gets no message at all.
    if (ok)
        ShowStatus(platform::Format("RELE%d = <%d>", relay + 1, state), 0, clLime);
    else
        ShowStatus("Communication ERROR", 0, clRed);
}

void TForm7::sbSBPClick() {
    // Without a connection, a search connection is tried first, at nd0 or at 255 when nd0 is 0.
    // The question is asked whether or not that search succeeds.
    if (connectState() < 2 && dev_link != nullptr) {
        const int nd = dev_link->nd0 != 0 ? dev_link->nd0 : 255;
        dev_link->sconnect(fl_anycom ? 0 : ncom_sel, nd, tcol::SearchMode::Search, 1, 1115);
    }
    if (!platform::askYesNo(msg(kSaveQuestion))) return;
    // The save routine gives up silently without a sensor; this button promises the message.
    if (connectState() < 2) {
        ShowStatus(msg(msgno::kNotConnected), 0, clRed);
        return;
    }
    // sbp's result is ignored because it reports success or refusal in the status line itself.
    sbp();
}

// ---- the one-value editor ----

namespace {
// Returns true only when the editor exists and its modal run returns 1. Every caller sets
// WriteParamType just before calling this.
bool editorOk() {
    return fmSetParam.get() != nullptr && fmSetParam->ShowModal() == 1;
}

// After the editor corrected the snapshot on view, it is read back from its file and drawn again
// (with the scale and info lines where the correction changes them); a live view is left alone.
void redrawCorrected(TForm7& form, bool texts) {
    // The file reloaded is the one at form.index, the snapshot on show.
    if (form.fl_MonitorOn || fotwiev.built() == nullptr) return;
    fot_file->LoadFromFile(form.index);
    fotwiev->LoadData(fot_file);
    form.Draw();
    if (!texts) return;
    form.ShowScaleStatus();
    form.ShowFotInfo();
}
}  // namespace

// Also needs a nonzero zl0. Types 7, 8 and 9 commit the block to flash through sbp once the editor
// accepts. Types 10 to 14 below only edit and never save.
void TForm7::mml0reg() {
    if (fl_FotView || fot_file == nullptr || fot_file->zl0 == 0) return;
    WriteParamType = 7;
    if (editorOk()) sbp();
}

void TForm7::mmF0reg() {
    if (fl_FotView) return;
    WriteParamType = 8;
    if (editorOk()) sbp();
}

void TForm7::mmsinreg() {
    if (fl_FotView) return;
    WriteParamType = 9;
    if (editorOk()) sbp();
}

// Refused while the monitor runs. The caption is refreshed whether the editor was accepted or
// cancelled.
void TForm7::VNum() {
    if (fl_MonitorOn) return;
    WriteParamType = 10;
    editorOk();
    ShowFotCaption();
}

void TForm7::SetKmass1() {
    if (fot_file == nullptr || fot_file->reg != kKindExtended) return;
    WriteParamType = 11;
    editorOk();
    redrawCorrected(*this, false);
}

void TForm7::AKor() {
    if (lmaVisible()) return;
    // Uses the same unsaved-live-frame test as delfot: an enabled save button outside view mode
    // refuses the key. AKor is also refused while the minimum-amplitude-line editor is shown.
    if (BTSave->isEnabled() && !fl_viewmode) return;
    if (fot_file == nullptr || fot_file->reg != kKindExtended) return;
    WriteParamType = 12;
    editorOk();
    redrawCorrected(*this, true);
}

void TForm7::kU() {
    if (BTSave->isEnabled() && !fl_viewmode) return;
    if (fot_file == nullptr || fot_file->reg != kKindExtended) return;
    WriteParamType = 13;
    editorOk();
    redrawCorrected(*this, true);
}

void TForm7::NMax1() {
    if (fot_file == nullptr || fot_file->reg != kKindExtended) return;
    WriteParamType = 14;
    editorOk();
    // Only the info lines change, and only when no live frame is being drawn.
    if (!fl_MonitorOn) ShowFotInfo();
}

// ---- view keys ----

void TForm7::fdata() {
    if (fotwiev.built() == nullptr) return;
    // The flag toggles even while the monitor runs. The snapshot is reread and repainted only when
    // the monitor is stopped.
    fotwiev->fl_mulsp = !fotwiev->fl_mulsp;
    if (fl_MonitorOn || fot_file == nullptr) return;
    fot_file->LoadFromFile(index);
    fotwiev->LoadData(fot_file);
    fotwiev->CalcWin();
    fotwiev->Paint();
}

void TForm7::Reduce() {
    // A kred of 0 is rejected here because the scale below divides by it.
    if (fotwiev.built() == nullptr || fot_file == nullptr || fot_file->kred == 0) return;
    // Scale = ANorm / kred * kredmul, rounded. For example, ANorm 1000, kred 4 and kredmul 2 give
    // 500.
    const double amp = static_cast<double>(fot_file->ANorm) / fot_file->kred * fot_file->kredmul;
    fotwiev->SetKMass(static_cast<std::uint16_t>(platform::Round(amp)));
    if (fl_MonitorOn) return;
    fot_file->LoadFromFile(index);
    fotwiev->LoadData(fot_file);
    Draw();
}

void TForm7::ANormKey() {
    // Available only in manufacture mode 1. Clicking the box runs its own handler rather than just
    // setting the state.
    if (manufacture_mode != 1) return;
    cbAmpNorm->click();
}

void TForm7::N1() {
    if (FMVOptions != nullptr) FMVOptions->cbLevel->click();
}

void TForm7::mmdopinf() {
    if (FMVOptions == nullptr) return;
    FMVOptions->cbDopPar->setChecked(!FMVOptions->cbDopPar->isChecked());
    ShowExtraParams();
}

void TForm7::rangeKey(int rb) {
    if (FMVOptions == nullptr || fotwiev.built() == nullptr) return;
    // rb counts from 1. Keys 1 to 4 select 72, 144, 216 and all, in the order of the help text's
    // ALT+F5 to F8.
    QRadioButton* const boxes[] = {FMVOptions->RB72, FMVOptions->RB144, FMVOptions->RB216, FMVOptions->RBAll};
    boxes[rb - 1]->setChecked(true);
    SetViewParam(*fotwiev);
}

void TForm7::prlzKey(int tag) {
    // A tag beyond the list is ignored. Choosing a line by hand while the monitor runs turns off
    // the automatic choice.
    if (FMVOptions == nullptr || tag >= FMVOptions->cbPrlzLn->count()) return;
    if (fl_MonitorOn) FMVOptions->cbAutoPrLn->setChecked(false);
    FMVOptions->cbPrlzLn->setCurrentIndex(tag);
    FMVOptions->PrlzSchInd = FMVOptions->cbPrlzLn->currentIndex();
    load(index);
}

void TForm7::cbAutoPrlzLn() {
    if (FMVOptions == nullptr) return;
    // Toggles the box, but while the monitor runs it is always left unchecked. Either way PrlzSch
    // is reset to 0 before reloading.
    FMVOptions->cbAutoPrLn->setChecked(!fl_MonitorOn && !FMVOptions->cbAutoPrLn->isChecked());
    if (fotwiev.built() != nullptr) fotwiev->PrlzSch = 0;
    load(index);
}

void TForm7::mmAmpLn() {
    // The feature file only has to exist; its content is not read here.
    if (!xxxExists() || FMVOptions == nullptr) return;
    FMVOptions->cbp2->setChecked(true);
    Reset();
}

void TForm7::NewAmpLn() {
    if (!xxxExists() || FMVOptions == nullptr || fotwiev.built() == nullptr || fot_file == nullptr) return;
    FMVOptions->cbp2->setChecked(true);
    // Only a warning, plus a beep if sound is on. The line request below goes ahead anyway.
    if (!fot_file->fl_anorm && !(fot_file->dalnost >= 2000)) {
        ShowStatus("Дальность < 2 метров!", 0, clRed);
        if (FMVOptions->cbsound->isChecked()) platform::beep();
    }
    if (fotwiev->fl_AutoPrlzSch) fotwiev->PrlzSch = 0;
    fotwiev->fl_getAmpLn = true;
    Reset();
}

// ---- snapshot files ----

void TForm7::delfot() {
    if (fl_MonitorOn || fot_file == nullptr) return;
    // Only the snapshot on show: after a search that found nothing, FIndex names the last file
    // the filter passed over, and an unsaved live frame has no file at all.
    const bool unsaved = BTSave->isEnabled() && !fl_viewmode;
    if (index < 0 || index != fot_file->FIndex || unsaved) return;
    // Snapshot files are written as ZAP<n>.FOT; files copied from Windows may be spelled otherwise.
    const fs::path name =
        platform::resolveCaseInsensitive(fot_file->path + "zap" + std::to_string(fot_file->FIndex) + ".fot");
    std::error_code ec;
    // A file already gone leaves the view where it is. After a removal, FotNext steps to a
    // neighbouring snapshot.
    if (!fs::exists(name, ec)) return;
    fs::remove(name, ec);
    FotNext();
}

// ---- Esc, help, sweep ----

void TForm7::ESC1() {
    // Esc closes the help first. Only a second Esc stops the monitor and closes the window.
    if (mhelp != nullptr && mhelp->isVisible()) {
        mhelp->hide();
        return;
    }
    if (fl_MonitorOn) StopMonitor();
    close();
}

const std::vector<std::pair<const char*, const char*>>& TForm7::helpLines() {
    // Built once on first use and shared by every call. Each pair is a description and then its
    // keys.
    static const std::vector<std::pair<const char*, const char*>> lines = {
        {"ModBus № датчика", "D"},
        {"Поиск", "Q"},
        {"Дополнительная информация к расширенному спектру", "I"},
        {"Чтение/Запись регистра", "R/W"},
        {"Перезагрузка датчика (1 в 25-й рег.)", "CTRL+R"},
        {"Переключение РЕЖИМОВ длительности пилы (1,2,3,4,5)", "CTRL+(F1/F2/F3/F4/F5)"},
        {"Переключение УСИЛЕНИЙ (0,1,2,3)", "ALT+(F1/F2/F3/F4)"},
        {"Максимальное отображаемое расстояние (коэффициентов) 72/144/216/все", "ALT+(F5/F6/F7/F8)"},
        {"Захват/Слежение", "V/SHIFT+V"},
        {"Снять/поставить окно", "F5/SHIFT+F5"},
        {"Вкл/Выкл триггер питания", "F6/SHIFT+F6"},
        {"F0", "F7"},
        {"DEV", "F8"},
        {"SIN", "S"},
        {"Сброс dl=0 и dlm=0 для дальности и непрерывного чтения регистра", "ПРОБЕЛ"},
        {"Без графики", "F1"},
        {"Cпектр 7 бит", "F2"},
        {"Cигнал", "F3"},
        {"Cпектр 15 бит", "F4"},
        {"Cлежение", "A"},
        {"Запись fot файла /... с комментарием", "Z/SHIFT+Z"},
        {"Линия подавления пролаза и амплитудные критерии", "P"},
        {"Толщина линии графика", "E"},
        {"Подавление пролаза", "O"},
        {"Учёт при просмотре затухания сигнала от дальности", "L"},
        {"Нормировка по AKor,ANorm,KUsil", "N"},
        {"NMax1", "SHIFT+N"},
        {"Масштабировать с учётом ослабления \"параметры просмотра фот.\"", "K"},
        {"Указать максимальную амплитуду в экране", "Ctrl+K"},
        {"Ввести AKor", "Ctrl+A"},
        {"Ввести KU", "Ctrl+U"},
        {"Ввести VNum (только при просмотре файлов с диска)", "Ctrl+N"},
        {"Огибающая спектра", "G"},
        {"Пощёлкать реле 1/2 требует xxx.txt c fl_rele", "Ctrl+F11/F12"},
        {"Масштабирование графика", "+/-,PgUp/PgDn"},
        {"Пролистывание fot файлов по каталогу", "</>"},
        {"Удаление текущей фотографии", "Ctrl+Del"},
        {"Проверка DIPх8 адреса: 10101010=170 / 01010101=85 (В ОКНЕ ПОИСКА)", "Shift+Ctrl+T"},
        {"Уровень выводить крупно", "Ctrl+H"},
    };
    return lines;
}

void TForm7::mmhelp() {
    // The memo is built once, on the first call, and starts hidden. Every later call just toggles
    // its visibility.
    if (mhelp == nullptr) {
        auto* memo = new QPlainTextEdit(this);
        memo->setObjectName(QStringLiteral("mhelp"));
        memo->setReadOnly(true);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: black; color: lime; }"));
        QFont f(QStringLiteral("Monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setBold(true);
        memo->setFont(f);
        // Each description is padded with full stops so that the keys stand in one column.
        constexpr int kWidth = 96;
        QStringList text;
        for (const auto& [what, keys] : helpLines()) {
            const QString d = QString::fromUtf8(what), k = QString::fromUtf8(keys);
            // Dots fill the line up to kWidth, with at least three. A 50-character description
            // with a 6-character key gets 40 dots, while 90 and 3 already leave exactly 3. Lengths
            // are counted in UTF-16 units.
            const auto dots = std::max<qsizetype>(3, kWidth - d.size() - k.size());
            text << d + QString(dots, QLatin1Char('.')) + k;
        }
        memo->setPlainText(text.join(QLatin1Char('\n')));
        memo->hide();
        mhelp = memo;
    }
    if (mhelp->isVisible()) {
        mhelp->hide();
        return;
    }
    const QSize area = viewimage != nullptr ? viewimage->size() : size();
    // Placed just below GB1, with the size of the image area, or of the window when there is no
    // image.
    mhelp->setGeometry(0, GB1->height(), area.width(), area.height());
    mhelp->show();
    mhelp->raise();
}

void TForm7::mmRUauto() {
    // A sweep already running is left alone. Otherwise the monitor is started if it is off, ru_reg
    // is set to 1, ru_usil to 0 and fl_rubusy is cleared before the 2-second timer starts.
    if (tru->isActive()) return;
    if (!fl_MonitorOn) BTStart->click();
    ru_reg = 1;
    ru_usil = 0;
    fl_rubusy = false;
    tru->setInterval(2000);
    tru->start();
}

// ---- steps and the minimum-amplitude-line editor ----

void TForm7::stepKey(void (TForm7::*step)()) {
    if (lmaVisible()) return;
    // The caret moves even when the step is then dropped.
    moveCaret(1);
    // fl_mu counts busy nestings. Beyond 5 the step is skipped, so held-down keys cannot stack
    // calls indefinitely. The count is raised around the step and restored after it.
    if (fl_mu > 5) return;
    ++fl_mu;
    (this->*step)();
    --fl_mu;
}

void TForm7::Wprolaz1() {
    // Needs a parameter table whose first entry is nonzero. fl_waitprlz refuses re-entry, and the
    // guard below clears it on every return, including the early ones after failed register
    // access.
    if (fl_waitprlz || fot_file == nullptr || fot_file->per.empty() || fot_file->per[0] == 0) return;
    fl_waitprlz = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{fl_waitprlz};
    // Normalisation is switched off by a click so that its handler runs.
    if (cbAmpNorm->isChecked()) cbAmpNorm->click();
    if (fotwiev.built() != nullptr && (!fotwiev->ShowProlazDec || fotwiev->prlzNum > 0) &&
        FMVOptions != nullptr) {
        FMVOptions->cbShowProlaz->setChecked(true);
        FMVOptions->cbp->setChecked(true);
    }
    // Registers are read only from a live sensor. For multi-beam types, a view mode other than 2
    // is switched to 2 and then reg_w is set to 1. Any failed access abandons the call without
    // opening the editor.
    if (fl_MonitorOn && dev_link != nullptr) {
        const int tip = dev_link->dTip & 0xFF;
        if (devmodel::isMultiBeam(tip)) {
            std::uint16_t mode = 0;
            if (!readRegister(regmap::d3_modeview, mode, {.attempts = kBlockAttempts})) return;
            if (mode != 2) {
                if (!writeRegister(regmap::d3_modeview, 2, {.attempts = kBlockAttempts})) return;
                platform::pauseWithMessages(kModeSettleMs);
                if (!writeRegister(regmap::reg_w, 1, {.attempts = kBlockAttempts})) return;
                platform::pauseWithMessages(kModeSettleMs);
            }
        }
        // par_kol registers are read starting at znum.
        const int count = regmap::par_kol;
        std::vector<std::uint16_t> block(static_cast<std::size_t>(std::max(count, 0)));
        const bool ok =
            count > 0 && readRegisters(regmap::znum, block.data(), count, {.attempts = kBlockAttempts});
        // perNum records the count even when the read failed.
        fot_file->perNum = static_cast<std::uint16_t>(count);
        // The block replaces per only after a successful read into an extended snapshot, and per
        // is grown first if it is shorter.
        if (ok && fot_file->reg == kKindExtended) {
            if (fot_file->per.size() < block.size()) fot_file->per.resize(block.size());
            std::copy(block.begin(), block.end(), fot_file->per.begin());
        }
        // onekoef is taken from per at its register offset from znum, only when that offset lies
        // inside per. After a failed read this is the previous content of per.
        const int at = regmap::onekoef - regmap::znum;
        if (at >= 0 && static_cast<std::size_t>(at) < fot_file->per.size())
            fot_file->onekoef = fot_file->per[at];
    }
    // The minimum-amplitude-line editor opens whenever this line is reached, including with the
    // monitor stopped, when no registers were read.
    if (fmprolaz.get() != nullptr) fmprolaz->Show();
}
