// The firmware build tree: preparation of the first build copy and its replication.
#include "lmaline/source_build.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "link/regaccess.h"
#include "lmaline/source_build_tools.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace srcbuild {

namespace {

// A name inside a folder as the file system spells it (the trees come from Windows).
fs::path at(const fs::path& folder, const std::string& name) {
    // Looks the name up without regard to case, as the platform helper resolves it.
    return platform::resolveCaseInsensitive(folder / name);
}

bool contains(const std::string& line, const char* part) {
    return line.find(part) != std::string::npos;
}

// Deletes one file of a build copy, logging which way it went under the name shown.
void deleteLogged(const fs::path& file, const std::string& shown, const std::string& missing,
                  const Log& log) {
    std::error_code ec;
    // A missing file is only logged with `missing`; it is not an error.
    if (!fs::exists(file, ec)) {
        log(missing);
        return;
    }
    // Success needs both a true result and no error code.
    if (fs::remove(file, ec) && !ec)
        log("Delete ..\\" + shown + " OK");
    else
        log("Error: Delete ..\\" + shown);
}

constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

// A file's lines as its bytes, each with the end it had (CR LF, LF, a lone CR, or none for a last
// line without one), counted as the text reader counts them.
struct RawLine {
    std::string text;
    std::string end;
};

// For example, "a\r\nb\rc" gives ("a", CR LF), ("b", CR), ("c", none). An empty file gives no
// lines, and a final line end adds no empty line.
std::vector<RawLine> rawLines(const std::string& bytes) {
    std::vector<RawLine> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t stop = bytes.find_first_of("\r\n", at);
        if (stop == std::string::npos) {
            lines.push_back({bytes.substr(at), {}});
            break;
        }
        // CR followed by LF is one end, while LF followed by CR counts as two.
        const std::size_t endLen = bytes.compare(stop, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({bytes.substr(at, stop - at), bytes.substr(stop, endLen)});
        at = stop + endLen;
    }
    return lines;
}

}  // namespace

// True for model codes 23 to 28, 34, 39, 41 and 42 only.
bool indicatorModel(int model) {
    return (model >= 23 && model <= 28) || model == 34 || model == 39 || model == 41 || model == 42;
}

// For example, `"C:\Tools\gmake.exe"` gives "C:\Tools": the text after the first quote, up to
// whichever of "\gmake" or "/gmake" comes first. npos is the largest value, so min picks the one
// found.
std::optional<std::string> toolChainFolder(const std::string& gmakeLine0) {
    const std::size_t quote = gmakeLine0.find('"');
    if (quote == std::string::npos) return std::nullopt;
    const std::size_t back = gmakeLine0.find("\\gmake", quote + 1);
    const std::size_t slash = gmakeLine0.find("/gmake", quote + 1);
    const std::size_t end = std::min(back, slash);
    if (end == std::string::npos) return std::nullopt;
    return gmakeLine0.substr(quote + 1, end - quote - 1);
}

// Returns kCopyFailed alone when the copy fails. Otherwise it ORs one bit for each HARD2RLS or
// init.cpp step that went wrong or found nothing, and carries on through every step.
int CopySrcToOne(const std::string& source, const std::string& target, const Log& log) {
    if (!CopyDir(source, target, true)) {
        log("Error copy to " + target);
        return kCopyFailed;
    }
    log("Copy > " + target + " OK");
    int code = kCopyOk;
    std::error_code ec;
    const fs::path hard = at(target, kHardFolder);
    if (fs::exists(hard, ec)) {
        if (DeleteDir(hard.string(), target)) {
            log("Delete ..\\HARD2RLS\\.. OK");
        } else {
            log("Error: Delete ..\\HARD2RLS");
            code |= kHardDeleteFailed;
        }
    } else {
        log("Нет папки HARD2RLS");
        code |= kNoHardFolder;
    }
    // The folder is created even when it was missing or could not be deleted.
    fs::create_directories(fs::path(target) / kHardFolder, ec);
    if (!ec && fs::is_directory(fs::path(target) / kHardFolder, ec)) {
        log("Create ..\\HARD2RLS OK");
    } else {
        log("ERROR: Create ..\\HARD2RLS");
        code |= kHardCreateFailed;
    }
    const fs::path init = at(target, "init.cpp");
    if (fs::exists(init, ec)) {
        if (fs::remove(init, ec) && !ec) {
            log("Delete ..\\init.cpp OK");
        } else {
            log("Error: Delete ..\\init.cpp");
            code |= kInitDeleteFailed;
        }
    } else {
        log("Нет файла init.cpp");
        code |= kNoInitFile;
    }
    return code;
}

std::string GetMyDef(const std::string& path, const Log& log) {
    std::vector<std::string> lines;
    // An unreadable file gives an empty result without a log line.
    if (!platform::readTextLines(platform::resolveCaseInsensitive(path), lines)) return {};
    // Returns the line after the first marker line. A marker on the last line does not count.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (contains(lines[i], kDefineMarker)) return lines[i + 1];
    log("Не найдено место в mydef.h");
    return {};
}

int WriteMyDef(const std::string& path, const std::string& define, bool indicator, const Log& log) {
    const fs::path file = platform::resolveCaseInsensitive(path);
    std::vector<std::string> lines;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || !platform::readTextLines(file, lines)) return kMyDefMissing;
    bool seen = false;
    // Every marker occurrence rewrites its next line. Only the define marker counts toward `seen`.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (contains(lines[i], kIndicatorMarker))
            lines[i + 1] = indicator ? "#define INDICATOR" : "//#define INDICATOR";
        if (contains(lines[i], kDefineMarker)) {
            lines[i + 1] = "\t#define " + define;
            seen = true;
        }
    }
    if (!seen) {
        log("Не найдено место для вписки в mydef.h");
        return kMyDefNoMarker;
    }
    if (!platform::writeTextLines(file, lines)) {
        log("Ошибка записи в mydef.h");
        return kMyDefWriteError;
    }
    // Logs the file's second-to-last line.
    log(lines[lines.size() - 2]);
    return kMyDefOk;
}

int WriteMAK(const std::string& gmakePath, const std::string& makPath, const Log& log) {
    std::vector<std::string> gmake;
    if (!platform::readTextLines(platform::resolveCaseInsensitive(gmakePath), gmake)) {
        log("Файл не найден: " + gmakePath);
        return kMakNoGmake;
    }
    // The tool-chain folder is read from gmake.txt's first line only. An empty file fails as a bad
    // path.
    const std::optional<std::string> folder = gmake.empty() ? std::nullopt : toolChainFolder(gmake[0]);
    if (!folder) {
        log("Ошибка пути в gmake.txt");
        return kMakBadPath;
    }
    const fs::path mak = platform::resolveCaseInsensitive(makPath);
    std::string bytes;
    std::error_code ec;
    if (!fs::is_regular_file(mak, ec) || !platform::readFileBytes(mak, bytes)) return kMakMissing;
    const std::vector<RawLine> lines = rawLines(bytes);
    std::size_t found = lines.size();
    // The first "ADI_DSP=" line wins. The search never looks at the last line.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (contains(lines[i].text, "ADI_DSP=")) {
            found = i;
            break;
        }
    }
    // The line must stand before the make file's last two lines.
    if (found == lines.size() || found + 2 >= lines.size()) {
        log("Не найдено место для вписки в mak файле");
        return kMakNoPlace;
    }
    // The make program reads the folder's name as bytes and opens it by them: it is written as the
    // file system names it (UTF-8), never in the code page of the file's other lines, which keep
    // their own bytes.
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The whole line is replaced. A leading BOM is kept, and the line's own end is kept as
        // well.
        if (i == found)
            out += (lines[i].text.starts_with(kUtf8Bom) ? std::string(kUtf8Bom) : std::string()) +
                   "ADI_DSP=" + *folder;
        else
            out += lines[i].text;
        out += lines[i].end;
    }
    if (!platform::writeFileAtomic(mak, out)) {
        log("Ошибка записи в KAV_21489.mak");
        // A write failure returns the same code as a missing place.
        return kMakNoPlace;
    }
    // Logs the line before the one replaced, decoded, or nothing when the replaced line is the
    // first.
    log(found > 0 ? platform::decodeText(lines[found - 1].text) : std::string());
    return kMakOk;
}

int CopySrcToAll(const std::string& dirsource2, const std::vector<std::string>& sensors,
                 const std::string& chosen, const Log& log) {
    // Returns the number of copies made. Every refusal before the loop returns 0.
    if (sensors.empty()) return 0;
    const fs::path source = fs::path(dirsource2) / chosen;
    std::error_code ec;
    if (!fs::exists(at(source, "init.cpp"), ec)) {
        log("Нет " + (source / "init.cpp").string());
        return 0;
    }
    // The chosen copy must hold the built image in its HARD2RLS folder before it is replicated.
    if (!fs::exists(at(at(source, kHardFolder), "KAV_21489.BIN"), ec)) {
        log("Перед тиражированием сделай REBUILD");
        log(source.string());
        return 0;
    }
    std::string holder;
    // A copy being built is neither copied from (its images may be half-written) nor over.
    if (buildHeld(source.string(), &holder)) {
        log(heldCopyLine(chosen, "не тиражирована", holder));
        return 0;
    }
    int copies = 0;
    for (const std::string& n : sensors) {
        // The chosen copy is skipped. A name listed twice is copied twice and counted twice.
        if (n == chosen) continue;
        const fs::path target = fs::path(dirsource2) / n;
        if (buildHeld(target.string(), &holder)) {
            log(heldCopyLine(n, "копия не перезаписана", holder));
            continue;
        }
        // A failed copy is logged and not counted.
        if (!CopyDir(source.string(), target.string(), true)) {
            log("Error");
            continue;
        }
        log("Copy > " + target.string() + " OK");
        const fs::path hard = at(target, kHardFolder);
        // Each copy loses its init.cpp and built images, so it must be generated and built again.
        deleteLogged(at(target, "init.cpp"), "init.cpp", "Нет файла init.cpp", log);
        deleteLogged(at(hard, "KAV_21489.BIN"), "KAV_21489.BIN", "Нет файла KAV_21489.BIN", log);
        deleteLogged(at(hard, "KAV_21489.LDR"), "KAV_21489.LDR", "Нет файла KAV_21489.LDR", log);
        // The converted image is made from this sensor's own loader image only, never copied.
        const fs::path converted = at(hard, "KAV_21489_.bin");
        // Existence is tested first, so the empty "missing" text is never logged.
        if (fs::exists(converted, ec)) deleteLogged(converted, "KAV_21489_.bin", {}, log);
        ++copies;
    }
    return copies;
}

}  // namespace srcbuild
