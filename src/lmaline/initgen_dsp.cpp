#include "lmaline/initgen_dsp.h"

#include "link/regmap.h"
#include "link/regmap_guard.h"
#include "link/tlog.h"
#include "lmaline/initgen.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace {

// Sources from this version on take the sm array; from the second one its entries 7..10 moved.
constexpr int kFirstInitSource = 260;
constexpr int kSourceWithXn01 = 288;
// Snapshots from this firmware on have an init file.
constexpr int kFirstInitFirmware = 260;
// The generator is given the values of these parameter-block positions.
constexpr int kPresentPositions = 200;

void logLine(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// The editor's result fields as integers; false (and the conversion error shown) for the first
// that is not one.
bool convertFields(const DspInput& in, initgen::SnArray& sn, std::int32_t& kr3, std::int32_t& kr31) {
    const auto convert = [](const std::string& text, std::int32_t& value) {
        if (platform::TryStrToInt(text, value)) return true;
        platform::showMessage("'" + text + "' is not a valid integer value", {}, platform::DialogKind::Error);
        return false;
    };
    for (int i = 0; i < 16; ++i)
        if (!convert(in.edres[i], sn[i])) return false;
    return convert(in.edresk3, kr3) && convert(in.edresk31, kr31);
}

initgen::SmArray smArray(const DspInput& in, const DspResult& r, const TFotFile& fot, int src) {
    initgen::SmArray a{};
    if (src < kFirstInitSource) return a;
    const auto w = [&fot](int reg) { return fot.parWord(reg); };
    const bool moved = src >= kSourceWithXn01;
    a = {in.prlz_nkr3,
         w(regmap::nnt),
         w(regmap::rfsdiv),
         w(regmap::dev),
         w(regmap::f0_lo),
         w(regmap::f0),
         w(regmap::sin),
         moved && fot.hasPar(regmap::xn01) ? w(regmap::xn01) : fot.zl0,
         moved ? r.prlz_kr3 : fot.N0,
         moved ? r.prlz_kr31 : r.prlz_kr3,
         moved && fot.hasPar(regmap::nmax1) ? w(regmap::nmax1) : r.prlz_kr31,
         w(regmap::sclk),
         w(regmap::pil),
         w(regmap::usil),
         w(regmap::gloop)};
    return a;
}

std::string outputFolder(const DspInput& in, const TFotFile& fot) {
    return in.monitorOn ? platform::executableDir().string() : fot.path;
}

// The init file of the snapshot's measuring mode, under the map the view has now.
void writeModeInit(const DspInput& in, DspResult& r, TFotFile& fot, const initgen::SnArray& sn) {
    std::int32_t src = 0;
    if (!platform::TryStrToInt(in.cbsrc, src)) src = 0;
    const initgen::SmArray sm = smArray(in, r, fot, src);
    const int mode = fot.hasPar(regmap::reg) ? fot.parWord(regmap::reg) : 0;
    if (mode < 1 || mode > 5) {
        // Without a mode slot the generator's output has no name of its own.
        logLine(platform::Format("DSP: reg = %d, no init file", mode));
        return;
    }
    std::vector<std::uint16_t> present(kPresentPositions, 1);
    WriteInitArgs a;
    a.src_sub = in.cbsrc;
    a.src_dir = (platform::executableDir() / "source").string() + "/";
    a.hdr_dir = a.src_dir;
    a.out_dir = outputFolder(in, fot);
    a.ver = fot.VerBP;
    a.per = fot.per;
    a.present = present;
    a.per_count = fot.perNum;
    a.sm[mode - 1] = &sm;
    a.sn[mode - 1] = &sn;
    // The generator sets the map for the header's version; the view keeps the snapshot's.
    RegmapGuard keepSnapshotMap;
    WriteInitTexts texts;
    r.initRez = writeinit(a, texts);
}

}  // namespace

DspResult writedsp(const DspInput& in, TFotFile& fot) {
    DspResult r;
    initgen::SnArray sn{};
    std::int32_t kr3 = 0, kr31 = 0;
    if (!convertFields(in, sn, kr3, kr31)) return r;
    r.converted = true;
    r.prlz_kr3 = kr3;
    r.prlz_kr31 = kr31;
    if (fot.VerBP >= kFirstInitFirmware) writeModeInit(in, r, fot, sn);

    DspListingValues v;
    v.R = fot.parWord(regmap::reg);
    v.U = fot.parWord(regmap::usil);
    v.nkr3 = in.prlz_nkr3;
    v.kr3 = r.prlz_kr3;
    v.kr31 = r.prlz_kr31;
    v.kk01 = in.prlz_kk01;
    const std::string folder = outputFolder(in, fot);
    const std::string name = platform::Format("DSP%dr%du%d.txt", fot.ndv, v.R, v.U);
    const std::string path = folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
    std::string error;
    if (!platform::writeTextLines(platform::resolveCaseInsensitive(path), dspListingLines(v, fot), &error)) {
        r.status = "Не удалось записать " + path;
        logLine(r.status + (error.empty() ? "" : ": " + error));
        return r;
    }
    r.listingPath = path;
    return r;
}
