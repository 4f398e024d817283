// The drawing of one snapshot, first half: the numbers taken from the snapshot (compression,
// corrections, minimum-amplitude line, average amplitude), the lower envelope and noise floor,
// the interference line with its packed form, the vertical scale and the kind switch.
#include "monitor/fot_wiev.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "link/devtypes.h"
#include "link/regmap.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"

// Turns one snapshot into the numbers the drawing needs. LoadData reads the parameters and
// averages each group of sp_compress raw points into data. Along the way it subtracts or raises
// against the interference line, and for the extended kind it builds the minimum-amplitude line
// from the snapshot or from the templates. CalcMinLine and CalculatePomeha then work on data, len,
// N0_Mbuf and KSPNorm, so they depend on LoadData having run first. CalculatePomeha fills pomeha
// inside the zone that SetPomZone sets and packs it into the snapshot's words through packpom, and
// unpackpom reverses that packing.
platform::LazyWindow<TFotWiev> fotwiev;

namespace {

constexpr int kKindSpectrum7 = 2;
constexpr int kKindExtended = 9;
// Interference modes: 0 off, 1 subtract the line from the spectrum, 2 raise the
// minimum-amplitude line to it, 3 draw it.
constexpr int kPomSubtract = 1;
constexpr int kPomRaise = 2;
// From this firmware the interference line comes from the packed words, before it from the
// nine-word table of the parameter block.
constexpr int kVerPackedPom = 334;
// From this firmware the n0_pom word is cleared at load, and 3D sensors take their interference
// line from the packed words.
constexpr int kVerNoN0Pom = 314;
// Trimming of the noise and mean estimates: a largest value this far above the mean is an echo.
constexpr double kEchoFactor = 2.3;
// Cap on the values CalcNoise gathers for one estimate.
constexpr int kMaxNoiseValues = 501;
// A stored interference point never exceeds this.
constexpr double kMaxPomeha = 30000.0;
// Packed run header: start in the low 9 bits, length in the high 7.
constexpr int kRunStartLimit = 512;
// 127 is the largest count the 7 high bits hold, so a header 512 * n + start never exceeds 65535.
constexpr int kRunMaxLength = 127;
// Points at or past this index are never packed or unpacked.
constexpr int kPackedLineEnd = 2000;
// A template line is read in its first points only.
constexpr int kTemplatePoints = 100;
// The longest minimum-amplitude line the parameter block describes.
constexpr int kMaxProlazLen = 700;

bool contains(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

}  // namespace

// Every work array gets kArrayLen entries, every scheme starts with its reduction on, and a null
// image leaves the canvas calls without effect.
TFotWiev::TFotWiev(TViewImage* image)
    : prolazData(kArrayLen),
      pd2(kArrayLen),
      datamin(kArrayLen),
      datamax(kArrayLen),
      dataAvg(kArrayLen),
      data(kArrayLen),
      minlninwin(kArrayLen),
      PomehaInWin(kArrayLen),
      ProlazInWin(kArrayLen),
      DatInWin(kArrayLen) {
    fl_useReduce.fill(true);
    SetCanvas(image);
    CleanCanvas();
}

// With fl_mulsp set, points above 2 are weighted in proportion to their index: k_AmpLen 16 and i =
// 32 give 2.0. Points 0 to 2 and every point without the flag get 1.
double TFotWiev::fdata(std::uint16_t i) const {
    return (fl_mulsp && i > 2) ? i / k_AmpLen : 1.0;
}

// Maps a point to its coefficient by the same grouping loadMinAmpLineFromSnapshot uses. Points 0
// to 2 map to 0, points 3 to 11 to 1 to 9, and later points go in groups starting at 10. With n01
// = 40 a group is 21 / 6 + 2 = 5 points, so i = 22 gives 10 / 5 + 10 = 12. A result above 15 falls
// back to i.
int TFotWiev::GetPrlzInd(int i) const {
    if (n01 <= 16) return i;
    if (i < 3) return 0;
    if (i < 12) return i - 2;
    const int v = (i - 12) / ((n01 - 19) / 6 + 2) + 10;
    return v <= 15 ? v : i;
}

// A null snapshot returns 0 and leaves every member as it was.
std::uint8_t TFotWiev::LoadData(TFotFile* fot) {
    if (fot == nullptr) return 0;
    tf = fot;
    std::uint8_t result = 0;
    if (tf->hasPar(regmap::tip)) tip = tf->parWord(regmap::tip) & 0xFF;
    if (tf->hasPar(regmap::usil)) usil = platform::Word(tf->parWord(regmap::usil));
    if (tf->hasPar(regmap::pil)) pil = platform::Word(tf->parWord(regmap::pil));
    maxenv = platform::Word(tf->maxEnv);
    VerBP = tf->VerBP;

    // len is the last index after compression: Gr_Len 217 with sp_compress 2 gives 216 / 2 = 108.
    len = static_cast<std::uint16_t>(tf->Gr_Len() > 0 ? tf->Gr_Len() - 1 : 0);
    len = static_cast<std::uint16_t>(len / std::max<int>(sp_compress, 1));
    // L1 keeps the compressed last index, because len may be replaced further down.
    const int L1 = len;
    dalnost = tf->dalnost;

    const int h = tf->parWord(regmap::height);
    // From version 297 a height word above 0x8000 counts fourfold past 0x8000: 0x8010 gives 0x8000
    // + 64.
    l0 = (VerBP >= 297 && h > 0x8000) ? 0x8000 + 4.0 * (h - 0x8000) : h;
    if (tf->parWord(regmap::fl_cm) != 0 && VerBP >= 267 && VerBP < 302) l0 *= 10.0;
    level = l0 - dalnost;

    // Firmware before the packed interference line cannot use it: the mode stays off for every
    // later snapshot until the option is set again.
    if (tip != devmodel::k3d && VerBP < kVerPackedPom && VerBP > 0 && tip > 0) pom_dec_mode = 0;
    // Calc3d reads tip, dalnost and l0, so it has to run after they are set above.
    if (tip == devmodel::k64Beam || (tip == devmodel::k3d && VerBP >= 339)) Calc3d();

    if (tf->reg == kKindExtended) {
        // Before the snapshot's own line is built, the old line is cleared and every segment gets
        // the line colour again.
        if (prlzNum == 0) {
            std::fill(prolazData.begin(), prolazData.begin() + kLineLen, 0.0f);
            std::fill(pd2.begin(), pd2.begin() + kLineLen, 0.0f);
            prolaz.fill(0);
            for (auto& p : ProlazInWin) p.color = GrStyle.prolazColor;
        }
        // A KSPNorm near zero falls back to 1, so the later divisions by it stay finite.
        KSPNorm = tf->KSPNorm > 1e-5 ? tf->KSPNorm : 1.0;
        OneKoef = tf->onekoef;
        N0_Mbuf = tf->n0_mbuf;
        Mash_Mbuf = tf->mash_mbuf;
        fl_envelope = contains(tf->comment, "smooth");
        const int savedN0Mbuf = N0_Mbuf;
        if (fl_envelope) {
            fl_envelopedone = false;
            N0_Mbuf = 0;
        }
        const int x01 = tf->parWord(regmap::xn01);
        // An xn01 above 100 counts as 0, which makes GetPrlzInd return its input.
        n01 = static_cast<std::uint16_t>(x01 > 100 ? 0 : x01);
        kr3 = platform::Word(tf->parWord(regmap::kr3));
        kr3_1 = platform::Word(VerBP >= 65 ? tf->parWord(regmap::kr3_1) : 0);
        kr3_u = platform::Word(regmap::kr3_user > 0 ? tf->parWord(regmap::kr3_user) : 0);
        if (VerBP < 65) {
            n_kr3 = 214;
        } else {
            const int w = tf->parWord(regmap::n_kr3);
            // n_kr3 becomes relative to N0_Mbuf and stops at 0: a word of 20 with N0_Mbuf 30 gives
            // 0.
            n_kr3 = static_cast<std::uint16_t>(w < N0_Mbuf ? 0 : w - N0_Mbuf);
        }
        kupr = tf->parWord(regmap::ku_pr);
        if (prlzNum == 0)
            loadMinAmpLineFromSnapshot();
        else
            loadMinAmpLineFromTemplates();
        if (fl_envelope) N0_Mbuf = savedN0Mbuf;
    }

    ZL0 = tf->zl0;
    ampSp = tf->amp;
    ampsig = tf->AmpSig2;
    if (Wx1 == 0) Wx1 = len;
    if (AutoSizeLn2 == 0) AutoSizeLn2 = 124;

    const int spc = std::max<int>(sp_compress, 1);
    // The nine-word table applies only before the packed line, with the mode on and a positive
    // dn_pom.
    const bool oldTable = VerBP < kVerPackedPom && pom_dec_mode != 0 && tf->hasPar(regmap::n0_pom) &&
                          tf->hasPar(regmap::dn_pom) && tf->parWord(regmap::dn_pom) > 0;
    const bool packedLine = VerBP >= kVerPackedPom || (VerBP >= kVerNoN0Pom && tip == devmodel::k3d);
    bool readFailed = false;
    for (int i = 0; i <= L1 && i < kArrayLen; ++i) {
        std::int64_t sum = 0;
        for (int j = 0; j < spc; ++j) {
            const int at = i * spc + j;
            if (at >= static_cast<int>(tf->GrData.size())) {
                if (!readFailed) platform::showMessage("возможно массив исходных данных не сформирован");
                readFailed = true;
                result = 1;
                continue;
            }
            sum += tf->GrData[static_cast<std::size_t>(at)];
        }
        data[i] = static_cast<std::int32_t>(sum);
        if (oldTable && i >= N0_Mbuf) {
            // The table word depends on where the point falls after n0_pom: i = 10, N0_Mbuf = 5,
            // n0_pom = 3 and dn_pom = 4 give 12 / 4 = 3. The word is subtracted from the summed
            // value, before the division by spc.
            int k = (i + N0_Mbuf - tf->parWord(regmap::n0_pom)) / tf->parWord(regmap::dn_pom);
            if (k < 0) k = -1;
            if (k >= 0 && k < 9)
                data[i] -= static_cast<std::int32_t>(
                    platform::Trunc(tf->parWord(regmap::mas_pom + k) / KSPNorm + 0.5));
        }
        // Clearing this word in the snapshot makes the packed-line test below pass for these
        // versions.
        if (VerBP >= kVerNoN0Pom) tf->setParWord(regmap::n0_pom, 0);
        const int pi = i + N0_Mbuf;
        // pomeha is indexed by absolute point, so it is read at i + N0_Mbuf.
        if (tf->parWord(regmap::n0_pom) == 0 && packedLine && pi >= 0 && pi < kLineLen) {
            if (pom_dec_mode == kPomSubtract) {
                data[i] -= static_cast<std::int32_t>(platform::Trunc(pomeha[pi] / KSPNorm + 0.5));
            } else if (pom_dec_mode == kPomRaise) {
                // In raise mode each point remembers whether the interference line won, so Paint
                // can colour that segment.
                if (pomeha[pi] > prolazData[i]) {
                    prolazData[i] = pomeha[pi];
                    ProlazInWin[i].color = GrStyle.pomehaColor;
                } else {
                    ProlazInWin[i].color = GrStyle.prolazColor;
                }
            }
        }
        data[i] /= spc;
        // The weight is looked up at the absolute point N0_Mbuf + i.
        data[i] = static_cast<std::int32_t>(platform::Round(fdata(platform::Word(N0_Mbuf + i)) * data[i]));
    }

    // CalcSrAmp must come after data is complete, because it averages data.
    CalcSrAmp();

    if (tf->reg == kKindSpectrum7 || tf->reg == kKindExtended) {
        // For these kinds len becomes NSpShow - 1, or the uncompressed Gr_Len - 1, or 215, and the
        // points past L1 read 0.
        int newLen = NSpShow != 0 ? NSpShow - 1 : (tf->Gr_Len() > 0 ? tf->Gr_Len() - 1 : 215);
        newLen = std::clamp(newLen, 0, kArrayLen - 1);
        len = static_cast<std::uint16_t>(newLen);
        for (int i = L1 + 1; i <= len; ++i) data[i] = 0;
        if (tf->reg == kKindSpectrum7)
            for (int i = 0; i <= len; ++i)
                if (data[i] > 127) data[i] = -(data[i] / 3);
    }

    SpXP = tf->SpXP;
    // N0 is clamped into 0 to 1900 relative to N0_Mbuf. NMax only has the upper limit.
    N0 = std::min(std::max(tf->N0 - N0_Mbuf, 0), 1900);
    NMax = std::min(tf->NMax - N0_Mbuf, 1900);
    if (tf->NVer < 3.0) NMax = 124;
    return result;
}

// The line the sensor itself uses, from its sixteen coefficients and near-zone levels.
void TFotWiev::loadMinAmpLineFromSnapshot() {
    // pomeha has to be unpacked here, because LoadData reads it in its main loop right after this
    // call.
    unpackpom();
    prolazlen0 = platform::Word(tf->parWord(regmap::xn01));
    const int groups = (prolazlen0 - 19) / 6 + 2;
    // Up to 16 points use one coefficient each. Longer lines have 12 points, then 6 groups: xn01 =
    // 40 gives groups = 5 and plen = 42.
    int plen = prolazlen0 <= 16 ? prolazlen0 : groups * 6 + 12;
    if (plen > kMaxProlazLen) plen = 0;
    if (ShowProlazDec && N0_Mbuf < plen && tf->hasPar(regmap::kk01)) {
        // Coefficient k is scaled by kupr / 256.
        auto c = [&](int k) { return tf->parWord(regmap::kk01 + k) * static_cast<double>(kupr) / 256.0; };
        // f is the absolute point and at is its place in the line, with the same index mapping as
        // GetPrlzInd.
        for (int f = N0_Mbuf; f < plen; ++f) {
            const int at = f - N0_Mbuf;
            if (at >= kLineLen) break;
            double v;
            if (plen <= 16)
                v = c(f);
            else if (f < 3)
                v = c(0);
            else if (f < 12)
                v = c(f - 2);
            else
                v = c((f - 12) / groups + 10);
            prolazData[at] = static_cast<float>(v);
            // Short lines round halves to even, longer ones up, as the firmware does.
            prolaz[at] = platform::Word(plen <= 16 ? platform::Round(v) : platform::Trunc(v + 0.5));
        }
        // From here on plen is relative to N0_Mbuf.
        plen -= N0_Mbuf;
    } else {
        plen = 0;
    }
    prolazLen = static_cast<std::uint16_t>(plen);
    // The line then spans the whole spectrum and never lies below kr3 before n_kr3 or below kr3_1
    // after it, and never below kr3_u anywhere.
    if (ShowAmpkr) {
        prolazLen = static_cast<std::uint16_t>(std::min<int>(len + 1, kLineLen - 1));
        n_kr3 = std::min<std::uint16_t>(n_kr3, len);
        const float nearLevel = std::max(kr3, kr3_u);
        const float farLevel = std::max(kr3_1, kr3_u);
        const int last = std::min<int>(len + N0_Mbuf, kLineLen - 1);
        for (int i = 0; i <= last; ++i) {
            const float floor = (n_kr3 != 0 && i < n_kr3) ? nearLevel : farLevel;
            prolazData[i] = std::max(prolazData[i], floor);
        }
    }
    // pd2 keeps the line before SmoothLine changes prolazData. CalculatePomeha subtracts pd2, and
    // PaintCurLn shows it for unsmoothed snapshots.
    std::copy(prolazData.begin(), prolazData.begin() + kLineLen, pd2.begin());
}

// The calculated line from the quality-estimate templates and the attenuation factors.
void TFotWiev::loadMinAmpLineFromTemplates() {
    prolazLen = len;
    prolazData[0] = 0.0f;
    // Automatic choice happens only for NSpShow above 72 or n0_mbuf of 15 and more. Then usil 1, 2
    // and 3 give schemes 3, 2 and 0, with pil 0 and usil 1 giving 2, and the result is never below
    // PrlzSchA.
    if (!fl_AutoPrlzSch) {
        sch = PrlzSch;
        fl_PrlzSchA = false;
    } else if (NSpShow > 72 || tf->n0_mbuf >= 15) {
        fl_PrlzSchA = true;
        switch (usil) {
            case 1:
                sch = 3;
                break;
            case 2:
                sch = 2;
                break;
            case 3:
                sch = 0;
                break;
            default:
                sch = PrlzSch;
                break;
        }
        if (pil == 0 && usil == 1) sch = 2;
        sch = std::max(sch, PrlzSchA);
    } else {
        // Leaving automatic choice resets PrlzSch to 0 once.
        if (fl_PrlzSchA) PrlzSch = 0;
        sch = PrlzSch;
        fl_PrlzSchA = false;
    }
    // sch may stay negative, which selects the plain 1 / i curve below.
    if (tip < 6 || tip > 8) sch = PrlzSch;
    if (sch >= kSchemes) sch = kSchemes - 1;

    double d;
    if (contains(tf->comment, "Average spectrum"))
        d = tf->kredmulAverage;
    else if (sch >= 0 && prolazLnK[sch].y >= 0)
        d = prolazLnK[sch].y;
    else
        d = tf->kredmul;
    // A scheme with reduction turned off divides by 100 instead of kred.
    const double e = (sch >= 0 && !fl_useReduce[sch]) ? 100.0 : tf->kred;
    const double kred = tf->kred;
    if (fl_getAmpLn) ampInit = ampSp;
    const bool renorm = tf->fl_anorm && tf->AKor != tf->akor_def;
    auto safeDiv = [](double a, double b) { return b == 0.0 ? 0.0 : a / b; };
    // Without a template the line falls as 1 / i: sch < 0, ampInit 100, kusil2 1, k_AmpLen 16,
    // kred 2, d 1 and i = 4 give 1600 / 8 = 200. Point 0 stays 0.
    for (int i = 1; i < kLineLen; ++i) {
        double v = 0.0;
        if (kred != 0.0 && d != 0.0) {
            if (sch < 0) {
                v = safeDiv(ampInit * kusil2 * k_AmpLen, i * kred * d);
            } else {
                // The template is tested at i and read at i - 1, as the installations draw it.
                const bool fromTemplate = i < kTemplatePoints && prolazLines[sch][i] != 0.0f;
                const double x = prolazLnK[sch].x;
                if (fromTemplate)
                    v = safeDiv(ampInit * 100.0 * kusil2 * prolazLines[sch][i - 1], tf->ANorm_def * e);
                else
                    v = safeDiv(ampInit * kusil2 * k_AmpLen, i * x * d);
                if (renorm)
                    v = fromTemplate ? safeDiv(100.0 * prolazLines[sch][i - 1], e)
                                     : safeDiv(tf->ANorm * k_AmpLen, i * x * d);
            }
        }
        // Outside the monitor, a snapshot with default AKor draws no line.
        if (!fl_monitor && tf->AKor == tf->akor_def) v = 0.0;
        prolazData[i] = static_cast<float>(v);
    }
    fl_getAmpLn = false;
}

void TFotWiev::SmoothLine() {
    // Runs once per load, because LoadData clears fl_envelopedone.
    if (fl_envelopedone) return;
    if (n_kr3 <= 300)
        for (int i = n_kr3; i <= 300; ++i) prolazData[i] = kr3_1;
    if (fl_envelope) {
        auto& p = prolazData;
        int c = 1;
        // Each flat step after c becomes a ramp from p[c] to the step's last value. p[c] = 10
        // followed by three 4s gives t = c + 3 and a step of 2, so 8, 6, 4. n_kr3 is never ramped
        // across.
        while (c < N0_Mbuf + 213 && c < 300) {
            if (c == n_kr3 || p[c + 1] == p[c]) {
                ++c;
                continue;
            }
            int t = c + 1;
            while (t < 300 && p[t + 1] == p[c + 1] && !(kr3 == kr3_1 && t + 1 == n_kr3)) ++t;
            if (t >= c + 2) {
                const float step = (p[c] - p[t]) / static_cast<float>(t - c);
                for (int k = c + 1; k <= t; ++k) p[k] = p[c] - step * (k - c);
                c = t;
            } else {
                ++c;
            }
        }
        // This shifts the line loaded from point 0 (N0_Mbuf was zeroed then) into line with data.
        const int shift = N0_Mbuf;
        if (shift > 0)
            for (int i = 0; i < 215 && i + shift < kArrayLen; ++i) p[i] = p[i + shift];
    }
    fl_envelopedone = true;
}

void TFotWiev::CalcMinLine() {
    // -1 marks points not set.
    for (int i = 0; i <= len; ++i) {
        datamin[i] = -1.0f;
        datamax[i] = -1.0f;
        dataAvg[i] = -1.0f;
    }
    // Each point before a rise becomes an anchor, and points between anchors are interpolated. For
    // data 5, 3, 3, 6 the anchor at index 2 gives index 1 the value 4. Points after the last
    // anchor stay unset until the floor.
    if (fl_useminln) {
        datamin[0] = static_cast<float>(data[0]);
        int anchor = 0;
        int dir = 0;  // 1 rising, -1 falling
        for (int j = 1; j <= len; ++j) {
            if (data[j] == data[j - 1]) continue;
            if (data[j] > data[j - 1]) {
                if (dir != 1) {
                    const int m = j - 1;
                    datamin[m] = static_cast<float>(data[m]);
                    if (m >= anchor + 2) {
                        const float a = datamin[anchor];
                        const float step = (datamin[m] - a) / static_cast<float>(m - anchor);
                        for (int k = anchor + 1; k < m; ++k) datamin[k] = a + step * (k - anchor);
                    }
                    if (m > anchor) anchor = m;
                }
                dir = 1;
            } else {
                if (dir != -1) datamax[j - 1] = static_cast<float>(data[j - 1]);
                dir = -1;
            }
        }
        for (int i = 0; i <= len; ++i) datamin[i] = static_cast<float>(datamin[i] * ln_mul);
    }
    // The floor is kpns times the trimmed noise, at least 0.01, in data units. Every point below
    // it, unset points included, is raised to it. With fl_useminln off the whole line equals the
    // floor.
    const double floor = kpns * std::max(CalcNoise(N0, 60), 0.01) / KSPNorm;
    for (int i = 0; i <= len; ++i)
        if (datamin[i] < floor) datamin[i] = static_cast<float>(floor);
}

// The values' mean after the echoes are trimmed away: while more than `keep` values remain, a
// smallest value far below the mean or a largest far above it is zeroed, and the largest leaves.
double TFotWiev::trimmedMean(std::vector<double> v, std::size_t keep) const {
    if (v.empty()) return 0.0;
    // Each pass removes one largest value, so at least one value remains. For {1, 2, 3, 10} the
    // mean is 4, 10 exceeds 2.3 * 4 and is zeroed, and then 3 is removed.
    if (keep < 1) keep = 1;
    while (v.size() > keep) {
        std::sort(v.begin(), v.end());
        const double m = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
        if (m - v.front() > v.back() - m)
            v.front() = 0.0;
        else if (v.back() > kEchoFactor * m)
            v.back() = 0.0;
        v.erase(std::max_element(v.begin(), v.end()));
    }
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double TFotWiev::CalcNoise(int n0, int pr) {
    // s and E are absolute points, and about pr percent of the values are kept: s = 10, E = 110
    // and pr = 60 keep 60 of 101.
    const int s = std::max(N0_Mbuf, n0);
    const int E = len + N0_Mbuf;
    if (E < s) return 0.0;
    std::int64_t k = E > s ? platform::Round((E - s - 1) * pr / 100.0 + 0.5) : 0;
    if (k == 0) k = 1;
    std::vector<double> v;
    for (int q = s; q <= E && static_cast<int>(v.size()) < kMaxNoiseValues; ++q) {
        const int at = q - N0_Mbuf;
        if (at < 0 || at >= kArrayLen) break;
        // Values are scaled back by KSPNorm.
        v.push_back(KSPNorm * data[at]);
    }
    if (v.size() == 1) return v.front();
    return trimmedMean(std::move(v), static_cast<std::size_t>(k));
}

void TFotWiev::CalcSrAmp() {
    // The window is [AutoSizeLn1, AutoSizeLn2) plus one zero. With 0 to 124 and AverageRange 70,
    // 87 values are kept. An empty window gives 0.
    const int a = std::max(AutoSizeLn1, 0);
    const int b = std::min(AutoSizeLn2, kArrayLen);
    if (b <= a) {
        SrAmp = 0.0;
        return;
    }
    // The window's points and one further 0, as the installations average them.
    std::vector<double> v;
    for (int i = a; i < b; ++i) v.push_back(data[i]);
    v.push_back(0.0);
    std::int64_t k = platform::Round((AutoSizeLn2 - AutoSizeLn1) * AverageRange / 100.0 + 0.5);
    if (k < 1) k = 1;
    SrAmp = trimmedMean(std::move(v), static_cast<std::size_t>(k));
}

void TFotWiev::SetPomZone(int& x0, int& x1) {
    // The zone is clamped into absolute points N0_Mbuf + 1 to len + N0_Mbuf and is at least one
    // point wide. N0_Mbuf 10, len 100, x0 0 and x1 500 give 11 and 110.
    x1 = std::min(x1, len + N0_Mbuf);
    x1 = std::max(x1, N0_Mbuf + 2);
    x0 = std::max(x0, N0_Mbuf + 1);
    x0 = std::min(x0, len + N0_Mbuf - 1);
    if (x0 >= x1) x1 = x0 + 1;
    pom_start = x0;
    pom_end = x1;
}

// Clears only the zone, with its end point not included.
void TFotWiev::CleanPomeha() {
    const int a = std::max(pom_start, 0);
    const int b = std::min(pom_end, kLineLen);
    for (int i = a; i < b; ++i) pomeha[i] = 0;
}

int TFotWiev::CalculatePomeha(bool fl_lma) {
    const double noise = std::max(CalcNoise(N0, 60), 0.01);
    const int a = std::max(pom_start, 0);
    const int b = std::min(pom_end, kLineLen);
    for (int i = a; i < b; ++i) {
        const int j = i - N0_Mbuf;
        if (j < 0 || j >= kArrayLen) continue;
        // Points below the envelope or below the noise threshold add nothing.
        if (fl_useminln && datamin[j] > data[j]) continue;
        if (KSPNorm * data[j] < kpns * noise) continue;
        // With KSPNorm 1, PomKoef 2, data 100 and pd2 50 the candidate is 150.
        const double g = fl_lma ? KSPNorm * PomKoef * data[j] - pd2[j] : KSPNorm * pomKoef2 * data[j];
        // A stored point only grows, and it is capped at 30000.
        if (g >= pomeha[i] && g > 0)
            pomeha[i] = g > kMaxPomeha ? static_cast<std::uint16_t>(kMaxPomeha)
                                       : static_cast<std::uint16_t>(platform::Trunc(g + 0.5));
    }
    if (tf != nullptr) tf->fl_pomeha_lock = true;
    return packpom();
}

int TFotWiev::packpom() {
    if (tf == nullptr) return 0;
    // Words past packpom_ln are left alone, and a zero word reads as the end mark.
    const int words = std::clamp(tf->packpom_ln, 0, static_cast<int>(tf->pack_pom.size()));
    std::fill(tf->pack_pom.begin(), tf->pack_pom.begin() + words, 0);
    int w = 0;
    int stop = kRunStartLimit;  // the first point not written
    // Point 0 would be a header of start 0, the end mark: it cannot be stored.
    int i = 1;
    while (i < std::min(kRunStartLimit, kPackedLineEnd)) {
        if (pomeha[i] == 0) {
            ++i;
            continue;
        }
        int runLen = 0;
        // Runs stop at 511 and at 127 points. Longer runs continue under a new header on the next
        // pass.
        while (i + runLen < kPackedLineEnd && i + runLen < kRunStartLimit && runLen < kRunMaxLength &&
               pomeha[i + runLen] != 0)
            ++runLen;
        // room is the count of value words left after this run's header. A run that does not fit
        // is cut, and the scan stops at the first point not written.
        const int room = words - w - 1;
        if (room < 1) {
            stop = i;
            break;
        }
        const int n = std::min(runLen, room);
        // Points 5 to 7 give the header 512 * 3 + 5 = 1541, followed by their three values.
        tf->pack_pom[w++] = platform::Word(512 * n + i);
        for (int k = 0; k < n; ++k) tf->pack_pom[w++] = pomeha[i + k];
        i += n;
        if (n < runLen) {
            stop = i;
            break;
        }
    }
    // The count covers point 0 and every nonzero point from the stop point up to 1999, points 512
    // and above included.
    int leftOut = pomeha[0] != 0 ? 1 : 0;
    for (int k = stop; k < kPackedLineEnd; ++k)
        if (pomeha[k] != 0) ++leftOut;
    return leftOut;
}

void TFotWiev::unpackpom() {
    pomeha.fill(0);
    for (auto& p : PomehaInWin) p.color = GrStyle.pomehaColor;
    if (tf == nullptr) return;
    const int words = std::clamp(tf->packpom_ln, 0, static_cast<int>(tf->pack_pom.size()));
    int w = 0;
    // A start of 0, such as a zero word, or a run reaching past 2000 ends the reading. A header
    // with no length skips two words.
    while (w < words) {
        const int h = tf->pack_pom[w];
        const int start = h % 512;
        const int n = h / 512;
        if (start == 0 || start + n > kPackedLineEnd) break;
        if (n == 0) {
            w += 2;
            continue;
        }
        // Only words of the line: the word after it belongs to nothing.
        for (int k = 0; k < n && w + 1 + k < words; ++k) pomeha[start + k] = tf->pack_pom[w + 1 + k];
        w += 1 + n;
    }
}

// Scales the magnification so that the top grid amplitude maps to Amp: KMass 1, TopSetkaAmp 500
// and Amp 250 give 2. Amp 0 returns 0 and changes nothing.
double TFotWiev::SetKMass(std::uint16_t Amp) {
    if (Amp == 0) return 0.0;
    KMass = std::clamp(KMass * TopSetkaAmp / Amp, 0.0001, 2000.0);
    kMass2 = 1.0 / KMass;
    return KMass;
}

// Kinds other than 2, 3, 4 and 9 keep every flag. Kind 9 leaves ShowProlazDec, ShowAmpkr and
// ShowN0_NMax as they were.
void TFotWiev::SetFotType(std::uint8_t FotType) {
    reg = FotType;
    switch (FotType) {
        case 2:
            ZeroSimmetric = false;
            ShowSetka = true;
            ShowProlazDec = ShowCurLn = ShowAutoSizeLn = ShowAmpkr = false;
            break;
        case 3:
        case 4:
            ZeroSimmetric = ShowSetka = FotType == 3;
            ShowCurLn = ShowAutoSizeLn = ShowN0_NMax = ShowProlazDec = ShowAmpkr = false;
            break;
        case 9:
            ZeroSimmetric = false;
            ShowSetka = ShowCurLn = ShowAutoSizeLn = true;
            break;
        default:
            break;
    }
}
