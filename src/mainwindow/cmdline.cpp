// The command line: the dispatcher and its operations, the runner timer, and the hand-over of a
// command line between copies of the program.
#include "mainwindow/cmdline.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "link/msgtab.h"
#include "link/sensorcmd.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/cnf_interpreter.h"
#include "mainwindow/main_form.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/instance_handover.h"
#include "platform/paths.h"
#include "service/fm_diag.h"
#include "service/prog.h"

std::string cnf_folder;

namespace fs = std::filesystem;

namespace {

// Viewer copies take the slots "kavcfg1".."kavcfg9"; the last one means too many copies run.
constexpr int kFirstViewerSlot = 1;
constexpr int kLastSlot = 9;
// Caller code of the dispatcher's connection, as the link's log knows it.
constexpr int kCmdlnConnectCaller = 666;
// The configuring copy acknowledges at once unless its window is busy in a long exchange that
// still delivers messages; a copy that has not answered by then is reported, not waited for.
constexpr auto kHandoverAckLimit = std::chrono::seconds(10);
using sensorcmd::kMaxAddress;

// The firmware window carries the operations.
class ProgOps : public FirmwareOps {
public:
    void disactiv() override {
        if (Prog) Prog->disactiv();
    }
    void activ() override {
        if (Prog) Prog->activ();
    }
    int writ(std::string& nam, int nprog, int fl_zap, int fl_spdw) override {
        return Prog ? Prog->writ(nam, nprog, fl_zap, fl_spdw) : kNoWindow;
    }
    int SLP(std::uint8_t nd, std::uint8_t sec, std::uint8_t lrcCheck) override {
        return Prog ? Prog->SLP(nd, sec, lrcCheck) : kNoWindow;
    }
    int SBP(std::uint16_t nd, std::uint16_t ns, std::uint16_t nbp, std::uint16_t bpTip) override {
        return Prog ? Prog->SBP(nd, ns, nbp, bpTip) : kNoWindow;
    }
    int MakeBP() override { return Prog ? Prog->MakeBP() : kNoWindow; }
    int infa(std::uint16_t nd) override { return Prog ? Prog->infa(nd) : kNoWindow; }
    int resetDev(std::uint8_t nd) override { return Prog ? Prog->resetDev(nd) : kNoWindow; }

private:
    static constexpr int kNoWindow = 1;
};

ProgOps progOps;
FirmwareOps* opsOverride = nullptr;
std::unique_ptr<platform::HandoverServer> handoverServer;

bool isFileForm(const std::string& arg, std::string_view extension) {
    if (platform::Length(arg) <= 3 || arg.size() < extension.size()) return false;
    return platform::SameText(std::string_view(arg).substr(arg.size() - extension.size()), extension);
}

char firstLower(const std::string& s) {
    return s.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
}

void logLine(const std::string& line) {
    if (oplog) oplog->Add(line);
}

std::string nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

void stopHandoverServer() {
    handoverServer.reset();
}

void releaseSlot() {
    releaseInstanceSlot();
}

void releaseSlotAndEnd(int exitStatus = 0) {
    releaseSlot();
    if (KavCfgMainForm) KavCfgMainForm->endProgram(exitStatus);
}

// A copy that opens a snapshot becomes a viewer: it gives up its slot (even the configuring one,
// so a later copy can configure) and takes the first free viewer slot.
bool takeViewerSlot() {
    releaseSlot();
    if (!hmutex) hmutex = std::make_unique<platform::NamedMutex>();
    for (int i = kFirstViewerSlot; i <= kLastSlot; ++i) {
        if (!hmutex->create("kavcfg" + std::to_string(i))) continue;
        instance_slot = i;
        if (i == kLastSlot) {
            releaseSlotAndEnd();
            return false;
        }
        return true;
    }
    // No name could be taken at all: go on as a viewer without a slot.
    instance_slot = -1;
    return true;
}

void showFirmwarePage() {
    if (KavCfgMainForm) {
        // The firmware page is the command's: the page worker then does not open the window again.
        KavCfgMainForm->MainMenu1Tag = 1;
        KavCfgMainForm->setPage(KavCfgMainForm->flash);
    }
    if (Prog) {
        Prog->Show();
        Prog->BringToFront();
    }
}

// Leaves the firmware page that a command opened.
void leaveFirmwarePage() {
    if (KavCfgMainForm) KavCfgMainForm->CloseFlesh();
    if (Prog) Prog->Close();
    if (KavCfgMainForm) KavCfgMainForm->setPage(KavCfgMainForm->config);
}

void handOver(CmdArgs args) {
    if (!args[2].empty() && args[2][0] != '-') {
        // The receiving copy has its own working folder: send the firmware file's full path.
        const std::string found = findArgFile(args[2] + ".bin");
        std::error_code ec;
        if (fs::exists(found, ec)) {
            args[2] = fs::absolute(found, ec).string();
            args[2].resize(args[2].size() - 4);
        } else {
            args[2] = fs::absolute(args[2], ec).string();
        }
    }
    std::vector<std::string> list;
    for (const auto& a : args) {
        if (a.empty()) break;
        list.push_back(a);
    }
    const auto result =
        platform::sendHandover(platform::handoverSocketPath(kProgramVersion), list, kHandoverAckLimit);
    if (result == platform::HandoverResult::Acknowledged && KavCfgMainForm)
        KavCfgMainForm->WMCmdlnAck(platform::kCmdlnTaken);
    if (!fl_cmdln_ack) {
        platform::showMessage(result == platform::HandoverResult::NoAcknowledge
                                  ? "Error handling command line: the configuring copy did not answer"
                                  : "Error handling command line, check kavcfg version");
    }
    releaseSlot();
    TKavCfgMainForm::endMessageLoop(fl_cmdln_ack ? 0 : 1);
}

// Steps after an operation: a firmware-mode connection is ended, then the run ends.
int finishRun(const CmdArgs& args, int result) {
    if (fl_copydata) {
        fl_cmdln = 0;
        return result;
    }
    if (!fl_cnf) {
        if (Prog && Prog->Showing() && cmdln_state != 2) leaveFirmwarePage();
        if (!args[1].empty() && !args[2].empty() && cmdln_state == 0) releaseSlotAndEnd();
    }
    // A firmware line of the script comes here too: the program ends once the script has run all
    // its lines, telling a shell or a scheduler how the run went.
    if (fl_cmdcnf && !fl_cnf) releaseSlotAndEnd(lastScriptExitStatus());
    fl_cmdln = 0;
    return result;
}

int afterOperation(const CmdArgs& args, int result) {
    if (dev_link && dev_link->t_connect == 3) dev_link->discon(dev_link->nd0);
    return finishRun(args, result);
}

// A mistyped argument must not pass for a command that did nothing.
void logUnknownArgument(const std::string& arg) {
    logLine("Command line: unknown argument \"" + arg + "\", nothing done");
}

std::string refusedAddressText(const std::string& given) {
    // The catalogue's text names address "0"; another refused address is named instead.
    std::string text = msg(4);
    const std::size_t quoted = text.rfind("\"0\"");
    if (quoted != std::string::npos) text.replace(quoted, 3, "\"" + given + "\"");
    return text;
}

// The operation named after the address.
int runOperation(const CmdArgs& args, int nd) {
    if (args[2].empty()) return 0;
    if (args[2][0] != '-') {
        const int result = cmdburn(args, fl_cnf ? 1 : 0);
        // Only 0 is done: a code whose low byte is 0 (1000 + 24 from a sensor's refusal) is not.
        cmdln_state = static_cast<std::uint8_t>(result == 0            ? 0
                                                : (result & 0xFF) != 0 ? result & 0xFF
                                                                       : 0xFF);
        return result;
    }
    if (platform::SameText(args[2], "-slp")) return cmdslp(args) != 0 ? -1 : 0;
    if (platform::SameText(args[2], "-sbp")) return args[3].empty() ? cmdmakebp() : cmdsbp(args);
    if (platform::SameText(args[2], "-inf")) return cmdinf(static_cast<std::uint16_t>(nd)) != 0 ? -1 : 0;
    logUnknownArgument(args[2]);
    return -2;
}

}  // namespace

void releaseInstanceSlot() {
    stopHandoverServer();
    if (hmutex) hmutex->release();
}

FirmwareOps& firmwareOps() {
    return opsOverride ? *opsOverride : progOps;
}

void setFirmwareOpsForTesting(FirmwareOps* ops) {
    opsOverride = ops;
}

std::string findArgFile(const std::string& name, const std::string& folder) {
    fs::path p(name);
    if (p.is_relative() && !folder.empty()) p = fs::path(folder) / p;
    return platform::resolveCaseInsensitive(p).string();
}

int docmdline(const CmdArgs& args) {
    fl_cmdln = 1;
    if (args[1].empty()) {
        if (fl_viewmode) {
            releaseSlot();
            platform::processMessages();
            if (KavCfgMainForm) KavCfgMainForm->endProgram();
        }
        return finishRun(args, 0);
    }
    if (isFileForm(args[1], ".fot")) {
        if (!takeViewerSlot()) return finishRun(args, 0);
        fl_viewmode = true;
        if (KavCfgMainForm) KavCfgMainForm->activateWindow();
        openfotarg(findArgFile(args[1]));
        return afterOperation(args, 0);
    }
    if (fl_viewmode) {
        handOver(args);
        return afterOperation(args, 0);
    }
    if (isFileForm(args[1], ".cnf")) {
        fl_cmdcnf = true;
        if (KavCfgMainForm) KavCfgMainForm->setEnabled(false);
        fl_cmdln = 0;
        if (KavCfgMainForm) KavCfgMainForm->DoCnf(findArgFile(args[1]));
        if (KavCfgMainForm) KavCfgMainForm->setEnabled(true);
        return afterOperation(args, 0);
    }
    std::int32_t nd = 0;
    if (!cnf::parseNumber(args[1], nd)) {
        logUnknownArgument(args[1]);
        return afterOperation(args, -1);
    }
    if (nd <= 0 || nd > kMaxAddress) {
        cmdln_state = 1;
        logLine(nd <= 0 ? msg(4) : refusedAddressText(args[1]));
        fl_cmdln = 0;
        return 1;
    }
    if (dev_link) dev_link->sconnect(0, nd, tcol::SearchMode::Search, 1, kCmdlnConnectCaller);
    if (!dev_link || dev_link->t_connect < 2) {
        cmdln_state = 1;
        logLine(msg(5));
        fl_cmdln = 0;
        return 1;
    }
    if (KavCfgMainForm) KavCfgMainForm->MaskEdit1->setText(QString::fromStdString(args[1]));
    return afterOperation(args, runOperation(args, nd));
}

int cmdburn(const CmdArgs& args, int shift) {
    const int k = shift;
    showFirmwarePage();
    const std::string file = args[k + 2] + ".bin";
    int slot = 0;
    switch (firstLower(args[k + 3])) {
        case '2':
            slot = 1;
            break;
        case '4':
            slot = 2;
            break;
        case 'n':
            slot = 4;
            break;
        default:
            return 1;
    }
    int fl_zap = 0, fl_spdw = 0;
    if (!args[k + 4].empty()) {
        fl_zap = platform::SameText(args[k + 4], "a") ? 1 : 0;
        fl_spdw = platform::SameText(args[k + 4], "s") ? 1 : 0;
    }
    if (!args[k + 5].empty()) fl_spdw = firstLower(args[k + 5]) == 's' ? 1 : 0;
    std::string found = findArgFile(file, fl_cnf ? cnf_folder : std::string());
    std::error_code ec;
    if (!fs::is_regular_file(found, ec)) {
        logLine(msg(2, 0) + file + msg(2, 1));
        return cnf::kNoFirmwareFile;
    }
    FirmwareOps& ops = firmwareOps();
    ops.disactiv();
    const int result = ops.writ(found, slot, fl_zap, fl_spdw);
    ops.activ();
    return result;
}

int cmdslp(const CmdArgs& args) {
    showFirmwarePage();
    std::int32_t nd = 0;
    cnf::parseNumber(args[1], nd);
    std::uint8_t sec = 0;
    switch (firstLower(args[3])) {
        case '0':
            sec = 0;
            break;
        case '2':
            sec = 2;
            break;
        case '4':
            sec = 4;
            break;
        default:
            return 1;
    }
    const std::uint8_t lrcCheck = firstLower(args[4]) == 'p' ? 0 : 1;
    FirmwareOps& ops = firmwareOps();
    ops.disactiv();
    const int result = ops.SLP(static_cast<std::uint8_t>(nd), sec, lrcCheck);
    ops.activ();
    // A boot program that was not set is a failure, not a completed command.
    return result != 0 ? 1 : 0;
}

int cmdmakebp() {
    showFirmwarePage();
    FirmwareOps& ops = firmwareOps();
    ops.disactiv();
    const int result = ops.MakeBP();
    ops.activ();
    return result;
}

int cmdsbp(const CmdArgs& args) {
    showFirmwarePage();
    std::int32_t nd = 0;
    cnf::parseNumber(args[1], nd);
    std::uint16_t ns = 0;
    switch (firstLower(args[3])) {
        case '\0':
            return 1;
        case '0':
            ns = 0;
            break;
        case '2':
            ns = 2;
            break;
        case '4':
            ns = 4;
            break;
        default:
            return 2;
    }
    const char set = firstLower(args[4]);
    if (set < '0' || set > '3') return 2;
    const std::uint16_t bpTip = firstLower(args[5]) == 'p' ? 0 : 1;
    FirmwareOps& ops = firmwareOps();
    ops.disactiv();
    const int result =
        ops.SBP(static_cast<std::uint16_t>(nd), ns, static_cast<std::uint16_t>(set - '0'), bpTip);
    ops.activ();
    return result;
}

int cmdinf(std::uint16_t nd) {
    // The window's showing would print the same report once more.
    if (Prog) Prog->reportOnShow = false;
    showFirmwarePage();
    if (Prog) Prog->reportOnShow = true;
    FirmwareOps& ops = firmwareOps();
    ops.disactiv();
    const int result = ops.infa(nd);
    ops.activ();
    return result;
}

int cmdreset() {
    showFirmwarePage();
    FirmwareOps& ops = firmwareOps();
    ops.disactiv();
    const int result = ops.resetDev(static_cast<std::uint8_t>(dev_link ? dev_link->nd0 : 0));
    ops.activ();
    return result;
}

int openfotarg(const std::string& file) {
    if (oplog) {
        oplog->Add(nowText());
        oplog->Add(msg(1));
        oplog->Add(file);
    }
    dir_fot = fs::path(file).parent_path().string();
    if (!fot_file) return 1;
    fot_file->SetPath(dir_fot);
    fot_file->SearchFot();
    if (fot_file->LoadFromFile(file) != 0) {
        platform::showMessage(msg(0) + file);
        return 1;
    }
    if (Form7.get()) {
        Form7->index = fot_file->FIndex;
        Form7->fl_FotView = true;
    }
    fl_viewmode = true;
    if (KavCfgMainForm) KavCfgMainForm->showMinimized();
    if (Form7.get()) Form7->showMaximized();
    return 0;
}

void TKavCfgMainForm::tcmdlnTimer() {
    if (TestFL() != 0) return;
    if (isMinimized()) showNormal();
    tcmdln->stop();
    docmdline(cmdln_args);
}

void TKavCfgMainForm::startHandoverServer() {
    handoverServer = std::make_unique<platform::HandoverServer>();
    const bool ok = handoverServer->listen(
        platform::handoverSocketPath(kProgramVersion),
        [this](const std::vector<std::string>& args) { WMCopyData(args); },
        [](const std::string& why) { logLine(nowText() + " " + why); });
    if (!ok) {
        logLine(nowText() + " " + handoverServer->errorText());
        handoverServer.reset();
    }
    // The socket goes with the window, before the application object.
    connect(this, &QObject::destroyed, [] { stopHandoverServer(); });
}

void TKavCfgMainForm::WMCopyData(const std::vector<std::string>& args) {
    fl_copydata = true;
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) text += (i ? " " : "") + args[i];
    logLine(msg(6) + text);
    raise();
    cmdln_args = CmdArgs{};
    for (std::size_t i = 0; i < args.size() && i < cmdln_args.size(); ++i) cmdln_args[i] = args[i];
    if (Form7.built() && Form7->Visible()) Form7->Close();
    if (Form7.built() && Form7->fl_RegMonitor) Form7->SBRegMonitor->click();
    if (fl_emul) Emuloff();
    if (fl_diag && FmDiag.built()) FmDiag->StopDiag();
    tcmdln->start();
}

void TKavCfgMainForm::WMCmdlnAck(platform::WParam wParam) {
    if (wParam == platform::kCmdlnTaken) fl_cmdln_ack = true;
}
