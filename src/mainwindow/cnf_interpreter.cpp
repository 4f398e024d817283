// The CNF script interpreter: runs a script's lines against the sensors on the program's link
// and reports every step in the operation log.
#include "mainwindow/cnf_interpreter.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <memory>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/cmdline.h"
#include "mainwindow/cnf_script.h"
#include "mainwindow/main_form.h"
#include "monitor/feature_flags.h"
#include "monitor/form5.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/textfile.h"
#include "platform/timescale.h"
#include "service/fm_diag.h"

namespace {

// Set by a close of the program while a script runs; a new run starts without it.
bool closeRequested = false;
int lastExitStatus = cnfexit::kAllDone;

// While another operation runs, the script waits in steps of this length.
constexpr int kBusyWaitMs = 100;
constexpr int kAttempts = 10;           // one-register reads and writes of a script line
constexpr int kScriptReadPriority = 1;  // a script's R line waits for the running turn
constexpr int kBlockAttempts = 20;      // WriteRegs / ReadRegs of a script line
constexpr int kSpeedDelayAttempts = 5;
constexpr std::uint16_t kSpeedDelay = 3000;  // the sensor's pause before it changes speed, ms
constexpr int kSlowestFastBaud = 9600;
// The sensor writes the parameter block to flash within this time.
constexpr int kSavePauseMs = 1000;
// From this firmware on the sensor reports the save in its result register.
constexpr int kSaveConfirmedAfter = 200;
constexpr int kConnectCaller = 4, kConnectAgainCaller = 5;
using sensorcmd::kMaxAddress;
// The sensor's frame log: command, readiness polls, chunk size.
constexpr int kFrameLogFromVersion = 320;
constexpr int kFrameLogPolls = 21;
constexpr int kFrameLogPollMs = 50;
constexpr int kFrameLogChunk = 125;

std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

void logLine(const std::string& line) {
    if (oplog) oplog->Add(line);
}

bool connected() {
    return dev_link && dev_link->t_connect >= 2;
}

// One run of a script.
class CnfRun {
public:
    explicit CnfRun(TKavCfgMainForm& form) : form_(form) {}
    void runLines(const std::vector<std::string>& lines);
    int errors = 0;
    bool speedChanged = false;
    bool stopped = false;  // the program was closed during the run

private:
    int interpret(const std::string& text);
    int connect(const std::string& text);
    int delay(const std::string& text);
    int hispd();
    int readOne(const std::string& text);
    int writeOne(const std::string& text);
    int writeMany(const std::string& text);
    int dispatch(const std::string& text);
    int saveBlock();
    int getlog();
    int recordSpectra(const std::string& text);
    int waitWrite(int reg, std::uint16_t value);

    TKavCfgMainForm& form_;
    bool skip_ = false;
};

void CnfRun::runLines(const std::vector<std::string>& lines) {
    const int count = static_cast<int>(lines.size());
    for (int j = 1; j <= count; ++j) {
        // A close during a line (a pause, a wait) ends the script: nothing more goes to a sensor.
        if (closeRequested || platform::quitRequested()) {
            stopped = true;
            return;
        }
        const std::string& raw = lines[static_cast<std::size_t>(j - 1)];
        const auto percent = platform::Trunc(j * 100.0 / count + 0.5);
        form_.StatusBar1->showMessage(
            QString::fromStdString(platform::Format("Выполнение CNF %3d%s > %s", percent, "%", raw)));
        if (!skip_) logLine("===" + msg(20) + raw + " ===");
        const std::string text = cnf::commandText(raw);
        if (text.empty()) continue;
        const int outcome = interpret(text);
        if (outcome == cnf::kOk) continue;
        if (cnf::outcomeShowsBox(outcome)) platform::showMessage(msg(30), {}, platform::DialogKind::Warning);
        for (const auto& line : cnf::outcomeLines(outcome, text)) logLine(line);
        ++errors;
        skip_ = true;
    }
    // A pause that the close cut short did not run its length.
    stopped = closeRequested || platform::quitRequested();
}

int CnfRun::interpret(const std::string& text) {
    const cnf::LineKind kind = cnf::classify(text);
    if (kind == cnf::LineKind::Unknown) return cnf::kSyntax;
    if (kind == cnf::LineKind::Connect) return connect(text);
    if (skip_) return cnf::kOk;
    if (cnf::needsConnection(kind) && !connected()) return cnf::missingConnectionOutcome(kind);
    switch (kind) {
        case cnf::LineKind::Delay:
            return delay(text);
        case cnf::LineKind::Hispd:
            return hispd();
        case cnf::LineKind::Reset:
            return cmdreset() == 0 ? cnf::kOk : cnf::kLinkError;
        case cnf::LineKind::Read:
            return readOne(text);
        case cnf::LineKind::WriteOne:
            return writeOne(text);
        case cnf::LineKind::WriteMany:
            return writeMany(text);
        case cnf::LineKind::Firmware:
            return dispatch(text);
        case cnf::LineKind::SaveBlock:
            return saveBlock();
        case cnf::LineKind::BindBlock:
            return dispatch("-" + text);
        case cnf::LineKind::BootProgram:
        case cnf::LineKind::Info:
            // A boot program not set or information not read is a failed line.
            return dispatch("-" + text) != 0 ? cnf::kSyntax : cnf::kOk;
        case cnf::LineKind::RecordSpectra:
            return recordSpectra(text);
        case cnf::LineKind::GetLog:
            return getlog();
        case cnf::LineKind::BadFGI:
            return cnf::kSyntax;
        default:
            return cnf::kOk;  // other "h" and "s" texts do nothing
    }
}

int CnfRun::connect(const std::string& text) {
    if (text == "d") return cnf::kSyntax;
    if (skip_) logLine("===" + msg(20) + text + " ===");
    // Without a valid address the line fails, so the lines after it are skipped instead of
    // going to whichever sensor was connected before.
    std::int32_t nd = 0;
    if (!cnf::parseNumber(std::string_view(text).substr(1), nd) || nd < 1 || nd > kMaxAddress)
        return cnf::kNoSensor;
    if (!dev_link) return cnf::kNoSensor;
    dev_link->sconnect(dev_link->ncom0, nd, tcol::SearchMode::Search, 1, kConnectCaller);
    if (dev_link->t_connect < 2)
        dev_link->sconnect(dev_link->ncom0, nd, tcol::SearchMode::Search, 1, kConnectAgainCaller);
    if (dev_link->t_connect < 2) {
        // A port that did not open says which device and why, as the window's connect does.
        if (dev_link->t_connect == 0 && !dev_link->openErrorText.empty())
            logLine(msg(msgno::kLinkError) + ": " + dev_link->openErrorText);
        return cnf::kNoSensor;
    }
    skip_ = false;
    return cnf::kOk;
}

int CnfRun::delay(const std::string& text) {
    const std::string rest = text.substr(5);
    std::int32_t ms = 1;
    if (!rest.empty() && !cnf::parseNumber(rest, ms)) return cnf::kSyntax;
    if (ms < 1) return cnf::kSyntax;
    logLine("Delay" + rest);
    // The window stays alive through a long pause; the program's end cuts it short, and the
    // script stops before its next line.
    platform::pauseUnlessQuit(platform::scaledMs(ms));
    return cnf::kOk;
}

int CnfRun::hispd() {
    // Only the 64-beam model changes its line speed.
    if ((dev_link->dTip & 0xFF) != devmodel::k64Beam || hispd_baud <= kSlowestFastBaud) return cnf::kOk;
    // A register map without the speed registers has nothing to write them to.
    if (regmap::spd == 0 || regmap::spd_delay == 0) return cnf::kOk;
    const std::uint16_t speed = platform::Word(hispd_baud / 100);
    if (!writeRegister(regmap::spd_delay, kSpeedDelay, {.attempts = kSpeedDelayAttempts}) ||
        !writeRegister(regmap::spd, speed, {.attempts = kBlockAttempts}))
        return cnf::kLinkError;
    dev_link->SetSpeed(hispd_baud);
    speedChanged = true;
    return cnf::kOk;
}

int CnfRun::readOne(const std::string& text) {
    std::int32_t reg = 0;
    if (!cnf::parseNumber(std::string_view(text).substr(1), reg) || reg <= 0 || reg > cnf::kLastRegister)
        return cnf::kSyntax;
    std::uint16_t value = 0;
    if (!readRegister(reg, value, {.attempts = kAttempts, .priority = kScriptReadPriority}))
        return cnf::kLinkError;
    logLine("R" + std::to_string(reg) + "=" + std::to_string(value));
    return cnf::kOk;
}

int CnfRun::waitWrite(int reg, std::uint16_t value) {
    return writeRegister(reg, value, {.attempts = kAttempts}) ? 0 : 1;
}

int CnfRun::writeOne(const std::string& text) {
    std::int32_t reg = 0, value = 0;
    if (cnf::parseWriteOne(text, reg, value) != cnf::kOk) return cnf::kSyntax;
    if (!dev_link || waitWrite(platform::Word(reg), platform::Word(value)) != 0) return cnf::kLinkError;
    logLine("W" + std::to_string(reg) + "," + std::to_string(value));
    return cnf::kOk;
}

int CnfRun::writeMany(const std::string& text) {
    std::vector<std::int32_t> numbers;
    if (!cnf::findNumbers(text, numbers)) return cnf::kSyntax;
    if (numbers.size() < 2) return cnf::kOk;
    if (!cnf::writeManyFits(numbers)) return cnf::kSyntax;
    std::vector<std::uint16_t> values;
    for (std::size_t i = 1; i < numbers.size(); ++i) values.push_back(platform::Word(numbers[i]));
    return writeRegisters(platform::Word(numbers[0]), values.data(), platform::Word(values.size()),
                          {.attempts = kBlockAttempts})
               ? cnf::kOk
               : cnf::kLinkError;
}

int CnfRun::dispatch(const std::string& text) {
    const std::string address = connected() ? std::to_string(dev_link->nd0) : std::string();
    return docmdline(cnf::splitcmdln(text, cmdln_args[0], address));
}

int CnfRun::saveBlock() {
    logLine(msg(msgno::kSavingBlock));
    // Firmware up to kSaveConfirmedAfter does not report the save.
    const CommandResult saved = sensorCommand(
        sensorcmd::kSaveToFlash, 1, [] { platform::preciseWaitMs(platform::scaledMs(kSavePauseMs)); },
        {.argumentAttempts = kAttempts,
         .codeAttempts = kAttempts,
         .readAttempts = kBlockAttempts,
         .alternateRegisters = true,
         .polls = dev_link->VerBP <= kSaveConfirmedAfter ? 0 : 1});
    if (saved.failed == CommandResult::Failed::Argument || saved.failed == CommandResult::Failed::Code)
        return cnf::kLinkError;
    if (dev_link->VerBP <= kSaveConfirmedAfter) return cnf::kOk;
    if (!saved.done()) return cnf::kNotSaved;
    logLine("SaveBP : OK");
    return cnf::kOk;
}

int CnfRun::recordSpectra(const std::string& text) {
    std::int32_t count = 1;
    if (!cnf::parseNumber(std::string_view(text).substr(std::string_view("fnspe=").size()), count)) count = 1;
    if (!Form5.get() || !form_.RxKolFot) return cnf::kUnavailable;
    form_.RxKolFot->setValue(count);  // held to the field's 1..10000
    platform::processMessages();
    fl_fotpar = true;
    fl_fotstop = false;
    Form5->ShowModal();
    // The recorder runs unseen and ends at a shot that failed rather than retrying it for ever:
    // a series cut short is the line's failure.
    return Form5->recorded < form_.RxKolFot->value() ? cnf::kLinkError : cnf::kOk;
}

int CnfRun::getlog() {
    std::vector<std::uint16_t> block(cnf::kFrameLogWords);
    const int read = readframlog(block);
    if (read == -1) return cnf::kOk;  // firmware without a frame log
    if (read != 0) {
        logLine("getlog: frame log not read (" + std::to_string(read) + ")");
        return cnf::kLinkError;
    }
    int outcome = cnf::kOk;
    std::uint16_t word = 0;
    if (!readRegister(regmap::znum, word, {.attempts = kBlockAttempts})) outcome = cnf::kLinkError;
    if (!readRegister(regmap::tip, word, {.attempts = kBlockAttempts})) outcome = cnf::kLinkError;
    const auto file = cnf::frameLogFile(form_.DirEd->text().toStdString());
    logLine("FRAMLog > " + file.string());
    std::string error;
    if (!platform::writeTextLines(file, cnf::frameLogLines(block), &error)) {
        logLine("FRAMLog: " + error);
        return cnf::kLinkError;
    }
    return outcome;
}

}  // namespace

int readframlog(std::vector<std::uint16_t>& block) {
    if (!dev_link || dev_link->VerBP < kFrameLogFromVersion) return -1;
    block.assign(std::max<std::size_t>(block.size(), cnf::kFrameLogWords), 0);
    const CommandResult frames =
        sensorCommand(sensorcmd::kFrameLog, std::nullopt, pauseFor(kFrameLogPollMs),
                      {.codeAttempts = kBlockAttempts,
                       .readAttempts = kBlockAttempts,
                       .alternateRegisters = true,
                       .polls = kFrameLogPolls,
                       .finished = [](std::uint16_t v) { return v == sensorcmd::kDone; },
                       .readFirst = true});
    if (frames.failed == CommandResult::Failed::Code) return -2;
    if (frames.failed == CommandResult::Failed::Result) return -3;
    const bool ready = frames.done();
    // A log the sensor never reported ready, or whose first chunk did not come, is not written as
    // if it had been read.
    if (!ready) return -4;
    for (int offset = 0; offset < cnf::kFrameLogWords; offset += kFrameLogChunk) {
        if (!readRegisters(platform::Word(regmap::buf_param + offset), &block[offset], kFrameLogChunk,
                           {.attempts = kBlockAttempts}))
            return offset == 0 ? -5 : -6;
    }
    return 0;
}

int lastScriptExitStatus() {
    return lastExitStatus;
}

void stopScriptForClose() {
    closeRequested = true;
}

void TKavCfgMainForm::DoCnf(const std::string& cmdln) {
    closeRequested = false;
    // The script waits for the running operation to end, however long it takes; a close meanwhile
    // ends the wait, and the script does not run.
    platform::waitWithMessages([this] { return TestFL() == 0 || closeRequested; }, kBusyWaitMs,
                               platform::kNoDeadline);
    if (closeRequested || platform::quitRequested()) {
        logLine(msg(34));
        lastExitStatus = cnfexit::kSomeFailed;
        return;
    }
    fl_cnf = 1;
    if (dev_link && dev_link->t_connect > 2) dev_link->discon(dev_link->nd0);
    file1->setEnabled(false);
    platform::processMessages();
    firmwareOps().disactiv();
    if (fl_diag && FmDiag.built()) FmDiag->StopDiag();
    if (FmDiag.built()) FmDiag->Close();
    logLine(nowText());
    logLine(msg(19) + cmdln);
    cmdln_state = 2;
    BTSled->setEnabled(false);
    setFotPageButtonsEnabled(this, false);
    bitbtn1->setEnabled(false);
    Button4->setEnabled(false);
    cnf_folder = std::filesystem::path(cmdln).parent_path().string();

    std::vector<std::string> lines;
    CnfRun run(*this);
    const bool loaded = platform::readTextLines(cmdln, lines) && !lines.empty();
    if (!loaded) {
        logLine("======" + cmdln + " OPEN ERROR!");
        showlinkstate();
    } else {
        run.runLines(lines);
        if (run.speedChanged && dev_link) dev_link->SetSpeed(com_par.fl_spd * 1200);
    }
    StatusBar1->clearMessage();
    file1->setEnabled(true);
    if (loaded) {
        logLine(std::string(17, '=') + nowText() + std::string(20, '='));
        platform::processMessages();
        if (run.stopped) {
            logLine(msg(34));
        } else {
            logLine(run.errors == 0 ? msg(32, 0) + cmdln + msg(32, 1)
                                    : msg(33) + cmdln + ": " + std::to_string(run.errors));
        }
        logLine(std::string(51, '='));
    }
    lastExitStatus = !loaded                         ? cnfexit::kNotRead
                     : run.stopped || run.errors > 0 ? cnfexit::kSomeFailed
                                                     : cnfexit::kAllDone;
    if (oplog) oplog->save();
    platform::processMessages();
    fl_cnf = 0;
    restoreButtonsAfterScript();
    firmwareOps().activ();
}

void TKavCfgMainForm::restoreButtonsAfterScript() {
    const bool deviceConnection = dev_link && dev_link->t_connect >= 3;
    if (deviceConnection) unableButtons();
    const bool fsk = dev_link && dev_link->fl_fsk > 0;
    const bool hartFound = fsk && dev_link->t_connect >= 2 && dev_link->fl_nohartfsk == 0;
    bitbtn1->setEnabled(!hartFound);
    Button4->setEnabled(!fsk);
    if (!deviceConnection) return;
    // The recording buttons come back with the connection; tracking stays off after a script.
    enablefotbuttons();
    BTSled->setEnabled(false);
}

void TKavCfgMainForm::N5Click() {
    if (TestFL() != 0) return;
    if (const TForm7* monitor = Form7.built(); monitor && (monitor->fl_MonitorOn || monitor->fl_RegMonitor)) {
        platform::showMessage(msg(38));
        return;
    }
    if (fl_viewmode || !isEnabled() || !pc1->isEnabled()) return;
    // A calibration step or a test current holds the output and values not to be saved; a
    // script's save would put them into the sensor's flash.
    if (curcal_state > 0 || fl_curtest) return;
    if (pc1->currentWidget() != config && pc1Changing()) setPage(config);
    {
        // Chosen by the program, not the operator: the sub-page's change handlers do not run.
        const QSignalBlocker quiet(tcconf);
        tcconf->setCurrentIndex(0);
    }
    shownConfigSheet_ = 0;
    std::error_code ec;
    const std::string file =
        platform::chooseOpenFile({std::filesystem::current_path(ec).string(), "cnf|*.cnf", std::string()});
    if (file.empty()) return;
    DoCnf(file);
    // The page is read again quietly: the run's summary stays the last thing the log shows.
    if (oplog) oplog->fl_mute = true;
    ReadConfig(static_cast<std::uint8_t>(openConfigPage()));
    if (oplog) oplog->fl_mute = false;
    fl_readconf = 0;
}

void TKavCfgMainForm::setupCommandLineAndScripts() {
    N5 = file1->addAction(QString::fromUtf8("Выполнить CNF файл"));
    N5->setObjectName(QStringLiteral("N5"));
    connect(N5, &QAction::triggered, this, [this] { N5Click(); });
    connect(btcnf, &QPushButton::clicked, this, [this] { N5Click(); });
    btcnf->setToolTip(QString::fromUtf8("Выполнить настроечный скрипт (*.CNF)"));
    if (instance_slot == 0) startHandoverServer();
}
