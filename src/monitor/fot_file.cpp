// The snapshot object: construction, clearing, model switch and the conversion of a sensor's
// echo buffer into graph points for every snapshot kind. The file side is fot_file_io.cpp.
#include "monitor/fot_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "link/devtypes.h"
#include "link/echo_header.h"
#include "link/globals.h"
#include "link/regmap.h"
#include "monitor/feature_flags.h"
#include "platform/delphi.h"

TFotFile* fot_file = nullptr;
bool fl_fotpar = false;
bool fl_fotstop = false;

namespace {

// Models on a two-wire loop: the link must not use the HART FSK modem for them.
bool isTwoWireModel(int mdl) {
    return devmodel::isTwoWire(mdl);
}

// SetModel and applyModel ignore any model code below 0 or above this.
constexpr int kMaxModel = devmodel::kLastModelCode;
// Lengths of the 64-beam buffer's sections for the 64-beam model.
constexpr int k64BeamPerLen = 128;
constexpr int k64BeamPomLen = 5120;
constexpr int k64BeamSampleLen = 8000;
// GetBeamFot accepts beams 1 to this count, splits the sample section into this many equal slices,
// and last_lines is sized to it.
constexpr int kBeamCount = 64;
// A packed extended spectrum starts with a marker word from this value up.
constexpr int kPackedMarker = 0xE000;
// The drawing always reads the first 215 points of an extended spectrum.
constexpr int kMinSpectrumPoints = 215;
// Words of the packed header that the format defines (marker to supply code).
constexpr int kFixedHeaderWords = 12;

// Signed byte at 0.2 degrees a step.
float inclinationOf(int byte) {
    // Only the low byte counts, read as signed: 0x32 gives 50 x 0.2 = 10.0 degrees and 0xFF gives
    // -1 x 0.2 = -0.2.
    return static_cast<float>(static_cast<std::int8_t>(byte & 0xFF)) * 0.2f;
}

}  // namespace

// The folder indices start at maxfot + 1, the value that means no index; maxfot and maxper are
// declared before the members sized from them, so their defaults are already in place here.
TFotFile::TFotFile()
    : FIndex(maxfot + 1),
      firstIndex(maxfot + 1),
      LastIndex(maxfot + 1),
      last_lines(kBeamCount),
      per(static_cast<std::size_t>(maxper)),
      GrData(kSigCapacity),
      Sig(kSigCapacity) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    // When the working folder cannot be read the path falls back to "./"; either way it ends in
    // '/', as SetPath keeps it.
    path = ec ? std::string("./") : cwd.string() + "/";
    // The used-entry counts start at kSigCapacity, so this first clear wipes the whole sample
    // arrays and resets both counts to 0.
    ZeroData();
}

// Clears what describes a capture. The packing state (scale, window start, header length), the
// supply and level words, the inclinometer code, the counts, the folder state and the 64-beam
// buffer stay: the recorders and the viewer set or read them across snapshots.
void TFotFile::ZeroData() {
    // kSigCapacity is capped to 10000 in clearCapture, so this is the full clear that also resets
    // the used counts.
    clearCapture(kSigCapacity);
}

void TFotFile::markUsed(std::size_t sigEnd, std::size_t grEnd) {
    // The counts only grow between clears, so they cover the widest load or conversion since the
    // last full clear.
    sigUsed_ = std::max(sigUsed_, sigEnd);
    grUsed_ = std::max(grUsed_, grEnd);
}

void TFotFile::clearCapture(std::size_t upTo) {
    // Only a full clear resets the used counts; a partial one leaves them, so entries beyond
    // `upTo` are still covered by the next clear.
    const std::size_t clearEnd = std::min<std::size_t>(upTo, 10000);
    fl_pomeha_lock = false;
    fl_pomuse = false;
    pack_pom.fill(0);
    // dopdata has 257 entries; the 256 that UnpackSp can fill are cleared.
    std::fill(dopdata.begin(), dopdata.begin() + 256, 0);
    dopln = 0;
    std::fill(per.begin(), per.end(), 0);
    std::fill(Sig.begin(), Sig.begin() + static_cast<std::ptrdiff_t>(clearEnd), 0);
    std::fill(GrData.begin(), GrData.begin() + static_cast<std::ptrdiff_t>(clearEnd), 0);
    if (clearEnd == 10000) sigUsed_ = grUsed_ = 0;
    fl_fileconvert = false;
    sdv = 0;
    KNorm = 0;
    NVer = 0.0;
    VerBP = 0;
    nk = 0;
    reg = 0;
    model = 0;
    nd = 0;
    massp = 0;
    massig = 0;
    ndv = 0;
    vnum = 0;
    sin = 0;
    dev = 0.0;
    f0 = 0.0;
    power = 0;
    sled = 0;
    N0 = 0;
    comment.clear();
    NMax = 0;
    amp = 0;
    dalnost = 0.0;
    AmpSig = 0;
    AmpSig2 = 0;
    perNum = 0;
    speed = 0;
    inclin.X = 0.0f;
    inclin.Y = 0.0f;
    fl_status = 0;
    sp_lenzag = 0;
    onekoef = 0;
    n0_mbuf = 0;
    zl0 = 0;
    // The normalisation values go back to their defaults rather than 0; AKor at 50000 makes
    // UnpackSp skip the amplitude normalisation.
    ANorm = ANorm_def;
    AKor = akor_def;
    KUsil = 1.0;
    inclin.T = 2000.0f;
}

void TFotFile::SetPath(const std::string& directory) {
    if (directory.empty()) return;
    // Example: "data" becomes "data/", while "data/" is kept as it is.
    path = directory.back() == '/' ? directory : directory + "/";
}

void TFotFile::SetSig_Len(int n) {
    // Example: 20000 gives 10001 and -5 gives 0, so Convert never reads past Sig.
    sl = static_cast<std::uint16_t>(std::clamp(n, 0, kSigCapacity));
}
void TFotFile::SetGr_Len(int n) {
    gl = static_cast<std::uint16_t>(std::clamp(n, 0, kSigCapacity));
}

void TFotFile::ClearPom() {
    pack_pom.fill(0);
}

bool TFotFile::hasPar(int regNo) const {
    // Register znum itself is excluded, so per[0] is never reached through a register number;
    // unpackHeader reads it directly as ndv.
    return regNo > regmap::znum && regNo - regmap::znum < maxper;
}

bool TFotFile::interferenceLineInUse() const {
    return VerBP > 335 || (VerBP == 335 && parWord(regmap::Ver1) >= 10);
}

int TFotFile::parWord(int regNo, int absent) const {
    // unpackHeader passes the field's current value as `absent`, so a register the block lacks
    // leaves that field unchanged.
    return hasPar(regNo) ? per[static_cast<std::size_t>(regNo - regmap::znum)] : absent;
}

void TFotFile::setParWord(int regNo, int value) {
    if (hasPar(regNo)) per[static_cast<std::size_t>(regNo - regmap::znum)] = platform::Word(value);
}

int TFotFile::mapModel() const {
    // mapTip_ stays -1 until applyModel runs; after that, the snapshot's own model wins over the
    // link's device type.
    return mapTip_ >= 0 ? mapTip_ : (currentDevTip() & 0xFF);
}

void TFotFile::rebuildMap(int ver) const {
    const int m = mapModel();
    // No-HART is set when the link already avoids the FSK modem or the model is a two-wire one,
    // and it is part of the cache key below.
    const int noHart = (currentNoHartFsk() != 0 || isTwoWireModel(m)) ? 1 : 0;
    // Browsing a folder loads snapshot after snapshot of one sensor: the map built for the last
    // one stands unless someone built another since.
    if (mapGeneration_ == regmap_generation() && mapVer_ == ver && mapBuiltModel_ == m &&
        mapNoHart_ == noHart)
        return;
    regmap_init(ver, m, noHart);
    // The generation is read after regmap_init, so this object's own build counts as the current
    // map.
    mapGeneration_ = regmap_generation();
    mapVer_ = ver;
    mapBuiltModel_ = m;
    mapNoHart_ = noHart;
}

void TFotFile::SetModel(int mdl) {
    if (mdl < 0 || mdl > kMaxModel) return;
    // The connected sensor is on a two-wire loop: the link stops using the FSK modem.
    if (isTwoWireModel(mdl)) setCurrentDevice(currentVerBP(), currentDevTip(), 1);
    applyModel(mdl);
}

void TFotFile::applyModel(int mdl) {
    if (mdl < 0 || mdl > kMaxModel) return;
    model = mdl;
    mapTip_ = mdl;
    // Only the 64-beam model sets the buffer-section lengths; any other model keeps the earlier
    // fotbuflen_* values and changes packpom_ln only.
    if (mdl == devmodel::k64Beam) {
        packpom_ln = 80;
        fotbuflen_per = k64BeamPerLen;
        fotbuflen_pom2 = k64BeamPomLen;
        fotbuflen_mbuf = k64BeamSampleLen;
    } else {
        packpom_ln = 40;
    }
    // A cleared snapshot has VerBP 0, so the map then follows the link's firmware.
    rebuildMap(VerBP != 0 ? VerBP : currentVerBP());
}

int TFotFile::Convert() {
    const int n = std::min<int>(sl, kSigCapacity);
    auto byteAt = [&](int i) { return Sig[static_cast<std::size_t>(i)] & 0xFF; };
    switch (reg) {
        case 2:
        case 3: {
            const echoframe::Header h = echoframe::header(Sig);
            dalnost = h.dalnost;
            amp = h.amp;
            // A buffer no longer than the header gives zero points instead of a negative count.
            const int len = std::max(0, n - echoframe::kHeaderBytes);
            gl = static_cast<std::uint16_t>(len);
            for (int i = 0; i < len; ++i) {
                if (reg == 2) {
                    GrData[i] = Sig[echoframe::kHeaderBytes + i];
                } else {
                    int b = static_cast<std::int8_t>(byteAt(echoframe::kHeaderBytes + i));
                    // Example: byte 0x50 is 80, which becomes 80 - 128 = -48; byte 0xC0 is already
                    // -64 as int8 and stays.
                    if (b >= 64) b -= 128;  // the 7-bit signal keeps its sign in bit 6
                    GrData[i] = b;
                }
            }
            break;
        }
        case 4: {
            // Seven tracking points per word; the points must fit GrData.
            const int words = std::clamp(n - 2, 0, kSigCapacity / 7);
            gl = static_cast<std::uint16_t>(words > 0 ? words * 7 - 1 : 0);
            for (int i = 0; i < words; ++i) {
                int v = Sig[2 + i];
                for (int j = 0; j < 7; ++j) {
                    // Bits are taken lowest first: word 5 (binary 101) gives 1, 0, 1, 0, 0, 0, 0.
                    GrData[7 * i + j] = v % 2;
                    v /= 2;
                }
            }
            break;
        }
        case 9:
            gl = static_cast<std::uint16_t>(n);
            // UnpackSp then decodes the copied words in place in GrData.
            std::copy(Sig.begin(), Sig.begin() + n, GrData.begin());
            UnpackSp();
            break;
        default:
            break;
    }
    // The graph end is at least 215, because UnpackSp zero-fills up to that point.
    markUsed(static_cast<std::size_t>(n),
             std::max<std::size_t>({static_cast<std::size_t>(gl) + 1, static_cast<std::size_t>(n),
                                    static_cast<std::size_t>(kMinSpectrumPoints)}));
    // UnpackSp reads this flag as it was before the call to decide on normalisation; it is reset
    // only after that read.
    fl_fileconvert = false;
    return 0;
}

void TFotFile::UnpackSp() {
    std::vector<std::int32_t>& buf = GrData;
    if (NVer < 2.0) return;
    // SpXP records how far decoding went: 1 for a version of 2 or more, 2 for a packed marker, 3
    // for a header longer than 10 words.
    SpXP = 1;
    rebuildMap(VerBP);
    if (regmap::tip > regmap::znum) {
        const int code = parWord(regmap::tip) & 0xFF;
        // A loaded block (per[0] non-zero) whose tip register names another model switches the
        // snapshot to that model, leaving the link alone.
        if ((code != model || model != mapModel()) && per[0] != 0) applyModel(code);
    }
    if (buf[0] < kPackedMarker) return;
    SpXP = 2;
    // Example: buf[0] = 0xE000 + 16 x 3 + 2 gives shift 3 and scale 2; 0xFFFF gives 511 and 15,
    // which are read as 0 and 1.
    sp_sdvig = static_cast<std::uint16_t>((buf[0] - kPackedMarker) / 16);
    if (sp_sdvig == 511) sp_sdvig = 0;
    mash_mbuf = static_cast<std::uint16_t>(buf[0] % 16);
    if (mash_mbuf == 15) mash_mbuf = 1;
    // Word 1 holds the header length in its low byte and the sample count in its high byte: 0x1A0C
    // gives 12 header words and 26 samples.
    sp_lenzag = static_cast<std::uint16_t>(buf[1] % 256);
    gl = static_cast<std::uint16_t>(buf[1] / 256);

    if (sp_lenzag > 10) {
        SpXP = 3;
        if (NVer >= 4.0) unpackHeader(buf);
        if (fl_anorm && fl_fileconvert && NVer > 6.81 && AKor != 50000) {
            if (AKor == 0 || KUsil == 0.0) {
                AmpSig2 = 1;
            } else {
                const double product = static_cast<double>(static_cast<std::int64_t>(AmpSig) * ANorm);
                // Example: AmpSig 1000, ANorm 15000, AKor 30000 and KUsil 1 give 500.
                AmpSig2 = static_cast<std::uint32_t>(platform::Round(product / (AKor * KUsil)));
            }
        } else {
            AmpSig2 = AmpSig;
        }
        // The product is taken in unsigned 32-bit arithmetic: AmpSig2 500 gives 48500 x 1e-6 =
        // 0.0485.
        KSPNorm = static_cast<double>(static_cast<std::uint32_t>(AmpSig2 * 97u)) * 1e-6;
        unpackInclin(buf);
        if (regmap::tip > regmap::znum) {
            const int code = parWord(regmap::tip) & 0xFF;
            // Without a tip register, din_len keeps its previous value.
            din_len = (code == devmodel::k3d || code == devmodel::k64Beam || VerBP < 323) ? 12 : 13;
        }
        // Example: header length 20 and din_len 13 copy the 7 words from buf[13] into dopdata.
        dopln = sp_lenzag - din_len;
        if (dopln > 0 && din_len > 0) {
            for (int k = 0; k < dopln; ++k) dopdata[k] = platform::Word(buf[din_len + k]);
        }
    }

    // Samples: a word below 0x8000 is one sample, a word from 0x8000 up carries two.
    std::vector<std::int32_t> samples;
    samples.reserve(static_cast<std::size_t>(gl) + 1);
    int w = sp_lenzag;
    // Example: word 0x8A05 gives the two samples 0x0A = 10 and 5; the loop always reads at least
    // one word, and it may produce one sample beyond gl.
    do {
        const int word = buf[w++];
        if (word < 0x8000) {
            samples.push_back(word);
        } else {
            samples.push_back((word - 0x8000) / 256);
            samples.push_back(word % 256);
        }
    } while (static_cast<int>(samples.size()) < gl && w < kSigCapacity);
    const std::size_t produced = std::min<std::size_t>(samples.size(), kSigCapacity);
    for (std::size_t i = 0; i < produced; ++i) buf[i] = samples[i] * mash_mbuf;
    // Entries beyond the decoded samples, up to the 215 that the drawing reads, are set to 0.
    for (std::size_t i = produced; i < kMinSpectrumPoints; ++i) buf[i] = 0;
}

void TFotFile::unpackHeader(const std::vector<std::int32_t>& buf) {
    // The distance word's low 6 bits extend the distance and the remaining bits are sdv: 130 gives
    // 2 x 65536 + low word, and sdv 2.
    const int distHigh = buf[regmap::sp_sdv];
    dalnost = ((distHigh % 64) * 65536.0 + buf[regmap::sp_dist]) / 10.0;
    sdv = static_cast<std::uint16_t>(distHigh / 64);
    amp = platform::Word(buf[regmap::sp_amp]);
    sled = platform::Word(buf[regmap::sp_sled]);
    fl_status = platform::Word(buf[regmap::sp_status]);
    speed = platform::Word(buf[regmap::sp_speed]);
    // The useful-signal amplitude in the packed header is taken only where the feature file asks.
    if (fl_xxx & xxxflag::ampsig) AmpSig = static_cast<std::uint32_t>(buf[regmap::sp_ampsig]);
    if (model == devmodel::k64Beam) {
        kod_pw = 0;
        lvl_7k20 = platform::Word(buf[regmap::sp_kod_pw]);
    } else {
        kod_pw = platform::Word(buf[regmap::sp_kod_pw]);
    }
    setParWord(regmap::mash_mbuf, mash_mbuf);
    int start = (buf[0] - kPackedMarker) / 16;
    // Unlike sp_sdvig, the start of 511 is kept for current-generation firmware.
    if (start == 511 && !fwver::isCurrentGeneration(VerBP)) start = 0;
    n0_mbuf = platform::Word(start + sdv);
    setParWord(regmap::n0_mbuf, n0_mbuf);
    ndv = per[0];
    vnum = platform::Word(parWord(regmap::vnum, vnum));
    NMax = platform::Word(parWord(regmap::nmax, NMax));
    N0 = platform::Word(parWord(regmap::N0, N0));
    // Rounds the register divided by 2.56, so 256 becomes 100.
    sin = platform::Byte(platform::Round(parWord(regmap::sin) / 2.56));
    dev = parWord(regmap::dev);
    const int f0Hi = parWord(regmap::f0);
    const int f0Lo = parWord(regmap::f0_lo);
    // A dev below 100 selects the integer coding; otherwise f0 is a whole part plus a 1/65536
    // fraction, so hi 24 and lo 32768 give 24.5.
    if (dev < 100) {
        f0 = static_cast<double>(platform::Trunc((65536.0 * f0Hi + f0Lo) / kF0Step + 0.5));
        dev = dev / 1.28;
    } else {
        f0 = f0Hi + f0Lo / 65536.0;
    }
    onekoef = platform::Word(parWord(regmap::onekoef, onekoef));
    zl0 = platform::Word(parWord(regmap::zl0, zl0));
}

// Word 10 is the temperature x 10 or an inclinometer code; word 9 the two inclinations.
void TFotFile::unpackInclin(const std::vector<std::int32_t>& buf) {
    // 1700 carries angles and 170.0 degrees; 1900 and 2000 give the temperature only, keeping the
    // angles; 33001..37499 give (w - 36000) / 10, so 36250 gives 25.0; any other word is a signed
    // temperature x 10 with angles, and fl_Inclin becomes 0.
    const int w = buf[10] & 0xFFFF;
    const int angles = buf[9];
    fl_Inclin = static_cast<std::uint16_t>(w);
    if (w == 1700) {
        inclin.X = inclinationOf(angles);
        inclin.Y = inclinationOf(angles >> 8);
        inclin.T = static_cast<float>(w / 10.0);
    } else if (w == 1900 || w == 2000) {
        inclin.T = static_cast<float>(w / 10.0);
    } else if (w >= 33001 && w <= 37499) {
        inclin.T = static_cast<float>((w - 36000) / 10.0);
    } else {
        fl_Inclin = 0;
        inclin.X = inclinationOf(angles);
        inclin.Y = inclinationOf(angles >> 8);
        inclin.T = static_cast<float>(static_cast<std::int16_t>(w) / 10.0);
    }
    // The 3D sensor's inclinometer is mounted turned round.
    if (regmap::tip > regmap::znum && (parWord(regmap::tip) & 0xFF) == devmodel::k3d) {
        inclin.X = -inclin.X;
        inclin.Y = -inclin.Y;
    }
}

std::uint8_t TFotFile::PackSp() {
    // Below version 4, Sig and GrData are left as they are.
    if (NVer < 4.0) return 1;
    std::array<std::uint16_t, kPackCapacity> out{};
    // The fixed header needs its twelve words, and a zero scale would decode every sample as 0.
    const int lenzag = std::max<int>(sp_lenzag, kFixedHeaderWords);
    const int scale = mash_mbuf > 0 ? mash_mbuf : 1;
    // The reverse of UnpackSp's marker: shift 3 and scale 2 give 0xE032.
    out[0] = platform::Word(kPackedMarker + 16 * sp_sdvig + scale);
    const std::int64_t d = platform::Round(dalnost * 10.0);
    // Example: dalnost 1234.5 gives 12345, split into the words 0 and 12345.
    out[2] = platform::Word(d / 65536);
    out[3] = platform::Word(d % 65536);
    out[4] = amp;
    out[5] = sled;
    out[6] = fl_status;
    out[7] = platform::Word(AmpSig);
    out[8] = speed;
    const std::int64_t y = platform::Round(5.0 * inclin.Y);
    const std::int64_t x = platform::Round(5.0 * inclin.X);
    // Y goes in the high byte and X as a two's-complement low byte: X of -0.2 gives -1, stored as
    // 255.
    out[9] = platform::Word(256 * y + (x < 0 ? 256 + x : x));
    out[10] = platform::Word(platform::Round(10.0 * inclin.T));
    out[11] = model == devmodel::k64Beam ? lvl_7k20 : kod_pw;

    const int len = std::min<int>(gl, kSigCapacity - 1);
    if (mash_mbuf > 0) {
        // GrData holds the divided values afterwards, up to and including index len.
        for (int i = 0; i <= len; ++i) GrData[i] /= mash_mbuf;
    }
    // A sample above 0x7FFF would read back as a pair and a negative one as garbage.
    auto sample = [&](int i) { return std::clamp(GrData[i], 0, 0x7FFF); };
    const int samplesFit = std::min(len, 255);  // word 1 holds the count in its high byte
    int words = lenzag;
    int i = 0;
    while (i < samplesFit && words < kPackCapacity) {
        // Two samples share a word only if both are at most 127 and the first is not the last: 10
        // and 5 give 0x8A05, while 200 takes a word of its own.
        if (sample(i) > 127 || sample(i + 1) > 127 || i == samplesFit - 1) {
            out[words++] = platform::Word(sample(i));
            i += 1;
        } else {
            out[words++] = platform::Word(256 * sample(i) + sample(i + 1) + 0x8000);
            i += 2;
        }
    }
    // The count of packed samples goes in the high byte, which UnpackSp reads back as gl.
    out[1] = platform::Word(256 * i + lenzag);
    sl = static_cast<std::uint16_t>(words);
    std::copy(out.begin(), out.end(), Sig.begin());
    markUsed(out.size(), static_cast<std::size_t>(len) + 1);
    // Returns 2 when fewer than len samples fit, either because of the 255-sample limit or because
    // the 501 words were used up.
    return i < len ? 2 : 0;
}

int TFotFile::GetBeamFot(int nb) {
    const std::vector<std::uint16_t>& b = data7k20;
    const std::int64_t size = static_cast<std::int64_t>(b.size());
    // The buffer's word 0 must equal its own length, and at least 38 words are needed before any
    // header word is read.
    if (size < 38 || b[0] != size || nb < 1 || nb > kBeamCount) return -1;
    const std::int64_t p = b[2], mbuf = b[3], perLen = b[4], pom2 = b[5], k = b[10];
    const int base = b[11];
    const std::int64_t n = mbuf / kBeamCount;
    // Every section must lie inside the buffer and fit the snapshot's arrays.
    if (pom2 == 80LL * kBeamCount) {
        // The sections lie in this order: parameters, interference (80 words a beam), a table of k
        // rows of 64 words, then n samples for each beam.
        const std::int64_t end = p + perLen + pom2 + kBeamCount * k + n * kBeamCount;
        if (end > size || 14 + k > size || perLen > maxper || n > kSigCapacity) return -1;
    }
    ZeroData();
    applyModel(devmodel::k64Beam);
    fotbuflen_mbuf = static_cast<std::int32_t>(mbuf);
    fotbuflen_per = static_cast<std::int32_t>(perLen);
    fotbuflen_pom2 = static_cast<std::int32_t>(pom2);
    if (static_cast<std::int64_t>(packpom_ln) * kBeamCount != fotbuflen_pom2) return -2;

    VerBP = platform::Word(currentVerBP());
    NVer = 8.981;
    perNum = static_cast<std::uint16_t>(perLen);
    sl = 125;
    reg = 9;
    nk = 5;
    const std::int64_t pomStart = p + perLen;
    const std::int64_t tableStart = pomStart + pom2;
    // Example: beam 3 with n = 125 starts at tableStart + 64k + 250.
    const std::int64_t sampleStart = tableStart + kBeamCount * k + n * (nb - 1);
    for (int i = 0; i < perNum; ++i) per[i] = b[p + i];
    for (int i = 0; i < packpom_ln; ++i) pack_pom[i] = b[pomStart + packpom_ln * (nb - 1) + i];
    for (int i = 0; i < n; ++i) Sig[i] = b[sampleStart + i];
    markUsed(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), 0);

    // The per-beam registers are numbered from the block's base register B.
    auto setBeamPar = [&](int regNo, int value) {
        const int idx = regNo - base;
        if (idx >= 0 && idx < perNum) per[idx] = platform::Word(value);
    };
    // The register named in b[12] gets the beam number, and the one in b[13] its group of four:
    // beams 1 to 4 give 0, and 5 to 8 give 1.
    setBeamPar(b[12], nb);
    setBeamPar(b[13], (nb - 1) / 4);
    // Register i of the list gets the beam's entry in row i of the table.
    for (int i = 0; i < k; ++i) setBeamPar(b[14 + i], b[tableStart + kBeamCount * i + nb - 1]);

    // The header is read from the raw Sig words at the same positions that unpackHeader reads
    // after unpacking.
    dalnost = ((Sig[regmap::sp_sdv] % 64) * 65536.0 + Sig[regmap::sp_dist]) / 10.0;
    amp = platform::Word(Sig[regmap::sp_amp]);
    sled = platform::Word(Sig[regmap::sp_sled]);
    fl_status = platform::Word(Sig[regmap::sp_status]);
    AmpSig = static_cast<std::uint32_t>(Sig[regmap::sp_ampsig]);
    speed = platform::Word(Sig[regmap::sp_speed]);
    kod_pw = platform::Word(Sig[regmap::sp_kod_pw]);
    // This buffer carries no inclinometer data, so the values ZeroData sets are written again.
    inclin.X = 0.0f;
    inclin.Y = 0.0f;
    inclin.T = 2000.0f;
    vnum = platform::Word(parWord(regmap::vnum, vnum));
    // The device address comes from the modbus address register, when the block holds it.
    nd = platform::Word(parWord(regmap::modbus_adr, nd));
    return 0;
}
