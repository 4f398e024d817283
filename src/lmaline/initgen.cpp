/*
 * Generates a sensor's init.cpp through a fixed chain of steps in writeinit. It finds the register
 * header, sets the register map for its version and reads the header into hdr_params. It then
 * loads the template, reads its version, picks and checks the output path, and optionally loads
 * the fzag file and the application marker. All of these feed one PassInput for linePass. Each
 * step returns a nonzero initrez code on failure and the chain stops at the first one, so later
 * steps can rely on what earlier ones set.
 */
#include "lmaline/initgen.h"

#include <unistd.h>

#include <filesystem>

#include "link/devtypes.h"
#include "link/regmap.h"
#include "link/tlog.h"
#include "lmaline/initgen_pass.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"

using namespace initgen;

namespace {

namespace fs = std::filesystem;

// Below this version the map of 290 stands for the header's registers.
constexpr int kOldestOwnMap = 260;
constexpr int kOldMapVersion = 290;

// oplog may be null; logging is then skipped silently.
void logLine(const std::string& line) {
    if (oplog) oplog->Add(line);
}

// Every disk access here goes through the platform's case-insensitive resolution, so caller paths
// need not match the on-disk letter case.
fs::path onDisk(const std::string& path) {
    return platform::resolveCaseInsensitive(path);
}

// With ver 0 only modbus.h in the template folder is tried, giving 0 or 2. Otherwise findverfile
// searches down from ver and reports 1 when an older file was taken: with ver 300 and only
// modbus298.h present, header becomes .../modbus298.h and found is 1. That case is asked about
// only when fl_ask is set.
std::uint16_t findHeader(const WriteInitArgs& a, std::string& header, std::string& msg) {
    // Starts as not found, so a missing ver-0 header falls into the error branch below.
    int found = 2;
    if (a.ver == 0) {
        header = joinPath(joinPath(a.src_dir, a.src_sub), "modbus.h");
        if (fs::is_regular_file(onDisk(header))) found = 0;
    } else {
        header = joinPath(a.hdr_dir, "modbus.h");
        found = findverfile(header, a.ver);
    }
    if (found == 1 && a.fl_ask) {
        const std::string q =
            platform::Format("Ahtung!!11 нет modbus%d.h\r\nИспользовать %s ?", a.ver, header);
        if (!platform::askYesNo(q)) return initrez::kOlderHeaderRefused;
    }
    // findverfile clears header when nothing is found, so the message rebuilds the expected file
    // name instead.
    if (found == 2) {
        const std::string wanted = a.ver == 0 ? joinPath(joinPath(a.src_dir, a.src_sub), "modbus.h")
                                              : joinPath(a.hdr_dir, platform::Format("modbus%d.h", a.ver));
        msg = "Can`t find source for : " + wanted;
        platform::showMessage(msg);
        return initrez::kNoHeader;
    }
    return initrez::kOk;
}

// The template is read whole and split into lines, so CR, LF and CRLF endings all load the same
// way.
std::uint16_t loadTemplate(const WriteInitArgs& a, std::vector<std::string>& tpl, std::string& msg) {
    const std::string path = a.src_sub.empty() ? joinPath(a.src_dir, "init.cpp")
                                               : joinPath(joinPath(a.src_dir, a.src_sub), "init.cpp");
    const fs::path file = onDisk(path);
    if (!fs::exists(file)) {
        msg = "Файл не найден: " + path;
        return initrez::kNoTemplate;
    }
    std::string bytes;
    if (!platform::readFileBytes(file, bytes)) {
        msg = "не удалось открыть " + path;
        return initrez::kNoTemplate;
    }
    tpl = splitLines(bytes);
    return initrez::kOk;
}

// The template's init version V0.V1 from its "VBP[0]=" and "mo.verbp1=" lines.
void templateVersion(const std::vector<std::string>& tpl, WriteInitTexts& out, int& V0, int& V1) {
    // Only the first VBP[0]= line and the first mo.verbp1= line count; later ones are ignored.
    const std::string* verbp1 = nullptr;
    for (const std::string& l : tpl) {
        if (out.vbp_line.empty() && contains(l, "VBP[0]=")) out.vbp_line = platform::decodeText(l);
        if (!verbp1 && contains(l, "mo.verbp1=")) verbp1 = &l;
    }
    // Without a verbp1 line the version is 0.0. With one, V0 starts as kNoVersion and keeps it
    // unless the VBP[0] value is read.
    V0 = V1 = 0;
    if (!verbp1) return;
    V0 = kNoVersion;
    std::string text;
    // V1 is the value between '=' and ';' of the verbp1 line. V0 then comes the same way from the
    // VBP[0] line, and verbp1_line is kept only when that second read leaves text.
    readverpair(*verbp1, "=", ";", V1, text);
    if (text.empty()) return;
    readverpair(out.vbp_line, "=", ";", V0, text);
    if (!text.empty()) out.verbp1_line = platform::decodeText(*verbp1);
}

// Firmware before 329.6 knows only the first three applications.
void adjustSoftConf(const WriteInitArgs& a, int V0, int V1) {
    // Acts only below 329.6 and when the map has soft_conf: 329.5 is adjusted, 329.6 is not. per
    // is a span, so the change writes through to the caller's parameter block even though a is
    // const.
    if (!(V0 < 329 || (V0 == 329 && V1 < 6)) || regmap::soft_conf <= 0) return;
    const int at = regmap::soft_conf - regmap::znum;
    if (at >= 0 && static_cast<std::size_t>(at) < a.per.size() && a.per[at] > 2) a.per[at] = 1;
}

// The output's path; false when the output has no name of its own (msg set).
bool outputPath(const WriteInitArgs& a, std::string& path, std::string& msg) {
    // With fl_ask the output is always out_dir/init.cpp, whatever the mode slots hold.
    if (a.fl_ask) {
        path = joinPath(a.out_dir, "init.cpp");
        return true;
    }
    // U is the usil word, or 0 when the map has no usil past znum. Every present slot rewrites
    // path, so the highest one wins: slot 3 with U 12 gives init_R3_U12.cpp.
    const int U = regmap::usil > regmap::znum ? perWord(a, regmap::usil - regmap::znum) : 0;
    path.clear();
    for (int k = 1; k <= 5; ++k)
        if (a.sm[k - 1]) path = joinPath(a.out_dir, platform::Format("init_R%d_U%d.cpp", k, U));
    if (!path.empty()) return true;
    // Without a mode slot the name would be the folder itself.
    msg = "Не удалось переписать " + a.out_dir;
    return false;
}

// The output is written whole at the end; what can be seen now is whether its folder takes it.
bool outputWritable(const std::string& path) {
    // Passes only if the parent folder exists and is writable by access(), and the target is not
    // itself a folder. A bare file name is checked against ".".
    const fs::path file = onDisk(path);
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return fs::is_directory(dir) && !fs::is_directory(file) && ::access(dir.c_str(), W_OK) == 0;
}

// A "// name" line in cp1251 is put first, so the file's own lines start at index 1. F0.F1 comes
// from the first later line holding "verbp" in any case, read over the whole line.
std::uint16_t loadFzag(const WriteInitArgs& a, std::vector<std::string>& fzag, int& F0, int& F1,
                       std::string& msg) {
    std::string bytes;
    if (!fs::is_regular_file(onDisk(a.fzag_name)) || !platform::readFileBytes(onDisk(a.fzag_name), bytes)) {
        msg = "FZAG NOT FOUND: " + a.fzag_name;
        return initrez::kNoFzag;
    }
    fzag = splitLines(bytes);
    fzag.insert(fzag.begin(), platform::utf8ToCp1251("// " + a.fzag_name));
    F0 = F1 = 0;
    for (std::size_t i = 1; i < fzag.size(); ++i) {
        if (!contains(lowerAscii(fzag[i]), "verbp")) continue;
        std::string text;
        readverpair(fzag[i], "", "", F0, F1, text);
        break;
    }
    // The size counts the inserted name line as well.
    if (fzag.size() <= kFzagMinLines) {
        msg = "FZAG меньше 100 строк";
        return initrez::kShortFzag;
    }
    return initrez::kOk;
}

// A map without soft_conf, or a position not marked present, gives an empty marker and no error.
// Word values 0..3 index the four names: word 2 gives "#ifdef SH_SIP".
std::uint16_t applicationMarker(const WriteInitArgs& a, std::string& marker, std::string& msg) {
    static const char* const kApplications[] = {"SH_TEHN", "SH_NORM", "SH_SIP", "SH_AGITATOR"};
    marker.clear();
    const int at = regmap::soft_conf - regmap::znum;
    if (regmap::soft_conf <= 0 || !isPresent(a, at)) return initrez::kOk;
    const std::uint16_t word = perWord(a, at);
    if (word > 3) {
        msg = "Soft_conf error";
        return initrez::kSoftConf;
    }
    marker = std::string("#ifdef ") + kApplications[word];
    return initrez::kOk;
}

// Every "sensor_tip_define" line must be followed by the define of a known model.
std::uint16_t checkDefines(const std::vector<std::string>& lines, const std::string& path, std::string& msg) {
    // Each sensor_tip_define line before the first accepted one is reported as an error and
    // scanning goes on. An accepted one (next line at least 10 chars and holding "CT") ends the
    // scan. A define on the last line is checked against an empty next line.
    std::uint16_t rez = initrez::kOk;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!contains(lines[i], "sensor_tip_define")) continue;
        const std::string next = i + 1 < lines.size() ? platform::decodeText(lines[i + 1]) : std::string();
        if (i + 1 < lines.size() && lines[i + 1].size() >= 10 && contains(lines[i + 1], "CT")) {
            // An earlier wrong define keeps its message: a run over many sensors stops on it.
            if (rez != initrez::kBadDefine) msg = "OK >" + path + ">>" + next;
            break;
        }
        platform::showMessage("ERROR: " + next + "  " + path + "  НЕ СДЕЛАН");
        msg = "ERROR > " + path + "\r\n" + next;
        rez = initrez::kBadDefine;
    }
    return rez;
}

}  // namespace

std::uint16_t writeinit(const WriteInitArgs& a, WriteInitTexts& out) {
    // Reset so no text from an earlier call survives an early return.
    out = WriteInitTexts{};
    std::string header;
    if (const auto r = findHeader(a, header, out.msg)) return r;
    // Versions at or below 260, including 0, use map 290: ver 250 maps as 290 and ver 300 as 300.
    regmap_init(a.ver > kOldestOwnMap ? a.ver : kOldMapVersion);
    logLine(platform::Format("VerBP in fot files: %d", a.ver));
    logLine("Used " + header);
    // Must follow regmap_init: header rows store addresses relative to the current map's znum.
    readregheader(header);

    std::vector<std::string> tpl;
    if (const auto r = loadTemplate(a, tpl, out.msg)) return r;
    PassInput in{a, tpl, nullptr, 0, 0, 0, 0, {}, 0};
    templateVersion(tpl, out, in.V0, in.V1);
    // Runs before applicationMarker so the marker reads the adjusted soft_conf word.
    adjustSoftConf(a, in.V0, in.V1);

    std::string path;
    if (!outputPath(a, path, out.msg)) return initrez::kCannotWrite;
    // Checked before fzag loading and the line pass, so an unwritable target costs no work.
    if (!outputWritable(path)) {
        out.msg = "Не удалось переписать " + path;
        return initrez::kCannotWrite;
    }
    std::vector<std::string> fzag;
    if (!a.fzag_name.empty()) {
        if (const auto r = loadFzag(a, fzag, in.F0, in.F1, out.msg)) return r;
        in.fzag = &fzag;
    }
    if (const auto r = applicationMarker(a, in.appMarker, out.msg)) return r;
    // tipWord is 0 when the map's tip register does not lie past znum.
    const int tipAt = regmap::tip - regmap::znum;
    in.tipWord = regmap::tip > regmap::znum ? perWord(a, tipAt) : 0;

    std::vector<std::string> lines;
    if (const auto r = linePass(in, lines, out.msg)) return r;
    const std::string bytes = joinLines(lines);
    // Written only after linePass succeeds, so a failed pass leaves any older file untouched.
    if (!platform::writeFileAtomic(onDisk(path), bytes)) {
        out.msg = "Не удалось переписать " + path;
        return initrez::kCannotWrite;
    }
    // The define check runs on what was already written; a bad define does not undo the write. A
    // failed copy replaces whatever code the check gave.
    std::uint16_t rez = checkDefines(lines, path, out.msg);
    if (!a.out_dir2.empty() && !platform::writeFileAtomic(onDisk(joinPath(a.out_dir2, "init.cpp")), bytes))
        rez = initrez::kCopyFailed;
    return rez;
}
