// The snapshot viewer's search: the filter, the walks through the folder in every direction with
// their STOP button and progress text, the averaging of matching spectra into a new snapshot,
// and showing the snapshot found.
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>

#include "link/msgtab.h"
#include "link/regmap.h"
#include "monitor/busy_count.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_filter.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"
#include "platform/delphi.h"
#include "platform/messages.h"

namespace {

constexpr int kKindSpectrum7 = 2;
constexpr int kKindExtended = 9;
constexpr int kLoadMissing = 1000;
constexpr int kNoSnapshotMessage = 104;
// The window stays responsive during a walk: its messages are delivered every this many files.
constexpr int kPumpEvery = 10;
// Sample positions the averaging adds up.
constexpr int kAveragePositions = 1001;
constexpr int kTextX = 20, kFirstLineY = 20, kSecondLineY = 40;

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool hasText(const QLineEdit* e) {
    return e != nullptr && !e->text().isEmpty();
}

// Delivers the window's messages every tenth file, so that STOP and the progress text work.
class Pump {
public:
    void operator()() {
        if (++files_ % kPumpEvery == 0) platform::processMessages();
    }

private:
    int files_ = 0;
};

}  // namespace

bool fotMatches(const TFotFile& s, const FotFilter& f) {
    if (s.reg > 255 || !f.types.test(s.reg)) return false;
    if (f.byAddress && f.address != s.nd) return false;
    if (f.byNumber && f.number != s.ndv) return false;
    if (f.byF0 && platform::Round(s.f0) != f.f0) return false;
    if (!f.commentPrefix.empty() && !startsWith(s.comment, f.commentPrefix)) return false;
    if (s.reg == kKindExtended && s.hasPar(regmap::reg) && f.regs.any()) {
        const int mode = s.parWord(regmap::reg);
        if (mode > 255 || !f.regs.test(static_cast<std::size_t>(mode))) return false;
    }
    return !(f.averaging && startsWith(s.comment, avsp_prefix));
}

FotFilter currentFotFilter() {
    FotFilter f;
    if (Form7.get() != nullptr) {
        f.types = Form7->ShowFotTypes;
        f.regs = Form7->ShowReg;
        f.address = Form7->ShowMB;
        f.number = Form7->ShowZN;
        f.f0 = Form7->ShowF0;
    }
    if (FMVOptions != nullptr) {
        f.byAddress = hasText(FMVOptions->EdMB);
        f.byNumber = hasText(FMVOptions->EdZN);
        f.byF0 = hasText(FMVOptions->edF0);
        f.commentPrefix = FMVOptions->edComment->text().toStdString();
        f.averaging = FMVOptions->cbssp->isChecked();
    }
    return f;
}

bool FotMatchesFilter() {
    return fot_file != nullptr && fotMatches(*fot_file, currentFotFilter());
}

void TForm7::createViewerControls() {
    ShowFotTypes.reset();
    for (int kind : {2, 3, 4, 9}) ShowFotTypes.set(static_cast<std::size_t>(kind));
    ShowReg.reset();
    for (int mode = 1; mode <= 64; ++mode) ShowReg.set(static_cast<std::size_t>(mode));
    btStopSearch = new QPushButton(QStringLiteral("STOP"), Panel1);
    btStopSearch->setObjectName(QStringLiteral("btStopSearch"));
    btStopSearch->setGeometry(660, 4, 60, 26);
    btStopSearch->hide();
    connect(btStopSearch, &QPushButton::clicked, this, [this] { btStopSearchClick(); });
    // The save, zoom and auto-size buttons and the normalisation box are the live face's too:
    // they are made with it.
    tfiltr = new QTimer(this);
    tfiltr->setObjectName(QStringLiteral("tfiltr"));
    tfiltr->setInterval(50);
    connect(tfiltr, &QTimer::timeout, this, [this] { tfiltrTimer(); });
}

void TForm7::btStopSearchClick() {
    fl_stopfiltr = true;
}

void TForm7::tfiltrTimer() {
    if (fl_stopfiltr) {
        tfiltr->stop();
        return;
    }
    ShowStatus(platform::Format("Searching: zap%d.fot", filtr_index), 2, 0);
}

// Loads `index` for a walk of `kind`. A missing file (deleted behind the scan) makes the folder
// be scanned again and the walk take one single step; false when that finds nothing either.
bool TForm7::loadForWalk(int index, int kind, int& at) {
    TFotFile& f = *fot_file;
    at = index;
    filtr_index = at;
    if (f.LoadFromFile(at) != kLoadMissing) return true;
    if (f.SearchFot() != 0) return false;
    switch (kind) {
        case 1:
            at = f.firstIndex;
            break;
        case 2:
            at = f.LastIndex;
            break;
        case 3:
        case 5:
        case 7:
            at = f.PrevFot();
            break;
        default:
            at = std::min(f.NextFot(), f.LastIndex);
            break;
    }
    filtr_index = at;
    return f.LoadFromFile(at) != kLoadMissing;
}

int TForm7::SearchFiltr(int ind, std::uint8_t SearchType, bool usr) {
    platform::processMessages();
    if (fl_sf) return kSearchBusy;
    if (fot_file == nullptr) return -1;
    fl_sf = true;
    BusyCount busy(fl_mu);
    int result = -1;
    if (SearchType > 8) {
        fl_sf = false;
        return result;
    }
    const bool averaging = usr || (FMVOptions != nullptr && FMVOptions->cbssp->isChecked());
    TFotFile& f = *fot_file;
    if (SearchType == 0 && f.LoadFromFile(ind) == 0 && !averaging && FotMatchesFilter()) {
        result = ind;
    } else if (SearchType == 0 && averaging) {
        f.SearchFot();
        result = averagePass();
    } else {
        if (SearchType == 0) f.SearchFot();
        fl_stopfiltr = false;
        filtr_index = ind;
        btStopSearch->show();
        tfiltr->start();
        result = SearchType == 0 ? linearSearch() : searchWalk(ind, SearchType);
        btStopSearch->hide();
        tfiltr->stop();
        fl_stopfiltr = true;
    }
    fl_sf = false;
    return result;
}

// Kind 0 without averaging: forward from the first snapshot the scan found. Only the indexes
// the scan found are visited: a missing one could never pass (its load leaves kind 0).
int TForm7::linearSearch() {
    TFotFile& f = *fot_file;
    Pump pump;
    auto it = f.FotList.lower_bound(f.firstIndex);
    while (it != f.FotList.end()) {
        if (fl_filtchanged) {
            fl_filtchanged = false;
            it = f.FotList.lower_bound(1);
            if (it == f.FotList.end()) break;
        }
        const int i = *it;
        filtr_index = i;
        f.LoadFromFile(i);
        if (FotMatchesFilter()) return i;
        pump();
        if (fl_stopfiltr) break;
        // The table may have changed during the pump (a recorder, a failed open).
        it = f.FotList.upper_bound(i);
    }
    return -1;
}

// Kinds 1 to 8.
int TForm7::searchWalk(int ind, int kind) {
    TFotFile& f = *fot_file;
    if (f.firstIndex == f.maxfot + 1 || f.LastIndex == f.maxfot + 1) f.SearchFot();
    Pump pump;
    int i = 0;
    if (kind == 1 || kind == 2) {
        int next = kind == 1 ? f.firstIndex : f.LastIndex;
        for (;;) {
            if (!loadForWalk(next, kind, i)) return -1;
            if (FotMatchesFilter()) return i;
            pump();
            if (fl_stopfiltr) return -1;
            next = kind == 1 ? f.NextFot() : f.PrevFot();
            // The end of the folder: the step stays where it is.
            if (next == i || next > f.LastIndex || next < f.firstIndex) return -1;
        }
    }
    if (ind >= 0) f.FIndex = ind;
    const bool forward = kind % 2 == 0;
    bool moved = true;
    do {
        const int before = f.FIndex;
        int next = 0;
        switch (kind) {
            case 3:
                next = f.PrevFot();
                break;
            case 4:
                next = f.NextFot();
                break;
            case 5:
                next = f.PrevFot10();
                break;
            case 6:
                next = f.NextFot10();
                break;
            case 7:
                next = f.PrevFot100();
                break;
            default:
                next = f.NextFot100();
                break;
        }
        if (forward) next = std::min(next, f.LastIndex);
        if (!loadForWalk(next, kind, i)) return -1;
        if (FotMatchesFilter()) return i;
        pump();
        moved = i != before;
    } while ((forward ? i < f.LastIndex : i > f.firstIndex) && !fl_stopfiltr && (kind <= 4 || moved));
    return -1;
}

namespace {

struct Accumulators {
    std::array<long double, kAveragePositions> sums{};
    std::uint64_t amp = 0;
    std::uint64_t ampSig = 0;
    std::int64_t count = 0;
    int shortest = 1000;
    int lastUsed = -1;

    void clear() { *this = Accumulators{}; }
};

}  // namespace

// Averages the matching extended spectra of the folder, each weighted by its signal amplitude,
// into a new snapshot after the last one. An averaged snapshot met on the way starts the average
// again after it.
int TForm7::averagePass() {
    TFotFile& f = *fot_file;
    auto acc = std::make_unique<Accumulators>();
    Pump pump;
    // The same progress text as the walks; no STOP, since a partial average is not offered.
    fl_stopfiltr = false;
    tfiltr->start();
    for (auto it = f.FotList.lower_bound(f.firstIndex); it != f.FotList.end() && *it <= f.LastIndex;) {
        const int i = *it;
        filtr_index = i;
        f.LoadFromFile(i);
        pump();
        if (f.comment.find(avsp_prefix) != std::string::npos) acc->clear();
        // A snapshot without samples has nothing to add.
        if (FotMatchesFilter() && f.gl > 0) {
            acc->shortest = std::min<int>(acc->shortest, f.gl);
            acc->lastUsed = i;
            ++acc->count;
            acc->amp += f.amp;
            acc->ampSig += f.AmpSig;
            const int n = std::min<int>(f.gl, kAveragePositions);
            for (int k = 0; k < n; ++k)
                acc->sums[k] += static_cast<long double>(static_cast<std::int64_t>(f.GrData[k]) * f.AmpSig);
        }
        it = f.FotList.upper_bound(i);
    }
    tfiltr->stop();
    fl_stopfiltr = true;
    if (acc->count == 0) return -1;

    f.LoadFromFile(acc->lastUsed);
    const auto count = static_cast<long double>(acc->count);
    const std::int64_t ampSig = platform::Round(static_cast<double>(acc->ampSig / count));
    if (ampSig == 0) {
        // Every weight is 0: the mean signal would divide by it.
        ShowStatus("Average spectrum: AmpSig = 0, nothing written", 0, platform::colors::clRed);
        return -1;
    }
    f.amp = platform::Word(platform::Round(static_cast<double>(acc->amp / count)));
    f.AmpSig = static_cast<std::uint32_t>(ampSig);
    f.comment = avsp_prefix + "| " + f.comment;
    const int n = std::min<int>(f.gl, kAveragePositions);
    for (int k = 0; k < n; ++k)
        f.GrData[k] =
            static_cast<std::int32_t>(platform::Round(static_cast<double>(acc->sums[k] / count / ampSig)));
    f.SetGr_Len(acc->shortest);
    if (f.PackSp() == 1) {
        // Old snapshots keep their spectrum unpacked: the averaged samples are the signal.
        std::copy_n(f.GrData.begin(), f.gl, f.Sig.begin());
        f.SetSig_Len(f.gl);
    }
    int written = f.LastIndex + 1;
    if (f.WriteToNextFree(written) != 0) return -1;
    f.SearchFot();
    if (FMVOptions != nullptr) FMVOptions->cbssp->setChecked(false);
    return written;
}

void TForm7::showNoSnapshot() {
    fot_file->ZeroData();
    ShowParamBlock();
    QImage& pic = viewimage->picture();
    pic.fill(Qt::black);
    QPainter p(&pic);
    QFont font = p.font();
    font.setPointSize(10);
    p.setFont(font);
    p.setPen(QColor(0, 255, 0));
    auto text = [&](int y, const std::string& s) {
        p.drawText(QRect(kTextX, y, 2000, 200), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                   QString::fromStdString(s));
    };
    text(kFirstLineY, msg(kNoSnapshotMessage, 0) + " " + msg(kNoSnapshotMessage, 1));
    text(kSecondLineY, msg(kNoSnapshotMessage, 2));
    p.end();
    viewimage->showPicture();
}

void TForm7::load(int index) {
    if (viewimage == nullptr || !isVisible() || fot_file == nullptr || fotwiev.built() == nullptr) return;
    BusyCount busy(fl_mu);
    if (!fl_MonitorOn) BTSave->setEnabled(false);
    if (index < 0) {
        if (!fl_MonitorOn) showNoSnapshot();
        return;
    }
    const int oldReg = fotwiev->reg;
    if (index != fot_file->FIndex) fot_file->LoadFromFile(index);
    ShowFotInfo();
    ShowParamBlock();
    platform::processMessages();
    fot_file->fl_anorm = cbAmpNorm->isChecked();
    fotwiev->LoadData(fot_file);
    fotwiev->SetFotType(static_cast<std::uint8_t>(fot_file->reg));
    for (QPushButton* b : {BTZoomIn, BTZoomOut, BTAutoSize}) b->setEnabled(true);
    if (fotwiev->reg == kKindSpectrum7 || fotwiev->reg == kKindExtended) {
        if (FMVOptions != nullptr) {
            fotwiev->ShowN0_NMax = FMVOptions->CBN0NMax->isChecked();
            if (fotwiev->reg == kKindExtended) {
                const bool inSensor = FMVOptions->cbp->isChecked();
                fotwiev->ShowProlazDec = FMVOptions->cbShowProlaz->isChecked() && inSensor;
                fotwiev->ShowAmpkr = FMVOptions->cbShowAmpKr->isChecked() && inSensor;
            }
            if (FMVOptions->CBASizeToN0Nmax->isChecked() && fl_1 == 0) {
                fotwiev->SetAutoSizeLn1(fotwiev->N0);
                fotwiev->SetAutoSizeLn2(fotwiev->NMax);
            }
        }
        if (fotwiev->reg != oldReg) fotwiev->LoadData(fot_file);
    }
    ShowScaleStatus();
}
