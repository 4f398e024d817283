// The monitor's live acquisition: the cyclic requests of each graph type, the handlers of their
// posted results, the reconnect and the auto-save timers.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <array>

#include "link/devtypes.h"
#include "link/echo_header.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "mainwindow/busy_gate.h"
#include "mainwindow/program_state.h"
#include "monitor/busy_count.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/ui/qt_platform.h"

namespace {

using platform::colors::clBtnFace;
using platform::colors::clRed;
using platform::colors::clYellow;

constexpr int kSumWrap = 999;
constexpr int kSpectrumWords = 125;
constexpr int kSignalSamples = 509;
constexpr int kSpectrum7Samples = 223;
constexpr int kTrackingSamples = 587;
// The snapshot kinds (reg) of the live echo frames.
constexpr int kRegSpectrum7 = 2, kRegSignal = 3, kRegTracking = 4;
constexpr int kOldBlockWords = 58;
constexpr int kTrackingParamWords = 5;
constexpr int kFirstBlockVersion = 30;
constexpr int kFirstPomVersion = 314;
constexpr int kVersionRegister = 5;
constexpr int kNoGraphWords = 4;
// More unanswered register reads in a row than this: the link is taken as lost.
constexpr int kLostLinkReads = 50;
constexpr int kTipAttempts = 20;
constexpr int kSledBeep = 10;
constexpr int kPerWords = 901;
constexpr int kProlazParams = 16;
constexpr double kNVerOld = 3.02, kNVerPacked = 8.981;
// sconnect: search one address, ending an open connection first.
constexpr int kReconnect = 1, kWhoReconnect = 1002;
constexpr int kHfskTitlePrior = 2, kTitlePrior = 3, kNewBlockPrior = 2;
constexpr int kCloseSleepMs = 1;
// The live monitor's requests: id_graph, id_amp, id_sled, id_param, id_nograph, id_vbp, id_pom,
// id_d3m.
constexpr std::size_t kMonitorRequests = 8;

bool checked(QCheckBox* box) {
    return box != nullptr && box->isChecked();
}

// The request scale the main window's settings give: the 7-bit spectrum's or the signal's.
int scaleOf(MainWindowFace* main, bool spectrum7) {
    if (main == nullptr) return spectrum7 ? 7 : 3;
    return spectrum7 ? main->spectrum7Scale() : main->signalScale();
}

// The minimum-amplitude line's own parameters keep their values while the line is locked.
bool isProlazParam(int r) {
    if (regmap::kk01 > 0 && r >= regmap::kk01 && r < regmap::kk01 + kProlazParams) return true;
    return (r == regmap::kr3 || r == regmap::kr3_1 || r == regmap::n_kr3 || r == regmap::xn01) && r > 0;
}

// A signal, 7-bit spectrum or tracking frame into the snapshot: its kind, its samples as they
// came, and for the echo functions that carry one (`graphId` given) the header's distance
// (0.1 mm in bytes 4..6), amplitude (bytes 7..8) and the request's scales.
void takeEchoFrame(TFotFile& f, const RequestBuffer& w, int nk, int reg, int samples, std::int64_t graphId) {
    f.nk = static_cast<decltype(f.nk)>(nk);
    f.reg = static_cast<decltype(f.reg)>(reg);
    f.NVer = kNVerOld;
    if (graphId != 0) {
        const echoframe::Header h = echoframe::header(w);
        f.dalnost = h.dalnost;
        f.amp = h.amp;
        f.massig = static_cast<std::uint16_t>(dev_link->GetMasSig(graphId));
        f.massp = static_cast<std::uint16_t>(dev_link->GetMasSp(graphId));
    }
    if (fotwiev.built() != nullptr) fotwiev->SetFotType(static_cast<std::uint8_t>(f.reg));
    f.SetSig_Len(samples);
    for (int i = 0; i < samples; ++i) f.Sig[static_cast<std::size_t>(i)] = w[static_cast<std::size_t>(i)];
}

}  // namespace

int TForm7::numberIn(const QLineEdit* e, int none) const {
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    return ok ? v : none;
}

void TForm7::handleMessage(std::uint32_t msg, platform::WParam wParam, platform::LParam) {
    // The result belongs to this window from here on, whatever the handler does with it.
    std::unique_ptr<trez> rez(reinterpret_cast<trez*>(wParam));
    if (!rez) return;
    switch (msg) {
        case monmsg::WM_SP15:
            MSG_Sp15Receive(std::move(rez));
            break;
        case monmsg::WM_SIG:
            MSG_EchoReceive(std::move(rez), reqkind::kSignal, kRegSignal, kSignalSamples);
            break;
        case monmsg::WM_SP7:
            MSG_EchoReceive(std::move(rez), reqkind::kSpectrum8, kRegSpectrum7, kSpectrum7Samples);
            break;
        case monmsg::WM_SLED:
            MSG_EchoReceive(std::move(rez), reqkind::kTracking, kRegTracking, kTrackingSamples);
            break;
        case monmsg::WM_TITLE1:
            MSG_TitleReceive1(std::move(rez));
            break;
        case monmsg::WM_TITLE2:
            MSG_TitleReceive2(std::move(rez));
            break;
        case monmsg::WM_TITLE3:
            MSG_TitleReceive3(std::move(rez));
            break;
        case monmsg::WM_READREG:
            MSG_ReadReg(std::move(rez));
            break;
        case monmsg::WM_NOGRAPH1:
            MSG_NoGraph1(std::move(rez));
            break;
        case monmsg::WM_VBP:
            MSG_VBP(std::move(rez));
            break;
        case monmsg::WM_POM:
            MSG_pom(std::move(rez));
            break;
        case monmsg::WM_D3M:
            MSG_d3m(std::move(rez));
            break;
        default:
            break;
    }
}

void TForm7::setLiveLabelsVisible(bool on, int type) {
    for (QLabel* l : {lbf1, lbf2, lbf3}) l->setVisible(!on);
    for (QLabel* l : {lbnd, lbL, lbdl, lbdlm, lbAmp, lbASig, lbSled, lbSin, lbdev, lbf0, lbT, lbX, lbY})
        l->setVisible(on);
    const bool status = on && type == graphtype::kExtended;
    if (on && type == graphtype::kExtended) lbspeed->setVisible(true);
    if (!on) lbspeed->setVisible(false);
    lbStatD->setVisible(status);
    for (QLabel* l : lbst) l->setVisible(status);
}

int TForm7::StartMonitor(int type) {
    BusyCount busyCount(fl_mu);
    tcol* link = dev_link;
    if (link == nullptr) return 1;
    link->nd0 = numberIn(EdNd, 0);
    if (link->fl_fsk == 0 && link->nd0 == 0) return 2;
    if (type < graphtype::kExtended || type > graphtype::kNoGraph) return 2;
    fl_FirstData = true;
    setLiveLabelsVisible(true, type);
    sum = Err = CRC = 0;
    dist_base = dist_dl = dist_dlm = 0;
    if (!fl_MonitorOn || link->t_connect < 1) return 1;
    const int titlePrior = link->fl_fsk != 0 ? kHfskTitlePrior : kTitlePrior;
    link->SetMsgHandle(handle_);
    const int nd = link->nd0;
    const int ver = link->VerBP;
    bool refused = false;
    // A read the link refuses gets id 0 and never answers: the start fails visibly instead of
    // leaving a monitor that waits for nothing. The type's read below delivers messages while it
    // waits, and an answer of a read registered before it may register a read of its own (the
    // version's the parameter block, the block's the beam reads): the one registered here takes
    // its place, and the other is deleted rather than left polling with no id to stop it by.
    auto keep = [&refused, link](std::int64_t& id, std::int64_t got) {
        if (id > 0) link->DelItem(id);
        id = got;
        if (got == 0) refused = true;
    };
    // Every read here is cyclic, its result posted to this window.
    const auto cyclic = [nd](int reg, int count, int priority, int message) {
        return queueTaggedRead(reg, count, message, {.attempts = 0, .priority = priority, .address = nd});
    };
    const auto frame = [nd](EchoFrame f, int scale, int message) {
        return queueEchoFrame(f, scale, {.attempts = 0, .priority = 1, .address = nd}, message);
    };
    using namespace monmsg;
    switch (type) {
        case graphtype::kExtended: {
            keep(id_graph, cyclic(regmap::buf_sp15, kSpectrumWords, 1, WM_SP15));
            keep(id_vbp, cyclic(kVersionRegister, 1, titlePrior, WM_VBP));
            if (ver >= kFirstPomVersion) {
                std::uint16_t tip = 0;
                const int t =
                    ReadRegs(static_cast<std::uint16_t>(regmap::tip), 1, &tip, kTipAttempts, -1) == 0
                        ? (tip & 0xFF)
                        : -1;
                if (devmodel::isMultiBeam(t)) {
                    sb3dman->show();
                    keep(id_pom, cyclic(regmap::buf_packpom, fot_file->packpom_ln, 1, WM_POM));
                    keep(id_d3m, cyclic(regmap::d3_modeview, 1, 1, WM_D3M));
                }
            }
            if (fot_file->fl_pomuse && id_pom < 0 && regmap::buf_packpom > 0)
                keep(id_pom, cyclic(regmap::buf_packpom, fot_file->packpom_ln, 1, WM_POM));
            break;
        }
        case graphtype::kSignal:
            keep(id_graph, frame(EchoFrame::Signal, scaleOf(mainWindow(), false), WM_SIG));
            break;
        case graphtype::kSpectrum7:
            keep(id_graph, frame(EchoFrame::Spectrum8, scaleOf(mainWindow(), true), WM_SP7));
            break;
        case graphtype::kTracking:
            keep(id_graph, frame(EchoFrame::Tracking, scaleOf(mainWindow(), false), WM_SLED));
            break;
        case graphtype::kNoGraph:
            keep(id_nograph, cyclic(regmap::l_dist, kNoGraphWords, 1, WM_NOGRAPH1));
            if (fotwiev.built() != nullptr) fotwiev->CleanCanvas();
            break;
        default:
            break;
    }
    if (type == graphtype::kSignal || type == graphtype::kSpectrum7 || type == graphtype::kNoGraph ||
        (type == graphtype::kExtended && ver < kFirstBlockVersion)) {
        keep(id_amp, cyclic(regmap::amp_sig, 1, 1, WM_TITLE1));
        keep(id_sled, cyclic(regmap::sled, 1, 1, WM_TITLE2));
    }
    if (ver >= kFirstBlockVersion) {
        if (!fl_MonitorOn || link->t_connect < 1) {
            deleteMonitorRequests();
            return 1;
        }
        if (type == graphtype::kTracking)
            keep(id_param, cyclic(regmap::f0, kTrackingParamWords, titlePrior, WM_TITLE3));
        else
            keep(id_param, cyclic(regmap::znum, regmap::par_kol, titlePrior, WM_TITLE3));
    } else {
        keep(id_param, cyclic(regmap::l_dist, kOldBlockWords, 1, WM_TITLE3));
    }
    if (refused) {
        deleteMonitorRequests();
        ShowStatus("Монитор не запущен: связь занята", 0, clRed);
        return 1;
    }
    fot_file->ZeroData();
    fot_file->SetModel(link->dTip);
    fot_file->nd = static_cast<std::uint16_t>(nd);
    return 0;
}

void TForm7::deleteMonitorRequests(bool deliverMessages) {
    // Every id is given up before the first pause: a handler run during one finds none of these
    // requests to delete again, and one it registers is never taken for one of them.
    std::array<std::int64_t, kMonitorRequests> ids{};
    std::size_t n = 0;
    for (std::int64_t* id :
         {&id_graph, &id_amp, &id_sled, &id_param, &id_nograph, &id_vbp, &id_pom, &id_d3m}) {
        if (*id > 0) ids[n++] = *id;
        *id = -1;
    }
    // They are stopped all at once, so that none of them goes out once the stop began (but the
    // frame already on the line); the link keeps the pauses. A link replaced during one closed its
    // port with these requests, and the new link's ids are its own: the pauses end there.
    if (dev_link != nullptr) dev_link->stopItems({ids.data(), n}, deliverMessages);
}

void TForm7::StopMonitor() {
    BusyCount busyCount(fl_mu);
    BusyCount stopping(monitorStopping_);
    startAfterStop_ = false;
    fl_MonitorOn = false;
    if (fotwiev.built() != nullptr) fotwiev->fl_monitor = false;
    // The run's requests are stopped before anything else, so that none of them goes out after
    // the stop (or the close) began. Each keeps its fixed pause; with up to eight of them, the
    // window answers meanwhile. Results still queued arrive then, and what their handlers receive
    // is dropped by the cleared flag.
    deleteMonitorRequests(true);
    platform::processMessages();
    if (fot_file != nullptr) {
        fot_file->SearchFot();
        fot_file->FIndex = fot_file->LastIndex;
    }
    setLiveLabelsVisible(false, graphtype::kExtended);
    BTStart->setChecked(false);
    // A save asked for ends with the run; the drawing is the viewer's again.
    saveAsked = false;
    showLiveMark();
    platform::processMessages();
    sum = Err = CRC = 0;
    ShowFotInfo();
    if (fotwiev.built() != nullptr && fot_file != nullptr) fotwiev->LoadData(fot_file);
    if (!fl_RegMonitor && mainWindow() != nullptr) mainWindow()->setMonitorEnabled(true);
}

void TForm7::StopRegMonitor() {
    if (id_readreg > 0 && dev_link != nullptr) dev_link->DelItem(id_readreg);
    id_readreg = -1;
    fl_RegMonitor = false;
    SBRegMonitor->setChecked(false);
    if (!fl_MonitorOn && mainWindow() != nullptr) mainWindow()->setMonitorEnabled(true);
}

// ---- the common frame ----

bool TForm7::countResult(const trez& rez) {
    sum = sum >= kSumWrap ? 0 : sum + 1;
    if (rez.fl_rezdop == rezstatus::kNoReply) ++Err;
    if (rez.fl_rezdop == rezstatus::kBadReply) ++CRC;
    return rez.fl_rezdop == rezstatus::kOk;
}

void TForm7::frameStatus(const char* tail, std::uint32_t colour) {
    ShowStatus(sb_scale + sb_norm + sb_cursor + platform::Format(tail, sum, Err, CRC), 2, colour);
}

void TForm7::errorStatus() {
    frameStatus("  SUM=%d; ERR=%d; CRC=%d", clYellow);
}

bool TForm7::resultTaken(const trez& rez) {
    if (countResult(rez)) return true;
    errorStatus();
    return false;
}

void TForm7::OnFreshFot() {
    fl_FreshFot = true;
    BTStart->setEnabled(true);
    BTSave->setEnabled(true);
}

void TForm7::setFrameLive(bool live) {
    frameLive = live;
    if (live) runFrameShown = true;
    // Saving needs a live frame; a save asked for waits, with its button disabled, for the next.
    if (fl_MonitorOn) BTSave->setEnabled(live && !saveAsked);
    showLiveMark();
}

std::vector<QLabel*> TForm7::liveValueLabels() const {
    std::vector<QLabel*> out{lbnd,  lbL,  lbdl, lbdlm, lbAmp, lbASig,  lbSled, lbSin,
                             lbdev, lbf0, lbT,  lbX,   lbY,   lbspeed, lbStatD};
    out.insert(out.end(), lbst.begin(), lbst.end());
    return out;
}

std::vector<QLabel*> TForm7::blockValueLabels() const {
    std::vector<QLabel*> out(labels_.begin(), labels_.end());
    out.push_back(lbSred);
    return out;
}

void TForm7::showLiveMark() {
    const bool notLive = fl_MonitorOn && !frameLive;
    if (viewimage != nullptr) viewimage->setFrameColour(notLive ? platform::toQColor(clYellow) : QColor());
    // The last values stay readable, in grey: whatever colours the live frame gave them (set for
    // every state of a label) return with the label's next live frame. So do the parameter block's
    // and the mean amplitude's, which an earlier sensor may have left.
    const QColor grey = platform::toQColor(platform::colors::clGray);
    for (const std::vector<QLabel*>& labels : {liveValueLabels(), blockValueLabels()}) {
        for (QLabel* l : labels) {
            if (l == nullptr) continue;
            if (l->palette().color(QPalette::Disabled, QPalette::WindowText) != grey) {
                QPalette p = l->palette();
                p.setColor(QPalette::Disabled, QPalette::WindowText, grey);
                l->setPalette(p);
            }
            l->setEnabled(!notLive);
        }
    }
    // The caption over them names the sensor (its factory number): grey with them.
    const QColor caption = notLive ? grey : QColor(Qt::white);
    if (GB1->palette().color(QPalette::WindowText) != caption) {
        QPalette p = GB1->palette();
        p.setColor(QPalette::WindowText, caption);
        GB1->setPalette(p);
    }
}

bool TForm7::graphResultTaken(const trez& rez) {
    const bool ok = resultTaken(rez);
    // An unanswered frame: the drawing shows the last echo that came, no longer the sensor's.
    if (ok || rez.fl_rezdop == rezstatus::kNoReply) setFrameLive(ok);
    return ok;
}

// A save asked for while the monitor runs takes the frame just stored.
void TForm7::saveOnRequest(bool setIndex) {
    if (!saveAsked) return;
    saveAsked = false;
    fl_FreshFot = false;
    ShowFotCaption();
    int n = fot_file->SearchFot() == 1 ? 1 : fot_file->LastIndex + 1;
    const int rc = fot_file->WriteToNextFree(n);
    if (rc != 0) ShowStatus(platform::Format("Error writing zap%d.fot (%d)", n, rc), 0, clRed);
    if (setIndex && rc == 0) {
        fot_file->FIndex = n;
        fot_file->comment.clear();
    }
}

// ---- graph handlers ----

void TForm7::MSG_Sp15Receive(std::unique_ptr<trez> rez) {
    if (!fl_MonitorOn) return;
    BusyCount busyCount(fl_mu);
    if (TClose->isActive()) {
        platform::preciseWaitMs(kCloseSleepMs);
        return;
    }
    if (fl_FirstData) {
        fl_FirstData = false;
        return;
    }
    const bool ok = countResult(*rez);
    if (dev_link != nullptr && dev_link->link_err > kLostLinkReads) {
        tcon->start();
        setFrameLive(false);
        return;
    }
    if (!ok) {
        if (rez->fl_rezdop == rezstatus::kNoReply) setFrameLive(false);
        errorStatus();
        return;
    }
    setFrameLive(true);
    TFotFile& f = *fot_file;
    if (fl_FastFot) fl_FreshFot = true;
    f.nk = 5;
    f.reg = 9;
    f.NVer = kNVerOld;
    const RequestBuffer& w = rez->mas;
    auto word = [&w](int offset) {
        return w[static_cast<std::size_t>(std::clamp(offset, 0, kRequestWords - 1))];
    };
    const int ver = dev_link != nullptr ? dev_link->VerBP : f.VerBP;
    if (ver >= kFirstBlockVersion) {
        f.NVer = kNVerPacked;
        f.VerBP = static_cast<std::uint16_t>(ver);
        f.perNum = static_cast<std::uint16_t>(regmap::par_kol);
        // The high bits of the distance share their word with the buffer shift: modulo 64.
        f.dalnost = ((word(regmap::sp_sdv) % 64) * 65536.0 + word(regmap::sp_dist)) / 10.0;
        f.amp = word(regmap::sp_amp);
        f.sled = word(regmap::sp_sled);
        f.fl_status = word(regmap::sp_status);
        f.AmpSig = word(regmap::sp_ampsig);
        f.speed = word(regmap::sp_speed);
        f.inclin = TInclin{2000.0f, 0.0f, 0.0f};
        f.kod_pw = word(regmap::sp_kod_pw);
    }
    index = f.FIndex;
    if (fotwiev.built() != nullptr) {
        fotwiev->SetFotType(static_cast<std::uint8_t>(f.reg));
        fotwiev->ShowN0_NMax = FMVOptions != nullptr && checked(FMVOptions->CBN0NMax);
        fotwiev->ShowProlazDec =
            FMVOptions != nullptr && checked(FMVOptions->cbShowProlaz) && checked(FMVOptions->cbp);
        fotwiev->ShowAmpkr =
            FMVOptions != nullptr && checked(FMVOptions->cbShowAmpKr) && checked(FMVOptions->cbp);
        fotwiev->SetFotType(static_cast<std::uint8_t>(f.reg));
    }
    f.SetSig_Len(kSpectrumWords);
    for (int i = 0; i < kSpectrumWords; ++i)
        f.Sig[static_cast<std::size_t>(i)] = w[static_cast<std::size_t>(i)];
    rez.reset();
    f.Convert();
    if (fotwiev.built() != nullptr) fotwiev->LoadData(&f);
    Draw();
    saveOnRequest(true);
    OnFreshFot();
    frameStatus("   SUM=%d; ERR=%d; CRC=%d", clBtnFace);
    ShowLiveValues();
}

void TForm7::MSG_EchoReceive(std::unique_ptr<trez> rez, int nk, int reg, int samples) {
    if (!fl_MonitorOn) return;
    BusyCount busyCount(fl_mu);
    if (!graphResultTaken(*rez)) return;
    TFotFile& f = *fot_file;
    const bool tracking = reg == kRegTracking;
    if (tracking) f.sled = 0;
    // A tracking frame carries no header and was asked for without scales.
    takeEchoFrame(f, rez->mas, nk, reg, samples, tracking ? 0 : id_graph);
    index = f.FIndex;
    rez.reset();
    f.Convert();
    // The signal is saved before it is drawn and gives the save button back itself; tracking is
    // saved after; the 7-bit spectrum is never written to a file.
    if (reg == kRegSignal) {
        const bool wanted = saveAsked;
        saveOnRequest(true);
        if (wanted) BTSave->setEnabled(true);
    }
    if (fotwiev.built() != nullptr) fotwiev->LoadData(&f);
    Draw();
    if (tracking) {
        saveOnRequest(true);
        OnFreshFot();
    }
    frameStatus("   SUM=%d; ERR=%d; CRC=%d", reg == kRegSignal ? 0 : clBtnFace);
    ShowLiveValues();
}

void TForm7::MSG_NoGraph1(std::unique_ptr<trez> rez) {
    if (!fl_MonitorOn || fotwiev.built() == nullptr) return;
    BusyCount busyCount(fl_mu);
    if (!graphResultTaken(*rez)) return;
    TFotFile& f = *fot_file;
    f.dalnost = ((rez->mas[0] & 0xFF) * 65536.0 + rez->mas[1]) / 10.0;
    f.sled = rez->mas[3];
    rez.reset();
    // Without a graph there is no echo to store: a file of the distance alone is one that no
    // reader takes as a snapshot, so none is written.
    if (saveAsked) ShowStatus("Без графики фотография не записывается", 0, clRed);
    saveAsked = false;
    OnFreshFot();
    ShowLiveValues();
}

// ---- title handlers ----

void TForm7::MSG_TitleReceive1(std::unique_ptr<trez> rez) {
    if (!fl_MonitorOn) return;
    BusyCount busyCount(fl_mu);
    if (!resultTaken(*rez)) return;
    frameStatus("  SUM=%d; ERR=%d; CRC=%d", clBtnFace);
    fot_file->AmpSig = rez->mas[0];
    fot_file->NVer = kNVerOld;
    rez.reset();
    if (fotwiev.built() != nullptr) fotwiev->LoadData(fot_file);
    ShowLiveValues();
}

void TForm7::MSG_TitleReceive2(std::unique_ptr<trez> rez) {
    if (!fl_MonitorOn) return;
    BusyCount busyCount(fl_mu);
    if (!resultTaken(*rez)) return;
    fot_file->sled = rez->mas[0];
    fot_file->NVer = kNVerOld;
    if (fot_file->sled > kSledBeep && FMVOptions != nullptr && checked(FMVOptions->cbsound)) platform::beep();
    rez.reset();
    if (fotwiev.built() != nullptr) fotwiev->LoadData(fot_file);
    ShowLiveValues();
}

void TForm7::MSG_TitleReceive3(std::unique_ptr<trez> rez) {
    if (!fl_MonitorOn) return;
    for (QLabel* l : {lbSin, lbdev, lbf0}) l->show();
    if (!resultTaken(*rez)) return;
    TFotFile& f = *fot_file;
    const RequestBuffer& w = rez->mas;
    if (f.per.size() < kPerWords) f.per.resize(kPerWords);
    if (!f.fl_pomeha_lock) std::fill(f.per.begin(), f.per.begin() + kPerWords, 0);
    const int ver = dev_link != nullptr ? dev_link->VerBP : f.VerBP;
    if (ver < kFirstBlockVersion) {
        f.perNum = 0;
        f.NVer = kNVerOld;
        f.N0 = w[21];
        f.f0 = platform::Round((w[6] * 65536.0 + w[7]) / kF0Step);
        f.sin = static_cast<std::uint16_t>(platform::Round(w[9] / 2.56));
        f.dev = w[8] / 1.28;
        f.power = w[5];
        f.NMax = w[57];
        f.dalnost = ((w[0] & 0xFF) * 65536.0 + w[1]) / 10.0;
        f.amp = w[2];
    } else if (f.reg == 4) {
        f.sin = static_cast<std::uint16_t>(platform::Round(w[4] / 2.56));
        f.dev = w[2];
        if (f.dev < 100) {
            f.f0 = platform::Round((w[0] * 65536.0 + w[1]) / kF0Step);
            f.dev = f.dev / 1.28;
        } else {
            f.f0 = w[0] + w[1] / 65536.0;
        }
    } else {
        const int znum = regmap::znum;
        const int n = std::clamp(regmap::par_kol, 0, kPerWords);
        auto p = [&](int r) -> int {
            const int i = r - znum;
            return i >= 0 && i < n ? w[static_cast<std::size_t>(i)] : 0;
        };
        f.perNum = static_cast<std::uint16_t>(regmap::par_kol);
        if (f.reg == 9 && regmap::par_kol > 0) {
            for (int i = 0; i < n; ++i)
                if (!f.fl_pomeha_lock || !isProlazParam(znum + i))
                    f.per[static_cast<std::size_t>(i)] = w[static_cast<std::size_t>(i)];
            f.fl_pomuse = f.interferenceLineInUse();
            if (regmap::tip > znum && regmap::tip - znum < n) {
                const int t = p(regmap::tip) & 0xFF;
                const int nd = dev_link != nullptr ? dev_link->nd0 : 0;
                if (devmodel::isMultiBeam(t)) {
                    sb3dman->show();
                    if (id_pom < 0 && regmap::buf_packpom > 0) registerPomRead();
                    if (id_d3m < 0 && regmap::buf_packpom > 0 && dev_link != nullptr)
                        id_d3m = queueTaggedRead(regmap::d3_modeview, 1, monmsg::WM_D3M,
                                                 {.attempts = 0, .priority = 1, .address = nd});
                } else {
                    if (id_d3m >= 0 && dev_link != nullptr && id_d3m > 0) dev_link->DelItem(id_d3m);
                    id_d3m = -1;
                    if (f.fl_pomuse && id_pom < 0) registerPomRead();
                    if (!f.fl_pomuse && id_pom > 0) {
                        dev_link->DelItem(id_pom);
                        f.ClearPom();
                        id_pom = -1;
                    }
                    sb3dman->hide();
                }
            }
        }
        f.setParWord(regmap::n0_mbuf, f.n0_mbuf);
        f.N0 = static_cast<std::uint16_t>(p(regmap::N0));
        f.sin = static_cast<std::uint16_t>(platform::Round(p(regmap::sin) / 2.56));
        f.dev = p(regmap::dev);
        if (f.dev < 100) {
            f.f0 = static_cast<double>(
                platform::Trunc((p(regmap::f0) * 65536.0 + p(regmap::f0_lo)) / kF0Step + 0.5));
            f.dev = f.dev / 1.28;
        } else {
            f.f0 = p(regmap::f0) + p(regmap::f0_lo) / 65536.0;
        }
        f.power = 0;
        f.massig = static_cast<std::uint16_t>(dev_link != nullptr ? dev_link->GetMasSig(id_graph) : 0);
        f.NMax = static_cast<std::uint16_t>(p(regmap::nmax));
        f.ndv = w[0];
        f.vnum = w[1];
    }
    rez.reset();
    if (fotwiev.built() != nullptr) fotwiev->LoadData(&f);
    ShowLiveValues();
}

void TForm7::registerPomRead() {
    if (dev_link == nullptr) return;
    id_pom = queueTaggedRead(regmap::buf_packpom, fot_file->packpom_ln, monmsg::WM_POM,
                             {.attempts = 0, .priority = 1});
}

void TForm7::MSG_VBP(std::unique_ptr<trez> rez) {
    if (!fl_MonitorOn) return;
    BusyCount busyCount(fl_mu);
    if (!resultTaken(*rez)) return;
    const int v = rez->mas[0];
    rez.reset();
    if (dev_link == nullptr) return;
    if (v != fot_file->VerBP) {
        if (id_param > 0) dev_link->DelItem(id_param);
        id_param = -1;
        fot_file->VerBP = static_cast<std::uint16_t>(v);
        dev_link->VerBP = v;
        regmap_init(v);
    }
    if (id_param == -1) {
        if (v < kFirstBlockVersion)
            id_param = queueTaggedRead(regmap::l_dist, kOldBlockWords, monmsg::WM_TITLE3,
                                       {.attempts = 0, .priority = 1});
        else
            id_param = queueTaggedRead(regmap::znum, regmap::par_kol, monmsg::WM_TITLE3,
                                       {.attempts = 0, .priority = kNewBlockPrior});
    }
}

void TForm7::MSG_pom(std::unique_ptr<trez> rez) {
    if (!fl_MonitorOn) return;
    BusyCount busyCount(fl_mu);
    if (!resultTaken(*rez)) return;
    TFotFile& f = *fot_file;
    // The beam of the line read, not the one the read is aimed at now: a read retargeted while
    // its frame was on the way still brings the beam it asked for.
    const int a = rez->adr;
    if (a <= 0 || f.packpom_ln <= 0) return;
    const int beams = f.model == devmodel::k64Beam ? 64 : 5;
    const int b = (a - regmap::buf_packpom) / f.packpom_ln + 1;
    const int c = f.parWord(regmap::reg);
    if (c >= 1 && c <= beams && c != b) {
        // Another beam was chosen: aim the read at its line, and take that line even while the
        // line is locked.
        fl_updatepom_once = true;
        const int at = regmap::buf_packpom + f.packpom_ln * (c - 1);
        if (at >= regmap::buf_packpom)
            dev_link->setadr(id_pom, static_cast<std::uint16_t>(at),
                             static_cast<std::uint16_t>(f.packpom_ln));
        return;
    }
    if (!f.fl_pomeha_lock || fl_updatepom_once) {
        fl_updatepom_once = false;
        const int n = std::clamp<int>(f.packpom_ln, 0, static_cast<int>(f.pack_pom.size()));
        for (int i = 0; i < n; ++i)
            f.pack_pom[static_cast<std::size_t>(i)] = rez->mas[static_cast<std::size_t>(i)];
    }
}

void TForm7::MSG_ReadReg(std::unique_ptr<trez> rez) {
    if (!resultTaken(*rez)) return;
    int v = rez->mas[0];
    rez.reset();
    const bool fresh = regmon_base == 0 && regmon_dl == 0 && regmon_dlm == 0;
    if (!fl_RegMonitor && fresh && FMVOptions != nullptr && checked(FMVOptions->cbsound)) platform::beep();
    if (fl_oneregval == 0) v = usr_regval(v, num_usrregval, fl_firstusrregval);
    if (fresh) regmon_base = v;
    regmon_dl = v - regmon_base;
    if (std::abs(regmon_dlm) < std::abs(regmon_dl)) regmon_dlm = regmon_dl;
    edReadVal->setText(QString::number(v));
    lbDelta->setText(QStringLiteral("dl:%1").arg(regmon_dl));
    lbDeltaMax->setText(QStringLiteral("dlm:%1").arg(regmon_dlm));
    frameStatus("  SUM=%d; ERR=%d; CRC=%d", clBtnFace);
}

void TForm7::MSG_d3m(std::unique_ptr<trez> rez) {
    if (!resultTaken(*rez)) return;
    const int m = rez->mas[0];
    rez.reset();
    if (fl_d3mSetting) {  // read before the click's write: the click decides
        frameStatus("  SUM=%d; ERR=%d; CRC=%d", clBtnFace);
        return;
    }
    auto captionColour = [this](const QColor& c) {
        QPalette p = sb3dman->palette();
        p.setColor(QPalette::ButtonText, c);
        sb3dman->setPalette(p);
    };
    if (m == 2 && !sb3dman->isChecked()) {
        sb3dman->setChecked(true);
        captionColour(QColor(255, 0, 0));
    } else if (m != 2 && sb3dman->isChecked()) {
        if (id_d3m > 0 && dev_link != nullptr) dev_link->DelItem(id_d3m);
        id_d3m = -1;
        sb3dman->setChecked(false);
        captionColour(QColor(255, 255, 255));
    }
    frameStatus("  SUM=%d; ERR=%d; CRC=%d", clBtnFace);
}

// ---- timers ----

void TForm7::tconTimer() {
    if (!isVisible()) {
        tcon->stop();
        return;
    }
    // A stop under way is deleting the requests a reconnect would delete and start again.
    if (monitorStopping_ > 0) return;
    tcol* link = dev_link;
    if (link == nullptr) return;
    const bool mainBusy = mainWindow() != nullptr && mainWindow()->TestFL() != 0;
    if (mainBusy || link->fl_con != 0) {
        if (link->nd0 == 0) tcon->stop();
        return;
    }
    fl_conbusy = true;
    int n = numberIn(EdNd, -1);
    if (n == 0) n = 255;
    if (n > 255) n = -1;
    if (n >= 0)
        link->sconnect(fl_anycom ? 0 : ncom_sel, n, tcol::SearchMode::Search, kReconnect, kWhoReconnect);
    if (dev_link != nullptr && dev_link->t_connect == 2) {
        fot_file->nd = static_cast<std::uint16_t>(n);
        ncom_sel = dev_link->ncom0;
        ShowStatus("Sensor is connected", 0, platform::colors::clFuchsia);
        tcon->stop();
        deleteMonitorRequests();
        // The sensor answers again; the drawing is live once its first frame has come.
        setFrameLive(false);
        if (fl_MonitorOn) StartMonitor(CBType->currentIndex());
        if (fl_RegMonitor) StartRegMonitor(numberIn(EdReadReg, -1));
    } else if (fl_MonitorOn || fl_RegMonitor) {
        tcon->start();
        setFrameLive(false);
        ++Err;
        errorStatus();
    }
    fl_conbusy = false;
}

void TForm7::TfotTimer() {
    if (!fl_MonitorOn || !fl_FreshFot) return;
    constexpr int kHfskInterval = 10000;
    if (dev_link != nullptr && dev_link->fl_fsk != 0 && Tfot->interval() < kHfskInterval)
        Tfot->setInterval(kHfskInterval);
    int n = fot_file->SearchFot() == 1 ? 1 : fot_file->LastIndex + 1;
    if (const int rc = fot_file->WriteToNextFree(n); rc != 0) {
        // The frame stays fresh: the next tick tries again.
        ShowStatus(platform::Format("Error writing zap%d.fot (%d)", n, rc), 0, clRed);
        return;
    }
    fot_file->FIndex = n;
    fl_FreshFot = false;
}

int TForm7::usr_regval(int regval, int num, int& first) {
    if (num <= 1) return regval;
    const int numUsr = std::min(num, static_cast<int>(avgBuf_.size()));
    if (first == 1) {
        avgLenOld_ = numUsr;
        avgNum0_ = 0;
        avgSh_ = 0;
        first = 0;
    }
    if (numUsr != avgLenOld_) {
        avgLenOld_ = numUsr;
        avgNum0_ = 0;
        avgSh_ = 0;
    }
    avgBuf_[static_cast<std::size_t>(avgSh_)] = static_cast<std::uint16_t>(regval & 0xFFFF);
    avgNum0_ = std::min(avgNum0_ + 1, numUsr);
    avgSh_ = (avgSh_ + 1) % numUsr;
    if (avgSh_ == 0) {
        ShowStatus("Accumulation for averaging is done!", 0, clYellow);
        if (FMVOptions != nullptr && checked(FMVOptions->cbsound)) platform::beep();
    }
    double total = 0;
    for (int i = 0; i < avgNum0_; ++i) total += avgBuf_[static_cast<std::size_t>(i)];
    return static_cast<int>(platform::Round(total / avgNum0_));
}
