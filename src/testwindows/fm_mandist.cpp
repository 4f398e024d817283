// The board-test stand window: its configuration, the connection to the processor board, the
// runs of Start and double-click, the enabling and closing.
#include "testwindows/fm_mandist.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <exception>

#include "factory/selftest.h"
#include "factory/stand_tests.h"
#include "link/devtypes.h"
#include "link/globals.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/station_face.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/ui/memo_lines.h"
#include "testwindows/frame_config.h"

namespace fs = std::filesystem;

platform::LazyWindow<Tfmmandist> fmmandist;

namespace {
using factory::kStandBoardAddress;
// rmconf.txt: the root of the board folders and the COM numbers of the FSK converter and the QR
// scanner; every line optional, nothing said of a short file.
const testwin::ConfTable kRmConf = {"rmconf.txt",
                                    {{testwin::LineKind::Text, ""},
                                     {testwin::LineKind::Integer, "%d", 0},
                                     {testwin::LineKind::Integer, "%d", 0}},
                                    0,
                                    ""};
// Connection reads retry up to 20 times; a run's first read gives up sooner, after 5.
constexpr int kReadAttempts = 20, kStartAttempts = 5;
constexpr int kNoReconnect = 0;
constexpr int kWhoStand = 62;
constexpr const char* kCable = "Нет связи. Проверьте кабель \"Тестирование\" и ICP-7561";
}  // namespace

// build must come first, since every later call uses the controls it creates, such as mlog and
// DERoot.
Tfmmandist::Tfmmandist(QWidget* parent)
    : platform::Form("fmmandist", QString::fromUtf8("Тестирование плат"), parent) {
    // Escape in a field is the window's, as anywhere in it: during a run it stops the run.
    setEscapeFromFields(true);
    build();
    connectHandlers();
    station.setMonitor(&stationMonitorFace());
    station.setMemo(mlog);
    fl_ready = false;
    running = -1;
    factory::cleanQr(kitqr, true);
    GetConf();
    lbresout();
}

void Tfmmandist::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimizing, and it
    // keeps the memo and kit; only a show asked for by the program reruns FormShow.
    if (!event->spontaneous()) FormShow();
    // The enabling timer runs on every showing, since hideEvent stops it.
    tbtn->start();
}

void Tfmmandist::hideEvent(QHideEvent* event) {
    // No timer of the window runs while it is hidden; the QR port stays open.
    tbtn->stop();
    timqr->stop();
    platform::Form::hideEvent(event);
}

void Tfmmandist::FormShow() {
    mlog->Clear();
    if (oplog) oplog->setlines2(mlog);
    qrMissingLogged_ = false;
    // While shown, the QR port is polled every 100 ms.
    timqr->setInterval(100);
    timqr->start();
    initPCBName();
    factory::cleanQr(kitqr, true);
    setcontrols();
}

void Tfmmandist::closeEvent(QCloseEvent* event) {
    // A close during a run only asks the run to stop; the window stays open, and a later close
    // works once fl_busy is cleared.
    if (fl_busy) {
        fl_break = true;
        event->ignore();
        return;
    }
    // tbtn is not stopped here; the hideEvent that follows a close stops it.
    for (QTimer* t : {timqr, tsw8, tswh, tswr, tswf, tind}) t->stop();
    pnsw->hide();
    event->accept();
}

void Tfmmandist::reject() {
    // Escape closes as the close box does: not while a run is in progress.
    if (fl_busy) {
        fl_break = true;
        return;
    }
    for (QTimer* t : {timqr, tsw8, tswh, tswr, tswf, tind}) t->stop();
    pnsw->hide();
    platform::Form::reject();
}

void Tfmmandist::logLine(const std::string& line) {
    station.log(line);
}

// Configuration and folders

fs::path Tfmmandist::confPath() const {
    return platform::executableDir() / "configs" / kRmConf.fileName;
}

void Tfmmandist::GetConf() {
    // Blocked so that setting the text below emits no change signal while the configuration is
    // read back.
    const QSignalBlocker quiet(DERoot);
    const std::string own = platform::executableDir().string();
    // Defaults come first, so lines the file lacks keep them: the root is the program's folder and
    // both COM numbers are 0.
    testwin::ConfValues v = testwin::confDefaults(kRmConf, own);
    testwin::readConf(kRmConf, platform::resolveCaseInsensitive(confPath()), v);
    comfsk = static_cast<int>(v[1].number);
    comqr = static_cast<int>(v[2].number);
    // An empty root line falls back to the program's folder.
    DERoot->InitialDir = QString::fromStdString(v[0].text.empty() ? own : v[0].text);
    DERoot->setText(DERoot->InitialDir);
}

void Tfmmandist::SaveConf() {
    if (oplog && oplog->fl_wer) return;
    // Each of the three values is set below, so the file is written with all of them.
    testwin::ConfValues v = testwin::confDefaults(kRmConf);
    v[0].text = DERoot->text().toStdString();
    v[1].number = comfsk;
    v[2].number = comqr;
    const fs::path file = platform::resolveCaseInsensitive(confPath());
    if (!testwin::writeConf(kRmConf, file, v, dec_sep))
        platform::showMessage("Disk write error " + file.string(), {}, platform::DialogKind::Error);
}

void Tfmmandist::GetDir() {
    folders = factory::kitFolders(DERoot->text().toStdString(), kitqr);
}

void Tfmmandist::DERootChange() {
    // A root that is not a folder is replaced by the program's folder, with signals blocked so the
    // replacement does not rerun this handler.
    if (!fs::is_directory(DERoot->text().toStdString())) {
        const QSignalBlocker quiet(DERoot);
        DERoot->InitialDir = QString::fromStdString(platform::executableDir().string());
        DERoot->setText(DERoot->InitialDir);
    }
    // man_dir and the saved configuration follow the text, so a bad entry is stored as the
    // program's folder.
    manRun.man_dir = DERoot->text().toStdString();
    SaveConf();
    setcontrols();
}

void Tfmmandist::DERootKeyPress(platform::KeyChar& key) {
    // Only Enter tries to create the typed folder.
    if (key != '\r') return;
    const std::string dir = DERoot->text().toStdString();
    std::error_code ec;
    // create_directories reports failure through ec rather than throwing; the is_directory check
    // decides, so a folder that already exists passes.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        platform::showMessage("Coud not create " + dir, {}, platform::DialogKind::Error);
        return;
    }
    DERootChange();
}

// Connection

bool Tfmmandist::Conbroadcast(bool fromqr) {
    lbtip->setText(QStringLiteral("Модель: "));
    pcbnum = 0;
    model = 0;
    if (!dev_link) return false;
    // t_connect below 1 means the port did not open, and 1 means no board answered; above 1 a
    // board is linked, and the stand address is set before the search.
    if (dev_link->t_connect > 1) dev_link->nd0 = kStandBoardAddress;
    dev_link->sconnect(ncom_sel, kStandBoardAddress, tcol::SearchMode::Search, kNoReconnect, kWhoStand);
    mlog->verticalScrollBar()->setValue(mlog->verticalScrollBar()->maximum());
    if (dev_link->t_connect < 1) {
        logLine("Ошибка: не удалось открыть СОМ" + std::to_string(ncom_sel) +
                "\r\nПроверьте подключение ICP-7561 (RS-485)");
        return false;
    }
    if (dev_link->t_connect == 1) {
        logLine(kCable);
        return false;
    }
    const factory::CrcLoop crc =
        factory::crcLoop(station, {kCable, "Ошибка CRC. Перешейте плату программатором!", false});
    // A link error or a refusal from the CRC loop ends the connection; other outcomes go on to
    // read the type.
    if (crc == factory::CrcLoop::LinkError || crc == factory::CrcLoop::Refused) return false;
    std::uint16_t tip = 0;
    if (ReadRegsRetry(static_cast<std::uint16_t>(regmap::tip), 1, &tip, kReadAttempts, -1) != 0) {
        logLine(kCable);
        return false;
    }
    // The model is the type register's low byte: 0x0322 gives 0x22, which is 34.
    model = tip & 0xFF;
    // Only a model with a known name is shown, and any label that names another model (dt set and
    // different) clears the whole kit.
    if (model < factory::modelNameCount()) {
        lbtip->setText(QString::fromStdString("Модель: " + factory::modelName(model)));
        for (const factory::QrLabel& q : kitqr) {
            if (q.dt > 0 && q.dt != model) {
                CleanQR(true);
                break;
            }
        }
    }
    if (ReadRegsRetry(static_cast<std::uint16_t>(regmap::vnum), 1, &pcbnum, kReadAttempts, -1) != 0) {
        logLine(kCable);
        return false;
    }
    int svn = 1;
    // When the board's number differs from the first label, a plain connect clears the labels.
    // After a scan with a positive label number, that number is written to the board through SVN.
    // In every other case svn stays 1.
    if (pcbnum != kitqr[0].PN) {
        if (!fromqr) {
            CleanQR(false);
        } else if (kitqr[0].PN > 0) {
            pcbnum = static_cast<std::uint16_t>(kitqr[0].PN);
            svn = SVN();
        }
    }
    logLine("Подключение: ОК");
    // False unless SVN matched or wrote the number; for example, a failed write (-2) or a label
    // under the tested range (2) both give false.
    return svn == 1;
}

// Returns -2 when the read or write fails, 2 when the first label is below kFirstTestedSerial
// (nothing is written), -1 when there is no number, -4 when the board reports an error after the
// write, and 1 when the number matched or was written.
int Tfmmandist::SVN() {
    std::uint16_t v = 0;
    if (ReadRegsRetry(static_cast<std::uint16_t>(regmap::vnum), 1, &v, kReadAttempts, -1) != 0) return -2;
    if (kitqr[0].PN < factory::kFirstTestedSerial) return 2;
    if (pcbnum == 0) {
        logLine("Введите номер процессорной платы");
        return -1;
    }
    if (v == pcbnum) return 1;
    if (WriteRegs(static_cast<std::uint16_t>(regmap::vnum), &pcbnum, 1, false, kReadAttempts, false) != 0)
        return -2;
    if (station.sbp() != 0) return -4;
    logLine(platform::Format("Запись №%d DSP : ок", pcbnum));
    return 1;
}

void Tfmmandist::btconnectClick() {
    if (fl_busy) return;
    Conbroadcast(false);
    setcontrols();
}

void Tfmmandist::runTests(const std::function<void()>& body) {
    // A kit that is not whole (a board pcb_list.txt does not know among its labels) runs nothing
    // and rewrites no report: the double-click comes here without the buttons' enabling.
    if (fl_busy || !fl_ready) return;
    fl_busy = true;
    fl_break = false;
    mlog->Clear();
    try {
        std::uint16_t v = 0;
        // The number is read again at the start of each run, so the tests only run when the board
        // on the stand still carries the first label's number.
        if (ReadRegsRetry(static_cast<std::uint16_t>(regmap::vnum), 1, &v, kStartAttempts,
                          kStandBoardAddress) != 0) {
            logLine(kCable);
        } else {
            pcbnum = v;
            if (pcbnum == kitqr[0].PN) {
                body();
                // Reports are written only when body returns normally; a thrown error skips them.
                WriteReports();
            } else {
                // Another board is on the stand: the labels are cleared, and no test runs and no
                // report is written.
                CleanQR(false);
            }
        }
    } catch (const std::exception& e) {
        logLine(e.what());
        platform::showMessage(e.what(), {}, platform::DialogKind::Error);
    }
    // Reset after every outcome, thrown or not, so the buttons reopen.
    running = -1;
    fl_break = false;
    fl_busy = false;
    // A label scanned during the run: the kit identified again now that the run is over.
    if (qrPending_) {
        qrPending_ = false;
        // Re-identification happens only when the scanned label left a positive number in the
        // first slot.
        if (kitqr[0].PN > 0) Conbroadcast(true);
    }
    setcontrols();
}

void Tfmmandist::btdoallClick() {
    runTests([this] {
        // Checked rows run in list order; a STOP or a close sets fl_break and ends the run before
        // the next row.
        for (int row = 0; row < cbtestlist->count() && !fl_break; ++row)
            if (cbtestlist->item(row)->checkState() == Qt::Checked) Exe_test(row);
    });
}

void Tfmmandist::cbtestlistDblClick() {
    const int row = cbtestlist->currentRow();
    // currentRow gives -1 when no row is current, and then nothing runs.
    if (row < 0) return;
    runTests([this, row] { Exe_test(row); });
}

void Tfmmandist::btstopClick() {
    fl_break = true;
}

void Tfmmandist::tbtnTimer() {
    // Start and the list choices are open only with a whole kit and no run, while STOP is open
    // only during a run.
    const bool open = fl_ready && !fl_busy;
    for (QWidget* c : std::initializer_list<QWidget*>{btconnect, btdoall, rball, rbleft, rbcustom})
        c->setEnabled(open);
    btstop->setEnabled(fl_busy);
}
