// The monitor's status bar with its message scheduler, the register monitor's start, the single
// register write, and the texts that describe the shown snapshot and the live frame.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/program_state.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "platform/delphi.h"
#include "platform/ui/qt_platform.h"

namespace {

using platform::colors::clBtnFace;
using platform::colors::clRed;

// Each of the two timed levels holds up to this many waiting texts. An empty string marks a free
// slot, so a text that arrives while every slot is full is lost.
constexpr int kQueueSlots = 21;
constexpr int kMsgBadRegister = 100, kMsgPath = 101, kMsgFactoryNumber = 80, kMsgUnsaved = 102,
              kMsgScale = 103;
constexpr int kMsgLinkError = 14;
// A frame whose AKor equals this value has no normalisation figures, and the scale line then
// leaves out AN, AK and KU.
constexpr int kAKorNone = 50000;
constexpr int kOneShotAttempts = 10;
constexpr int kWhoWriteOne = 15;

void setFontColour(QLabel* l, const QColor& c) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The shortest decimal form of a value, as the runtime's FloatToStr writes it.
std::string shortest(double v) {
    return platform::Format("%g", v);
}

}  // namespace

// ---- status bar ----

void TForm7::ShowStatus(const std::string& text, int level, std::uint32_t colour) {
    auto show = [this](const std::string& t, std::uint32_t c) {
        // 0 is black as a colour value, but callers pass it for "leave the colour as it is".
        if (c != 0) {
            QPalette p = SB1->palette();
            p.setColor(QPalette::Window, platform::toQColor(c));
            SB1->setPalette(p);
        }
        SB1->setText(q(t));
    };
    // There are three levels. Level 2 is a standing text that needs no timer. Levels 0 and 1 are
    // timed texts that hold the bar for one TSB1 period and wait in sb_queue while another timed
    // text shows; level 0 is served first.
    const int cur = sb_level;
    // While a timed text shows, a standing text is dropped, not queued. It can take the bar only
    // after TSB1 has stopped.
    if (level == 2 && cur < 2) {
        if (TSB1->isActive()) return;
        show(text, colour);
        sb_level = 2;
        return;
    }
    // These are shown at once: anything over a standing text, and a level-0 text over a level-1
    // one, which restarts the period. A level-2 text that replaces another level-2 text starts no
    // timer.
    if (cur == 2 || (cur == 1 && level == 0)) {
        show(text, colour);
        sb_level = level;
        if (level < 2) TSB1->start();
        return;
    }
    if (TSB1->isActive()) {
        // Only levels 0 and 1 reach this point. The first free slot takes the text, so with slots
        // 0..4 filled it lands in slot 5, together with its colour.
        const int l = std::clamp(level, 0, 1);
        auto& queue = sb_queue[static_cast<std::size_t>(l)];
        for (int i = 0; i < kQueueSlots; ++i) {
            if (queue[static_cast<std::size_t>(i)].empty()) {
                queue[static_cast<std::size_t>(i)] = text;
                // The colour waits with its text: a failure shown later is still red.
                sb_colours_[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)] = colour;
                break;
            }
        }
        return;
    }
    // The timer is idle and the bar holds a timed text or none, so the text is shown at once and
    // timed.
    show(text, colour);
    sb_level = level;
    TSB1->start();
}

// Each tick shows the next waiting text, level 0 before level 1, and restarts the timer. With both
// queues empty the timer stays stopped, so the last text remains until a new text, of any level,
// takes the bar.
void TForm7::TSB1Timer() {
    TSB1->stop();
    auto& q0 = sb_queue[0];
    // The fuller the level-0 queue, the shorter the next period, and the later checks win. With 16
    // waiting texts slot 15 is filled and the period becomes 100 ms. With that queue empty the
    // period set last is kept.
    if (!q0[0].empty()) TSB1->setInterval(1000);
    if (!q0[10].empty()) TSB1->setInterval(700);
    if (!q0[15].empty()) TSB1->setInterval(100);
    if (!q0[17].empty()) TSB1->setInterval(10);
    for (int l = 0; l < 2; ++l) {
        auto& queue = sb_queue[static_cast<std::size_t>(l)];
        auto& colours = sb_colours_[static_cast<std::size_t>(l)];
        if (queue[0].empty()) continue;
        std::uint32_t colour = colours[0];
        if (colour != 0) {
            QPalette p = SB1->palette();
            p.setColor(QPalette::Window, platform::toQColor(colour));
            SB1->setPalette(p);
        }
        SB1->setText(q(queue[0]));
        // The rest of the queue moves one slot down and the last slot is emptied, so texts come
        // out in the order they arrived.
        std::move(queue.begin() + 1, queue.end(), queue.begin());
        std::move(colours.begin() + 1, colours.end(), colours.begin());
        queue[kQueueSlots - 1].clear();
        colours[kQueueSlots - 1] = 0;
        // sb_level follows the text on the bar, because ShowStatus decides between showing and
        // queueing by comparing against it.
        sb_level = l;
        TSB1->start();
        return;
    }
}

// ---- register monitor and single write ----

int TForm7::StartRegMonitor(int reg) {
    // Register numbers must fit 16 bits. The result is 1 when the register is refused or the read
    // cannot be queued, 2 when there is no link or it is connecting, and 0 when the read is
    // queued.
    if (reg < 0 || reg > 65535) {
        ShowStatus(msg(kMsgBadRegister), 1, clRed);
        return 1;
    }
    // Nothing while the link connects or the reconnect timer is about to: it starts the
    // register monitor itself once connected.
    if (dev_link == nullptr || dev_link->fl_con != 0 || tcon->isActive()) return 2;
    BTSearch->setEnabled(false);
    TSearchAbleBreak->start();
    dev_link->SetMsgHandle(handle_);
    // Every start measures the register's changes from zero again.
    regmon_base = regmon_dl = regmon_dlm = 0;
    // With fl_RegMonitor set, the read is queued with no attempt count and ReadRegPrior, and
    // SBRegMonitor is checked. Otherwise one value is read with up to kOneShotAttempts attempts
    // and priority 0.
    if (fl_RegMonitor) {
        bool ok = false;
        const int n = FMVOptions != nullptr ? FMVOptions->EdNumUsr->text().toInt(&ok) : 1;
        // A field that is not a number, or no options window, gives a count of 1.
        num_usrregval = ok ? n : 1;
        fl_firstusrregval = 1;
        fl_oneregval = 0;
        id_readreg = queueTaggedRead(reg, 1, monmsg::WM_READREG, {.attempts = 0, .priority = ReadRegPrior});
        SBRegMonitor->setChecked(true);
    } else {
        fl_oneregval = 1;
        id_readreg =
            queueTaggedRead(reg, 1, monmsg::WM_READREG, {.attempts = kOneShotAttempts, .priority = 0});
    }
    // queueTaggedRead returns 0 when nothing was queued. The id is then stored as -1 and a red
    // level-0 text reports the busy link.
    if (id_readreg == 0) {
        id_readreg = -1;
        ShowStatus("Монитор регистра не запущен: связь занята", 0, clRed);
        return 1;
    }
    return 0;
}

int TForm7::WriteOneReg(int reg, int value) {
    if (dev_link == nullptr) return 1;
    // A device address of 0 in nd0 is replaced by 255, and that address is used both for
    // connecting and for the write.
    const int nd = dev_link->nd0 == 0 ? 255 : dev_link->nd0;
    // The link connects only when t_connect is below 2. With fl_anycom set, port 0 is passed
    // instead of ncom_sel.
    if (dev_link->t_connect < 2)
        dev_link->sconnect(fl_anycom ? 0 : ncom_sel, nd, tcol::SearchMode::Search, 1, kWhoWriteOne);
    // This is checked again after sconnect, since connecting may still leave t_connect below 2.
    // The error goes to the log and to the bar as a red level-0 text.
    if (dev_link == nullptr || dev_link->t_connect < 2) {
        if (oplog) oplog->Add(msg(kMsgLinkError));
        ShowStatus(msg(kMsgLinkError), 0, clRed);
        return 1;
    }
    // The value is cut to 16 bits, so -1 is written as 65535 and 70000 as 4464, while the log
    // records the number as it was passed.
    const std::uint16_t v = static_cast<std::uint16_t>(value);
    // Returns 0 when written, 1 with no link or connection, and 2 when the write failed.
    if (writeRegisters(reg, &v, 1, {.attempts = WRNum, .address = nd})) {
        if (oplog) oplog->Add("W" + std::to_string(reg) + "," + std::to_string(value));
        return 0;
    }
    if (oplog) oplog->Add("Error writing rgister №" + std::to_string(reg));
    ShowStatus("Error writing register №" + std::to_string(reg), 0, clRed);
    return 2;
}

// ---- texts ----

void TForm7::ShowScaleStatus() {
    ++fl_mu;
    Draw();
    // KMass is read after Draw, and without a built view K is 1. For example, K=2 gives "K=2;
    // 1/K=0.5;", and K=0 shows 1/K as 0.
    const double k = fotwiev.built() != nullptr ? fotwiev->KMass : 1.0;
    sb_scale = platform::Format("K=%4.4g; 1/K=%4.4g;", k, k != 0 ? 1.0 / k : 0.0);
    sb_norm.clear();
    if (fot_file != nullptr && fot_file->AKor != kAKorNone)
        sb_norm =
            platform::Format(" AN=%5d; AK=%5d; KU=%4.2f;", fot_file->ANorm, fot_file->AKor, fot_file->KUsil);
    // This is sent at level 2, so it replaces the bar only while no timed text is showing.
    // Otherwise it is dropped until the next call.
    ShowStatus(sb_scale + sb_norm + sb_cursor + platform::Format("   SUM=%d; ERR=%d; CRC=%d", sum, Err, CRC),
               2, clBtnFace);
    --fl_mu;
}

void TForm7::ShowFotCaption() {
    if (fot_file == nullptr) return;
    const TFotFile& f = *fot_file;
    // While monitoring, or while holding an unsaved frame outside view mode, the caption shows the
    // number after LastIndex, so LastIndex 12 gives Zap13.fot. Otherwise it shows FIndex.
    const int i = (fl_MonitorOn || BTSave->isEnabled()) && !fl_viewmode ? f.LastIndex + 1 : f.FIndex;
    std::string text = msg(kMsgPath) + ": " + f.path + "Zap" + std::to_string(i) + ".fot" + "  " +
                       msg(kMsgFactoryNumber) + " : " + std::to_string(f.ndv);
    if (f.VerBP >= 30) text += "; Vnum = " + std::to_string(f.vnum);
    GB1->setTitle(q(text));
}

void TForm7::ShowFotInfo() {
    // Nothing here changes while the monitor runs or no snapshot object exists.
    if (fl_MonitorOn || fot_file == nullptr) return;
    const TFotFile& f = *fot_file;
    ShowExtraParams();
    lbHint->hide();
    // An index one past maxfot names no snapshot, so the title keeps only the folder path.
    if (f.FIndex == f.maxfot + 1)
        GB1->setTitle(q(msg(kMsgPath) + ": " + f.path));
    else
        ShowFotCaption();
    lbf1->clear();
    lbf2->clear();
    lbf3->clear();
    const bool unsaved = BTSave->isEnabled() && !fl_viewmode;
    // An unsaved frame (save enabled, not view mode) is headed by the unsaved-frame text instead
    // of its file name.
    const std::string head = unsaved ? msg(kMsgUnsaved) : "Zap" + std::to_string(f.FIndex) + ".fot";
    lbf1->setText(q(head + "; ModBus №: " + std::to_string(f.nd) + ";  " + msg(kMsgFactoryNumber) + ": " +
                    std::to_string(f.ndv) + ";  NK= " + std::to_string(f.nk) +
                    ";  REG= " + std::to_string(f.reg) + ";  " + f.FDateTime +
                    "; Power=" + std::to_string(f.power) + ";"));
    std::string t2;
    // Frames with reg 4 get the short line and leave lbf2 in its earlier colour. Other frames turn
    // it red when sled is positive and white otherwise.
    if (f.reg == 4) {
        t2 = "N0=" + std::to_string(f.N0) + ";  " + "SIN= " + std::to_string(f.sin) +
             ";  DEV=" + std::to_string(static_cast<int>(f.dev)) + ";  F0=" + platform::Format("%5.1f", f.f0);
    } else {
        setFontColour(lbf2, f.sled > 0 ? QColor(255, 0, 0) : QColor(255, 255, 255));
        t2 = "L= " + shortest(f.dalnost) + "; AmpSp= " + std::to_string(f.amp) +
             "; AmpSig= " + std::to_string(f.AmpSig) + "; sled=" + std::to_string(f.sled) +
             "; N0=" + std::to_string(f.N0) + "; NMax=" + std::to_string(f.NMax) +
             "; SIN= " + std::to_string(f.sin) + "; DEV=" + std::to_string(platform::Round(f.dev)) +
             "; F0=" + platform::Format("%5.1f", f.f0);
        if (f.reg == 9) {
            if (f.VerBP >= 30) t2 += "; STATUS=" + std::to_string(f.fl_status) + "  ";
            std::string bits, hint;
            // The status word is written as 16 digits, high bit first, so 5 gives
            // 0000000000000101. The tooltip lists the names of the set bits from bit 0 upward, one
            // per line. toolEvent lets it show only after lbf2MouseMove has flagged the pointer
            // within the digits' band.
            for (int b = 15; b >= 0; --b) bits += (f.fl_status >> b & 1) ? '1' : '0';
            for (int b = 0; b < 16; ++b) {
                if (!(f.fl_status >> b & 1)) continue;
                if (!hint.empty()) hint += "\r\n";
                hint += status_bits[static_cast<std::size_t>(b)];
            }
            t2 += bits;
            lbf2->setToolTip(q(hint));
            if (f.VerBP >= 70)
                t2 += f.model == devmodel::k64Beam ? platform::Format("; Level= %d cm", f.lvl_7k20)
                                                   : "; Spd=" + std::to_string(f.speed) + "  ";
        }
    }
    lbf2->setText(q(t2));
    std::string t3;
    if (f.reg == 2) t3 = msg(kMsgScale) + " = " + std::to_string(f.massp) + " ";
    if (f.reg == 3) t3 = msg(kMsgScale) + " = " + std::to_string(f.massig) + " ";
    // For reg 9 from VerBP 30 on, the voltage line replaces the scale text. kod_pw 123 shows
    // Uc=12.3.
    if (f.reg == 9 && f.VerBP >= 30) {
        t3 = platform::Format("Uc=%2.1f; ", f.kod_pw / 10.0);
        const int inc = f.fl_Inclin;
        // The inclinometer code chooses the text. Code 0 gives T, X and Y. Code 1700 gives the
        // code with X and Y. Code 1900 gives the code alone. Codes 33001..37499 give T with X and
        // Y marked as errors. Any other code adds nothing.
        if (inc == 0)
            t3 += platform::Format(" T=%2.1f; X=%2.1f; Y=%2.1f; ", f.inclin.T, f.inclin.X, f.inclin.Y);
        else if (inc == 1700)
            t3 += platform::Format("IE:%d; X=%2.1f; Y=%2.1f; ", 1700, f.inclin.X, f.inclin.Y);
        else if (inc == 1900)
            t3 += "IE:1900";
        else if (inc >= 33001 && inc <= 37499)
            t3 += platform::Format(" T=%2.1f; X=error; Y=error", f.inclin.T);
    }
    t3 += "Comment: " + f.comment;
    lbf3->setText(q(t3));
    // The labels span the group box's inner width less 20, never below 0.
    const int w = std::max(GB1->contentsRect().width() - 20, 0);
    for (QLabel* l : {lbf1, lbf2, lbf3}) l->resize(w, l->height());
}

void TForm7::ShowLiveValues() {
    if (fot_file == nullptr) return;
    ++fl_mu;
    const TFotFile& f = *fot_file;
    if (fotwiev.built() != nullptr)
        fotwiev->fl_Level = FMVOptions != nullptr && FMVOptions->cbLevel->isChecked();
    ShowExtraParams();
    lbHint->hide();
    // When all three distances are zero, the current frame's distance becomes the base. With a
    // base of 100, frames at 103 and then 98 give dL of 3 and -2, while dLm keeps 3, the larger in
    // size.
    if (dist_base == 0 && dist_dl == 0 && dist_dlm == 0) dist_base = f.dalnost;
    dist_dl = f.dalnost - dist_base;
    if (std::fabs(dist_dlm) < std::fabs(dist_dl)) dist_dlm = dist_dl;
    lbnd->setText(q(platform::Format("Nd= %d", f.nd)));
    ShowFotCaption();
    lbL->setText(q(platform::Format("L= %6.6g", f.dalnost)));
    lbdl->setText(q(platform::Format("dL= %6.6g", dist_dl)));
    lbdlm->setText(q(platform::Format("dLm= %6.6g", dist_dlm)));
    lbAmp->setText(q(platform::Format("ASp= %d", f.amp)));
    lbASig->setText(q(platform::Format("ASig= %d", f.AmpSig)));
    if (f.VerBP >= 70)
        lbspeed->setText(q(f.model == devmodel::k64Beam ? platform::Format("Level= %d cm", f.lvl_7k20)
                                                        : platform::Format("Spd= %d cm/min", f.speed)));
    // The bits follow the link's VerBP, not the frame's. At 30 or lower, all sixteen labels read 0
    // and STATUS shows no number.
    const int linkVer = dev_link != nullptr ? dev_link->VerBP : 0;
    if (linkVer <= 30) {
        lbStatD->setText(QStringLiteral("STATUS"));
        for (QLabel* l : lbst) l->setText(QStringLiteral("0"));
    } else {
        QString hint;
        for (int b = 0; b < 16; ++b) {
            const bool set = (f.fl_status >> b & 1) != 0;
            lbst[static_cast<std::size_t>(b)]->setText(QString::number(set ? 1 : 0));
            if (!set) continue;
            if (!hint.isEmpty()) hint += QStringLiteral("\r\n");
            hint += q(status_bits[static_cast<std::size_t>(b)]);
        }
        lbStatD->setText(q(platform::Format("STATUS= %d", f.fl_status)));
        lbStatD->setToolTip(hint);
        for (QLabel* l : lbst) l->setToolTip(hint);
    }
    setFontColour(lbSled, f.sled > 0 ? QColor(255, 0, 0) : QColor(0, 128, 0));
    if (fotwiev.built() != nullptr && (fotwiev->reg == 2 || fotwiev->reg == 9) && FMVOptions != nullptr) {
        fotwiev->ShowN0_NMax = FMVOptions->CBN0NMax->isChecked();
        // The lines follow N0 and NMax on each frame only while fl_1 is 0. moveAutoSizeLine sets
        // fl_1 to 1 when the user places a line, and from then on the frames leave the lines where
        // they are.
        if (FMVOptions->CBASizeToN0Nmax->isChecked() && fl_1 == 0) {
            fotwiev->SetAutoSizeLn1(f.N0);
            fotwiev->SetAutoSizeLn2(f.NMax);
        }
    }
    auto common = [&] {
        lbSin->setText(q(platform::Format("SIN= %d", f.sin)));
        lbdev->setText(q(platform::Format("DEV= %d", static_cast<int>(platform::Round(f.dev)))));
        lbf0->setText(q(platform::Format("F0= %5.1f", f.f0)));
    };
    const QColor blue(0, 0, 255), red(255, 0, 0);
    if (f.reg == 9) {
        if (fotwiev.built() != nullptr && FMVOptions != nullptr) {
            // Each overlay also needs cbp checked, not only its own box.
            fotwiev->ShowProlazDec = FMVOptions->cbShowProlaz->isChecked() && FMVOptions->cbp->isChecked();
            fotwiev->ShowAmpkr = FMVOptions->cbShowAmpKr->isChecked() && FMVOptions->cbp->isChecked();
        }
        lbSled->setText(q(platform::Format("SLED= %d", f.sled)));
        common();
        for (QLabel* l : {lbT, lbX, lbY}) l->clear();
        const int inc = f.fl_Inclin;
        // The tilt labels are filled only when VerBP is above 30, and otherwise stay cleared.
        // Values are blue and codes or errors are red.
        if (f.VerBP > 30) {
            if (inc == 0) {
                for (QLabel* l : {lbT, lbX, lbY}) setFontColour(l, blue);
                lbT->setText(q(platform::Format("T= %3.3g", f.inclin.T)));
                lbX->setText(q(platform::Format("X= %3.3g", f.inclin.X)));
                lbY->setText(q(platform::Format("Y= %3.3g", f.inclin.Y)));
            } else if (inc == 1700) {
                setFontColour(lbT, red);
                setFontColour(lbX, blue);
                setFontColour(lbY, blue);
                lbT->setText(QStringLiteral("IE:1700"));
                lbX->setText(q(platform::Format("X= %3.3g", f.inclin.X)));
                lbY->setText(q(platform::Format("Y= %3.3g", f.inclin.Y)));
            } else if (inc == 1900) {
                for (QLabel* l : {lbT, lbX, lbY}) setFontColour(l, red);
                lbT->setText(QStringLiteral("IE:1900"));
            } else if (inc >= 33001 && inc <= 37499) {
                setFontColour(lbT, blue);
                setFontColour(lbX, red);
                setFontColour(lbY, red);
                lbT->setText(q(platform::Format("T= %3.3g", f.inclin.T)));
                lbX->setText(QStringLiteral("X= error"));
                lbY->setText(QStringLiteral("Y= error"));
            }
        }
    } else {
        // Frames with reg 4 leave the SLED text as it was, though its colour still follows sled.
        if (f.reg != 4) lbSled->setText(q(platform::Format("SLED= %d", f.sled)));
        common();
        for (QLabel* l : {lbT, lbX, lbY}) l->clear();
    }
    // Colours set above are the live ones; a frame shown while not live keeps the grey.
    showLiveMark();
    --fl_mu;
}
