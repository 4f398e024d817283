// The echo-frame record shared by the signal, tracking and 7-bit spectrum recorders.
#include "monitor/echo_record.h"

#include <QCheckBox>
#include <QLineEdit>
#include <cstring>
#include <memory>
#include <vector>

#include "link/devtypes.h"
#include "link/echo_header.h"
#include "link/msgtab.h"
#include "link/regaccess.h"
#include "link/regmap.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/program_state.h"
#include "monitor/fm_comment.h"
#include "monitor/fot_file.h"
#include "platform/clock.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/timescale.h"

namespace echorecord {
namespace {

constexpr int kPriority = 1;
constexpr int kBlockAttempts = 10;
constexpr int kTitleWords = 17;
constexpr int kSignalSamples = 509;
constexpr int kSpectrum8Samples = 223;
constexpr int kTrackingSamples = 587;
constexpr int kTrackingFrameLength = 592;
constexpr double kHeaderVersion = 3.02;
constexpr int kFirstParamBlockFirmware = 30;
constexpr int kRawFrequencyBelow = 100;
// The sensor completes a measurement cycle between the header and the recorded frame.
constexpr int kAfterHeaderMs = 300;

struct Traits {
    int reg, nk;
    int headerAttemptsNew, headerAttemptsOld, sampleAttempts;
    int samples;
    bool readsTitle;  // sled and AmpSig from the sensor
};

// An unlisted kind gets all-zero traits, so no samples are copied and reg and nk are stored as 0.
Traits traits(Kind k) {
    switch (k) {
        case Kind::Signal:
            return {3, 33, 2, 2, 2, kSignalSamples, true};
        case Kind::Tracking:
            return {4, 20, 2, 5, 1, kTrackingSamples, false};
        case Kind::Spectrum8:
            return {2, 2, 2, 2, 3, kSpectrum8Samples, true};
    }
    return {};
}

void logLine(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// A request queued on the link and collected later; one never collected is taken off the
// queue, so that a failed record leaves no orphan result behind.
class Queued {
public:
    // The object owns one queued request id; an id of 0 is treated as nothing to take off the
    // queue.
    explicit Queued(std::int64_t id) : id_(id) {}
    ~Queued() {
        if (!collected_ && id_ != 0 && dev_link) dev_link->DelItem(id_);
    }
    Queued(const Queued&) = delete;
    Queued& operator=(const Queued&) = delete;
    // The request counts as collected once waited on, even if the wait fails, so the destructor
    // never removes a request that was already awaited.
    bool wait() {
        collected_ = true;
        return awaitRequest(id_, words_.data(), kRequestWords);
    }
    std::uint16_t operator[](int i) const { return words_[static_cast<std::size_t>(i)]; }

private:
    std::int64_t id_ = 0;
    bool collected_ = false;
    RequestBuffer words_{};
};

std::int64_t readRegs(int adr, int n, int attempts) {
    return queueRead(adr, n, {.attempts = attempts, .priority = kPriority});
}

std::int64_t frameRequest(Kind k, int scale, int attempts) {
    const RegOptions options{.attempts = attempts, .priority = kPriority};
    switch (k) {
        case Kind::Signal:
            return queueEchoFrame(EchoFrame::Signal, scale, options);
        case Kind::Tracking:
            return queueEchoFrame(EchoFrame::Tracking, kTrackingFrameLength, options);
        case Kind::Spectrum8:
            return queueEchoFrame(EchoFrame::Spectrum8, scale, options);
    }
    return 0;
}

// Outside tracking, or when d is below 100, the frequency is rebuilt from the two 16-bit halves
// and divided by kF0Step, and d=128 gives dev 100.0. For tracking with d of 100 or more, the
// halves are read as whole and fraction, so hi=5, lo=32768, d=150 give f0 5.5 and dev 150.
void takeFrequency(TFotFile& f, Kind k, int hi, int lo, int d) {
    if (k != Kind::Tracking || d < kRawFrequencyBelow) {
        f.f0 = static_cast<double>(platform::Round((hi * 65536.0 + lo) / kF0Step));
        f.dev = d / 1.28;
    } else {
        f.f0 = hi + lo / 65536.0;
        f.dev = d;
    }
}

// The word is scaled down by 2.56, so a word of 256 gives code 100.
std::uint16_t sinCode(int word) {
    return platform::Byte(platform::Round(word / 2.56));
}

// Fills the file's header fields once, with the frame request queued beside the register reads so
// they run together. It clears fl_fotpar only on success, so a failed header is captured again on
// the next record.
bool captureHeader(TFotFile& f, Kind k, int scale, const Traits& t) {
    f.nd = dev_link->nd0 & 0xFF;
    f.NVer = kHeaderVersion;
    f.reg = static_cast<std::uint16_t>(t.reg);
    f.nk = static_cast<std::uint16_t>(t.nk);
    const bool newFirmware = dev_link->VerBP >= kFirstParamBlockFirmware;
    if (k == Kind::Signal) f.massig = platform::Byte(scale);
    if (k == Kind::Spectrum8) {
        f.massp = platform::Byte(scale);
        if (newFirmware) f.massig = platform::Byte(scale);
    }
    if (k == Kind::Tracking) f.massp = f.massig = f.sled = f.AmpSig = 0;
    if (newFirmware) {
        // On firmware 30 or later, one block from znum covering par_kol registers replaces the
        // separate title, nmax and znum reads. If the frame wait fails, the block is never
        // collected and its destructor takes it off the queue.
        Queued block(readRegs(regmap::znum, regmap::par_kol, kBlockAttempts));
        Queued frame(frameRequest(k, scale, t.headerAttemptsNew));
        if (!frame.wait() || !block.wait()) return false;
        // Register numbers are turned into offsets from znum, so block[0] is znum itself.
        auto word = [&](int reg) { return block[reg - regmap::znum]; };
        f.N0 = word(regmap::N0) & 0xFF;
        takeFrequency(f, k, word(regmap::f0), word(regmap::f0_lo), word(regmap::dev));
        f.sin = sinCode(word(regmap::sin));
        f.power = 0;
        f.NMax = word(regmap::nmax);
        f.ndv = block[0];
    } else {
        Queued title(readRegs(regmap::title_blk, kTitleWords, kBlockAttempts));
        Queued frame(frameRequest(k, scale, t.headerAttemptsOld));
        Queued nmax(readRegs(regmap::nmax, 1, 1));
        if (!frame.wait()) return false;
        // znum is queued only after the frame has returned.
        Queued znum(readRegs(regmap::znum, 1, 5));
        if (!nmax.wait() || !znum.wait() || !title.wait()) return false;
        f.N0 = title[16] & 0xFF;  // the byte at offset 32
        takeFrequency(f, k, title[1], title[2], title[3]);
        f.sin = sinCode(title[4]);
        f.power = title[0] & 0xFF;
        f.NMax = nmax[0];
        f.ndv = znum[0];
    }
    fl_fotpar = false;
    // Tracking skips the pause. For the other kinds, the scaled 300 ms lets the sensor finish a
    // cycle before the recorded frame is requested.
    if (k != Kind::Tracking) platform::preciseWaitMs(platform::scaledMs(kAfterHeaderMs));
    return true;
}

}  // namespace

Outcome record(Kind kind, int scale) {
    const Traits t = traits(kind);
    const std::string linkError = msg(msgno::kLinkError);
    // Every link failure logs the same link error line before returning LinkFailed.
    auto linkFailed = [&] {
        logLine(linkError);
        return Outcome::LinkFailed;
    };
    // A t_connect below 2 counts as no link. At 3 the device is disconnected, and tracking
    // reconnects by search, using address 255 when nd0 is 0.
    if (!fot_file || !dev_link || dev_link->t_connect < 2) return linkFailed();
    if (dev_link->t_connect == 3) {
        dev_link->discon(dev_link->nd0);
        if (kind == Kind::Tracking) {
            const int nd = dev_link->nd0 == 0 ? 255 : dev_link->nd0;
            dev_link->sconnect(dev_link->ncom0, nd, tcol::SearchMode::Search, 1, 42);
            if (dev_link->t_connect < 2) return linkFailed();
        }
    }
    TFotFile& f = *fot_file;
    // The header is read only while fl_fotpar is set, and a header failure ends the record as a
    // link failure.
    if (fl_fotpar && !captureHeader(f, kind, scale, t)) return linkFailed();
    // A spectrum record stamps reg, nk and massp even when the header was not read this time.
    if (kind == Kind::Spectrum8) {
        f.reg = static_cast<std::uint16_t>(t.reg);
        f.nk = static_cast<std::uint16_t>(t.nk);
        f.massp = platform::Byte(scale);
    }

    // The frame, sled and AmpSig requests are all queued before any wait, so they overlap. An
    // early return below leaves the rest uncollected, and their destructors remove them from the
    // queue.
    Queued frame(frameRequest(kind, scale, t.sampleAttempts));
    std::unique_ptr<Queued> sled, ampSig;
    if (t.readsTitle) {
        sled = std::make_unique<Queued>(readRegs(regmap::sled, 1, 2));
        ampSig = std::make_unique<Queued>(readRegs(regmap::amp_sig, 1, 2));
    }
    if (fmComment.built() && fmComment->CBComment->isChecked())
        f.comment = fmComment->edComment->text().toStdString();
    if (t.readsTitle) {
        if (!sled->wait()) return linkFailed();
        f.sled = (*sled)[0];
        if (!ampSig->wait()) return linkFailed();
        f.AmpSig = (*ampSig)[0];
    }
    if (!frame.wait()) return linkFailed();
    // A tracking frame has no echo header, so amp and dalnost keep their earlier values.
    if (kind != Kind::Tracking) {
        const echoframe::Header h = echoframe::header(frame);
        f.amp = h.amp;
        f.dalnost = h.dalnost;
    }
    f.SetSig_Len(t.samples);
    for (int i = 0; i < t.samples; ++i)
        f.Sig[static_cast<std::size_t>(i)] = kind == Kind::Tracking ? frame[i] & 0xFF : frame[i];

    // The next number is one past the last file found, and it is kept as announced to detect a
    // change after writing.
    f.SearchFot();
    int n = f.LastIndex + 1;
    const int announced = n;
    const std::string nstr = platform::IntToStr(n);
    switch (kind) {
        case Kind::Signal:
            logLine(msg(91) + f.path + "ZAP" + nstr + ".fot");
            break;
        case Kind::Tracking:
            logLine(msg(91) + " ZAP" + nstr + ".fot");
            break;
        case Kind::Spectrum8:
            logLine("Запись ZAP" + nstr + ".fot");
            break;
    }
    // A number past maxfot gives -1, which is reported without strerror text, while a positive
    // code appends the system error text. The file list is searched again after the write either
    // way.
    const int rc = n <= f.maxfot ? f.WriteToNextFree(n) : -1;
    f.SearchFot();
    if (rc != 0) {
        logLine(msg(msgno::kFileWriteError) +
                (rc > 0 ? std::string(": ") + std::strerror(rc) : std::string()));
        platform::showMessage(msg(94));
        return Outcome::NotWritten;
    }
    // Another writer took the number announced: the log names the file written.
    if (n != announced) logLine(msg(91) + f.path + "ZAP" + platform::IntToStr(n) + ".fot");
    logLine(kind == Kind::Spectrum8 ? std::string("файл записан.") : msg(92));
    logLine("OK");
    return Outcome::Written;
}

}  // namespace echorecord
