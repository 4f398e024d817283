// One shot of the extended-spectrum recorder: the sensor's spectrum block (and, for the first
// shot of a run, its header values, parameter block and interference line) read into the
// snapshot object and written as the next snapshot file.
#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "link/devtypes.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "monitor/fm_comment.h"
#include "monitor/form5.h"
#include "monitor/fot_file.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/timescale.h"

namespace {

// Reads of a shot: queued behind the link's cyclic requests with the lowest weight, each sent
// at most this often.
constexpr int kPriority = 1;
constexpr int kAttempts = 10;
constexpr std::uint16_t kInterferenceAttempts = 20;
constexpr int kSpectrumWords = 125;
constexpr int kTitleWords = 17;
constexpr int kDistanceWords = 6;
constexpr std::uint16_t kExtendedSpectrum = 9;
constexpr std::uint16_t kChannelCode = 5;
// Header layouts of the snapshot file: the old one for firmware without a parameter block.
constexpr double kOldHeaderVersion = 3.02;
constexpr double kParamHeaderVersion = 8.981;
constexpr int kFirstParamBlockFirmware = 30;
constexpr int kFirstInterferenceFirmware = 314;
constexpr int kBeams = 5;
constexpr int kBeams64 = 64;
// Between the header reads and the first spectrum the sensor completes a measurement cycle, so
// the spectrum belongs to the state the header describes. A plain sleep: nothing else may reach
// the sensor meanwhile.
constexpr int kAfterHeaderMs = 300;
// Inclinometer temperature of a sensor without an inclinometer.
constexpr float kNoInclinometer = 2000.0f;
// WriteToFile's result for a snapshot without a version: nothing could read the file back.
constexpr int kNoHeaderYet = 100;
// A deviation word below this holds the frequency in sensor units, not in kHz.
constexpr int kRawFrequencyBelow = 100;

void logLine(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// A read queued on the program's link and collected later. One that a failed shot never
// collects is taken off the queue: its result would stay there with nobody to fetch it.
class QueuedRead {
public:
    QueuedRead(int adr, int nreg) : nreg_(nreg) {
        id_ = queueRead(adr, nreg, {.attempts = kAttempts, .priority = kPriority});
    }
    ~QueuedRead() {
        if (!collected_ && id_ != 0 && dev_link) dev_link->DelItem(id_);
    }
    QueuedRead(const QueuedRead&) = delete;
    QueuedRead& operator=(const QueuedRead&) = delete;

    // Waits for the reply: true with the words on status 0.
    bool wait() {
        collected_ = true;
        words_.assign(static_cast<std::size_t>(nreg_), 0);
        return awaitRequest(id_, words_.data(), nreg_);
    }
    std::uint16_t operator[](int i) const { return words_[static_cast<std::size_t>(i)]; }

private:
    std::int64_t id_ = 0;
    int nreg_;
    bool collected_ = false;
    std::vector<std::uint16_t> words_;
};

int firmware() {
    return dev_link ? dev_link->VerBP : 0;
}

// F0 and DEV from the sensor's words: hi and lo the frequency's two words, d the deviation.
// Old firmware takes the integer to the even neighbour, newer firmware rounds halves up.
void takeFrequency(TFotFile& f, int hi, int lo, int d, bool halvesToEven) {
    if (d < kRawFrequencyBelow) {
        const double x = (hi * 65536.0 + lo) / kF0Step;
        f.f0 = static_cast<double>(halvesToEven ? platform::Round(x) : platform::Trunc(x + 0.5));
        f.dev = d / 1.28;
    } else {
        f.f0 = hi + lo / 65536.0;
        f.dev = d;
    }
}

std::uint16_t sinCode(int word) {
    return platform::Byte(platform::Round(word / 2.56));
}

// Firmware below 30: the header values live in the title block and single registers.
bool captureOldHeader(TFotFile& f) {
    f.NVer = kOldHeaderVersion;
    QueuedRead title(regmap::title_blk, kTitleWords);
    QueuedRead spectrum(regmap::buf_sp15, kSpectrumWords);
    QueuedRead nmax(regmap::nmax, 1);
    // The spectrum read only paces the sensor; its words are not used.
    if (!spectrum.wait()) return false;
    QueuedRead znum(regmap::znum, 1);
    if (!nmax.wait() || !znum.wait() || !title.wait()) return false;
    f.N0 = title[16] & 0xFF;
    f.sin = sinCode(title[4]);
    takeFrequency(f, title[1], title[2], title[3], true);
    f.power = title[0] & 0xFF;
    f.massp = 0;
    f.NMax = nmax[0];
    f.ndv = znum[0];
    return true;
}

// Firmware 30 and later: the parameter block, and from 314 the interference line of the
// measuring channel.
bool captureParamHeader(TFotFile& f) {
    f.NVer = kParamHeaderVersion;
    f.perNum = platform::Word(regmap::par_kol);
    QueuedRead block(regmap::znum, regmap::par_kol);
    QueuedRead pace(regmap::buf_sp15, 1);
    if (!pace.wait() || !block.wait()) return false;
    const int words = std::min<int>(regmap::par_kol, static_cast<int>(f.per.size()));
    for (int i = 0; i < words; ++i) f.per[static_cast<std::size_t>(i)] = block[i];
    f.N0 = f.parWord(regmap::N0) & 0xFF;
    f.sin = sinCode(f.parWord(regmap::sin));
    takeFrequency(f, f.parWord(regmap::f0), f.parWord(regmap::f0_lo), f.parWord(regmap::dev), false);
    f.power = 0;
    f.NMax = platform::Word(f.parWord(regmap::nmax));
    f.ndv = f.per[0];
    f.vnum = f.per[1];
    if (firmware() < kFirstInterferenceFirmware) return true;
    const int channel = f.parWord(regmap::reg);
    // A channel outside the sensor's beams has no line: its address would fall on other registers.
    const int beams = (dev_link->dTip & 0xFF) == devmodel::k64Beam ? kBeams64 : kBeams;
    if (channel < 1 || channel > beams) return true;
    const int length = std::clamp<int>(f.packpom_ln, 0, static_cast<int>(f.pack_pom.size()));
    const std::uint16_t first = platform::Word(regmap::buf_packpom + (channel - 1) * f.packpom_ln);
    return length == 0 || readRegisters(first, f.pack_pom.data(), platform::Word(length),
                                        {.attempts = kInterferenceAttempts});
}

bool captureHeader(TFotFile& f) {
    // The 64-beam model keeps what an earlier capture of its beams left in the snapshot.
    if ((dev_link->dTip & 0xFF) != devmodel::k64Beam) f.ZeroData();
    f.nd = dev_link->nd0 & 0xFF;
    f.reg = kExtendedSpectrum;
    f.nk = kChannelCode;
    f.VerBP = platform::Word(dev_link->VerBP);
    f.SetModel(dev_link->dTip);
    const bool ok = firmware() < kFirstParamBlockFirmware ? captureOldHeader(f) : captureParamHeader(f);
    if (!ok) return false;
    fl_fotpar = false;
    platform::preciseWaitMs(platform::scaledMs(kAfterHeaderMs));
    return true;
}

std::string shotComment() {
    if (!fmComment.built() || !fmComment->CBComment->isChecked()) return {};
    return fmComment->edComment->text().toStdString();
}

// What the packed spectrum's own header says about this shot.
void takeSpectrumHeader(TFotFile& f, const QueuedRead& sp) {
    // The word's high bits are the spectrum's shift: the distance has the low six, as every
    // reader of the word takes them.
    f.dalnost = ((sp[regmap::sp_sdv] % 64) * 65536.0 + sp[regmap::sp_dist]) / 10.0;
    f.amp = sp[regmap::sp_amp];
    f.sled = sp[regmap::sp_sled];
    f.AmpSig = sp[regmap::sp_ampsig];
    f.fl_status = sp[regmap::sp_status];
    f.speed = sp[regmap::sp_speed];
    f.kod_pw = sp[regmap::sp_kod_pw];
    f.inclin.T = kNoInclinometer;
    f.inclin.X = 0.0f;
    f.inclin.Y = 0.0f;
}

// ZAP<n>.FOT in the snapshot folder as the file is named there (a write keeps an existing file's
// name, whatever its letter case), the program's spelling for a new one.
std::string snapshotName(const TFotFile& f, int index) {
    const std::string name = "ZAP" + platform::IntToStr(index) + ".FOT";
    return platform::resolveCaseInsensitive(std::filesystem::path(f.path) / name).filename().string();
}

bool folderMissing(int rc) {
    return rc == ENOENT || rc == ENOTDIR;
}

}  // namespace

bool TForm5::DoFot(int index) {
    return takeShot(index) == Shot::Done;
}

bool TForm5::DoFot(int index, const std::function<bool()>& dropIf, bool& dropped) {
    const Shot shot = takeShot(index, dropIf);
    dropped = shot == Shot::Dropped;
    return shot == Shot::Done;
}

TForm5::Shot TForm5::takeShot(int index, const std::function<bool()>& dropIf) {
    auto linkFailed = [] {
        logLine(msg(msgno::kLinkError));
        return Shot::LinkFailed;
    };
    if (!fot_file || !dev_link || dev_link->t_connect < 2) return linkFailed();
    TFotFile& f = *fot_file;
    if (dev_link->t_connect == 3) dev_link->discon(dev_link->nd0);
    if (fl_fotpar && (!dev_link || !captureHeader(f))) return linkFailed();

    f.SetSig_Len(kSpectrumWords);
    f.comment = shotComment();
    const bool oldFirmware = firmware() < kFirstParamBlockFirmware;
    QueuedRead spectrum(regmap::buf_sp15, kSpectrumWords);
    if (oldFirmware) {
        QueuedRead distance(regmap::l_dist, kDistanceWords);
        QueuedRead ampSig(regmap::amp_sig, 1);
        if (!distance.wait()) return linkFailed();
        f.dalnost = ((distance[0] & 0xFF) * 65536.0 + distance[1]) / 10.0;
        f.amp = distance[2];
        f.sled = distance[3];
        f.power = distance[5] & 0xFF;
        if (!ampSig.wait()) return linkFailed();
        f.AmpSig = ampSig[0];
    }

    platform::processMessages();
    // The caller gave up on the shot before it began (a run stopped): nothing is announced.
    if (dropIf && dropIf()) return Shot::Dropped;
    const bool nextFree = index == 0;
    if (index == 0) {
        f.SearchFot();
        index = f.LastIndex + 1;
    }
    f.FIndex = index;
    logLine(msg(91) + f.path + snapshotName(f, index));

    if (!spectrum.wait()) return linkFailed();
    // The caller gave up on the shot while the echo was read (a run stopped): the file announced
    // is not written, and the log says so.
    if (dropIf && dropIf()) {
        logLine("STOP: " + f.path + snapshotName(f, index) + " not written");
        return Shot::Dropped;
    }
    if (!oldFirmware) takeSpectrumHeader(f, spectrum);
    for (int i = 0; i < kSpectrumWords; ++i) f.Sig[static_cast<std::size_t>(i)] = spectrum[i];

    // A number beyond the folder's range would be written but never found again, and every
    // later shot would replace that file.
    const bool inRange = index > 0 && index <= f.maxfot;
    const int announced = index;
    const int rc = !inRange ? 0 : nextFree ? f.WriteToNextFree(index) : f.WriteToFile(index);
    f.SearchFot();
    if (inRange && rc == 0) {
        // Another writer took the number announced: the log names the file written.
        if (index != announced) {
            f.FIndex = index;
            logLine(msg(91) + f.path + snapshotName(f, index));
        }
        return Shot::Done;
    }
    const std::string reason = !inRange             ? "the number is beyond the snapshot folder's range"
                               : rc == kNoHeaderYet ? "the snapshot has no header yet"
                                                    : std::strerror(rc);
    logLine(msg(msgno::kFileWriteError) + ": ZAP" + platform::IntToStr(index) + ".FOT: " + reason);
    if (inRange && folderMissing(rc)) platform::showMessage(msg(94));
    return Shot::NotWritten;
}
