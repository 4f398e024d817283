// The source generator's collection of the built images and the release copy.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QString>
#include <filesystem>
#include <system_error>

#include "link/regaccess.h"
#include "lmaline/source_build.h"
#include "lmaline/source_build_tools.h"
#include "lmaline/source_gen.h"
#include "lmaline/source_gen_fields.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace {

using srcgenfields::text;

std::string nowStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss")).toStdString();
}

// "%d_v%s": the release and image names of a sensor with a ZNum.
std::string znName(int zn, const std::string& vn) {
    return std::to_string(zn) + "_v" + vn;
}

// Copies a file the crash-safe way: written beside the target and renamed over it, so that a copy
// that fails (a full disk) leaves the earlier file whole rather than cut. why: what failed.
bool copySafely(const fs::path& from, const fs::path& to, std::string& why) {
    std::string bytes;
    return platform::readFileBytes(from, bytes, &why) && platform::writeFileAtomic(to, bytes, &why);
}

// The folder's files copied the same way, its folders likewise; a writer's temporary is no file
// of the folder and is never copied. Every file is tried; why holds the last failure.
bool copyFilesSafely(const fs::path& from, const fs::path& to, std::string& why) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) {
        why = "cannot create " + to.string() + ": " + ec.message();
        return false;
    }
    bool ok = true;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = to / it->path().filename();
        std::error_code kind;
        if (it->is_directory(kind)) {
            ok = copyFilesSafely(it->path(), target, why) && ok;
        } else if (!srcbuild::isWriterTemporary(it->path().filename().string())) {
            ok = copySafely(it->path(), target, why) && ok;
        }
    }
    if (ec) why = "cannot list " + from.string() + ": " + ec.message();
    return ok && !ec;
}

// A sensor's result folder copied into its release: the temporaries that killed copies left on
// either side are removed first, in one pass over each tree (the copy skips those of the result
// folder in any case), so that the release holds the finished files only.
bool copyFolderSafely(const fs::path& from, const fs::path& to, std::string& why) {
    srcbuild::removeWriterTemporaries(from, srcbuild::Temporaries::Stale);
    srcbuild::removeWriterTemporaries(to, srcbuild::Temporaries::Stale);
    return copyFilesSafely(from, to, why);
}

// A release root must be an absolute folder: "" or a relative one would put the release, and
// the delete before it, wherever the program happens to run.
bool usableRoot(const std::string& root) {
    return !root.empty() && fs::path(root).is_absolute() && fs::path(root) != fs::path(root).root_path();
}

}  // namespace

int TSourceGen::sensorNumber(const std::string& vn) const {
    return QString::fromStdString(vn).toInt();
}

bool TSourceGen::saveVnZn(const std::vector<std::pair<int, std::string>>& zns) {
    const fs::path ldr = fs::path(text(dirsource2)) / "LDR";
    std::error_code ec;
    fs::create_directories(ldr, ec);
    return platform::writeTextLines(
        ldr / "VN_ZN.txt", srcbuild::vnZnLines(text(cbDT), nowStamp(), text(edzak), text(edinvoice), zns));
}

void TSourceGen::btgetbinClick() {
    log("### VDSP\\bin,ldr,cpp -> CMP >>");
    Res_All = GetBin(cballvnum->isChecked(), cbrv->isChecked());
}

int TSourceGen::GetBin(bool all, bool release) {
    std::vector<std::pair<int, std::string>> zns;
    std::vector<std::string> list;
    if (all)
        list = sensorList();
    else if (!text(cbVn).empty())
        list.push_back(text(cbVn));
    else
        return 1;  // no sensor chosen: nothing to collect
    const srcbuild::Log sink = [this](const std::string& line) { log(line); };
    const std::string area = text(dirsource2);
    std::error_code ec;
    int done = 0;
    for (const std::string& vn : list) {
        const std::string folder = sensorDir(sensorNumber(vn));
        if (!fs::is_directory(folder, ec)) {
            log("  Нет папки назначения: " + folder);
            continue;
        }
        const fs::path b = fs::path(area) / vn;
        // Images of a build that runs, or that has not been seen to end well (stopped, failed, or
        // left running when the program ended), are no finished build's: none is taken.
        const srcbuild::BuildRun* run = builds ? builds->last(vn) : nullptr;
        std::string holder;
        if (run && run->running) {
            log("  VNum = " + vn + "; сборка ещё идёт, образы не взяты");
            continue;
        }
        if (srcbuild::buildHeld(b.string(), &holder)) {  // a build of another window or program
            log("  VNum = " + vn + "; сборка ещё идёт, образы не взяты: копию собирает " + holder);
            continue;
        }
        if (srcbuild::buildUnfinished(b.string())) {
            // Its end was not seen here (stopped, failed, or ended outside the program): only a
            // build of its own makes the copy's images known.
            log("  VNum = " + vn + "; сборка не закончена, образы не взяты; собери копию заново (" +
                (b / srcbuild::kCmpRunning).string() + ")");
            continue;
        }
        const fs::path hard = platform::resolveCaseInsensitive(b / srcbuild::kHardFolder);
        const bool converted =
            srcbuild::GetMyDef((b / "mydef.h").string(), sink).find("CONF_CH") != std::string::npos;
        // A failed conversion leaves no converted image, so the sensor fails below as one without.
        if (converted) srcbuild::LDRConvert(b.string(), sink);
        const std::string imageName = converted ? "KAV_21489_.bin" : "KAV_21489.bin";
        const fs::path init = platform::resolveCaseInsensitive(b / "init.cpp");
        const fs::path ldr = platform::resolveCaseInsensitive(hard / "KAV_21489.ldr");
        const fs::path image = platform::resolveCaseInsensitive(hard / imageName);
        bool present = true;
        for (const fs::path& p : {init, ldr, image}) {
            if (!fs::is_regular_file(p, ec)) {
                log("  Нет : " + p.string());
                present = false;
                break;
            }
        }
        if (!present) continue;
        // Only the images of a build of this very init.cpp, as that build left them: a build of
        // an older init.cpp, or one that wrote over them later, gives none.
        std::string mismatch;
        if (!srcbuild::builtFromCurrentInit(b.string(), &mismatch)) {
            log("  VNum = " + vn + "; образы не взяты: " + mismatch + "; собери копию заново");
            continue;
        }

        int zn = 0;
        if (cbznt->isChecked()) {
            zn = getzn(sensorNumber(vn), true);
            if (zn > 0) log("ZNum from znum.txt");
        }
        if (zn <= 0) {
            zn = srcgen::GetZnFromInit(init.string());
            log(zn < 1 ? "Znum not found!" : "ZNum from init.cpp");
        }
        const bool named = zn > 0;
        const std::string ldrName = named ? znName(zn, vn) + ".ldr" : "KAV_21489.ldr";
        const std::string binName = named ? znName(zn, vn) + (converted ? "_.bin" : ".bin")
                                          : (converted ? "KAV_21489_.bin" : "KAV_21489.bin");

        const fs::path dest = fs::path(srcgen::subPath(folder, cbfot->isChecked() ? "cmp/fot" : "cmp"));
        fs::create_directories(dest, ec);
        bool ok = true;
        for (const auto& [from, name] :
             {std::pair{init, std::string("init.cpp")}, std::pair{ldr, ldrName}, std::pair{image, binName}}) {
            std::string why;
            srcbuild::removeStaleTemporariesOf(dest / name);
            if (!copySafely(from, dest / name, why)) {
                log(">" + (dest / name).string() + " Fail; Err=" + why);
                ok = false;
            }
        }
        // The LDR folder and the release take their files from the sensor folder: after a failed
        // copy it holds an earlier build's file, which must not go out as this one's.
        if (!ok) continue;
        const fs::path ldrFolder = fs::path(area) / "LDR";
        fs::create_directories(ldrFolder, ec);
        if (!fs::is_directory(ldrFolder, ec)) {
            log("Could not create " + ldrFolder.string());
            continue;
        }
        for (const std::string& name : {ldrName, binName}) {
            std::string why;
            srcbuild::removeStaleTemporariesOf(ldrFolder / name);
            if (!copySafely(dest / name, ldrFolder / name, why)) {
                log(">" + ldrFolder.string() + "/" + name + " Fail; Err=" + why);
                ok = false;
            }
        }
        if (ok && release) {
            const std::string root = text(dirrab);
            const fs::path rf = fs::path(root) / text(cbDT) / znName(zn, vn);
            fs::create_directories(rf, ec);
            std::string why;
            if (!usableRoot(root) || !fs::is_directory(rf, ec)) {
                log("Could not create " + rf.string());
                ok = false;
            } else if (copyFolderSafely(srcgen::subPath(folder, "cmp"), rf, why)) {
                log("Copy > " + rf.string() + " OK");
            } else {
                log("Error copy to rabvers");
                log("  " + why);
                ok = false;
            }
        }
        if (!ok) continue;
        log(">" + folder + "\\.. OK");
        // The list names what was collected, not what was tried.
        if (named) zns.emplace_back(zn, vn);
        ++done;
    }
    log("");
    const int handled = all ? static_cast<int>(list.size()) : 1;
    saveVnZn(zns);
    if (done == handled) {
        log("         ВСЁ СКОПИРОВАНО!");
        log("");
        return 0;
    }
    log(QString::asprintf("!!!ОШИБКА: обработано %d из %d", done, handled).toStdString());
    log(QString::asprintf("%d не удалось скопировать!!!", handled - done).toStdString());
    log("");
    return 1;
}

void TSourceGen::btrvsClick() {
    log("### CMP -> RabVers + LDR >>");
    GetRVS();
}

void TSourceGen::GetRVS() {
    const std::string root = text(dirrab);
    const fs::path m = fs::path(root) / text(cbDT);
    std::error_code ec;
    if (!usableRoot(root) || text(cbDT).empty()) {
        log("Could not create: " + m.string());
        Res_All = 1;
        return;
    }
    // The model's release is made anew: sensors no longer in the batch leave it.
    if (fs::exists(m, ec)) DeleteDir(m.string(), root);
    fs::create_directories(m, ec);
    if (!fs::is_directory(m, ec)) {
        log("Could not create: " + m.string());
        Res_All = 1;
        return;
    }
    const std::vector<std::string> list = sensorList();
    std::vector<std::pair<int, std::string>> zns;
    int copied = 0;
    for (const std::string& vn : list) {
        const int n = sensorNumber(vn);
        const std::string folder = sensorDir(n);
        if (!fs::is_directory(folder, ec)) {
            log("  Нет папки: " + folder);
            continue;
        }
        const std::string c = srcgen::subPath(folder, "cmp");
        int zn = getzn(n, false);
        if (zn < 1)
            zn = srcgen::GetZnFromInit(srcgen::subPath(c, cbfot->isChecked() ? "fot/init.cpp" : "init.cpp"));
        if (zn < 1) {
            log("No ZNUM for VN" + vn);
            log("Check \"..\\cmp\\znum.txt\" or \"..\\init.cpp\"");
            continue;
        }
        const fs::path rf = m / znName(zn, vn);
        fs::create_directories(rf, ec);
        if (!fs::is_directory(rf, ec)) log("Could not create " + rf.string());
        // A writer's temporary is no file of the folder: the stale ones go with this copy, and
        // what the copy took of a running writer's leaves the release at once.
        srcbuild::removeWriterTemporaries(c, srcbuild::Temporaries::Stale);
        const bool copiedWhole = CopyDir(c, rf.string(), true);
        srcbuild::removeWriterTemporaries(rf, srcbuild::Temporaries::All);
        if (copiedWhole) {
            log("Copy > " + rf.string() + " OK");
            zns.emplace_back(zn, vn);
            ++copied;
        } else {
            log("Error copy to > " + rf.string());
        }
    }
    saveVnZn(zns);
    log("");
    const int sensors = static_cast<int>(list.size());
    if (copied == sensors) {
        Res_All = 0;
        log("         ВСЁ СКОПИРОВАНО!");
    } else {
        Res_All = 1;
        log(QString::asprintf("!!!ОШИБКА: обработано %d из %d", copied, sensors).toStdString());
        log(QString::asprintf("%d не удалось скопировать!!!", sensors - copied).toStdString());
    }
    log("");
}
