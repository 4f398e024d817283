// The source generator's build buttons: preparation and replication of the build copies.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "link/devtypes.h"
#include "lmaline/source_build.h"
#include "lmaline/source_build_tools.h"
#include "lmaline/source_gen.h"
#include "lmaline/source_gen_fields.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace {

using srcgenfields::text;

std::string format(const char* fmt, const std::string& a) {
    return QString::asprintf(fmt, a.c_str()).toStdString();
}

// A build not started because another holds its copy, named by what it wrote into the lock.
std::string refusal(const std::string& vn, const std::string& holder) {
    return srcbuild::heldCopyLine(vn, "сборка не начата", holder);
}

}  // namespace

std::vector<std::string> TSourceGen::sensorList() const {
    std::vector<std::string> list;
    for (int i = 0; i < cbVn->count(); ++i) list.push_back(cbVn->itemText(i).toStdString());
    return list;
}

std::string TSourceGen::gmakePath() const {
    return exesubdir("configs") + "/gmake.txt";
}

void TSourceGen::btPrepOneClick() {
    Res_All = 1;
    if (text(cbVn).empty()) {
        log("Для какого Vnum?");
        cbVn->setFocus();
        return;
    }
    if (text(cbsrc).empty()) {
        log("Из какого исходника?");
        cbsrc->setFocus();
        return;
    }
    if (text(cbMydef).empty()) {
        log("Укажи define;");
        cbMydef->setFocus();
        return;
    }
    const srcbuild::Log sink = [this](const std::string& line) { log(line); };
    const std::string target = text(dirsource2) + "/" + text(cbVn);
    // The tree is not copied over a copy that a build is writing into.
    std::string holder;
    if (srcbuild::buildHeld(target, &holder)) {
        log(srcbuild::heldCopyLine(text(cbVn), "копия не перезаписана", holder));
        return;
    }
    Res_All = 0;
    if (srcbuild::CopySrcToOne(text(dirsource) + "/" + text(cbsrc), target, sink) != 0) {
        Res_All = 1;
    } else {
        const bool indicator = cbind->isChecked() && srcbuild::indicatorModel(getdevcode(text(cbDT)));
        if (srcbuild::WriteMyDef(target + "/mydef.h", text(cbMydef), indicator, sink) != 0) Res_All = 1;
        if (srcbuild::WriteMAK(gmakePath(), target + "/" + srcbuild::kMakFile, sink) != 0) Res_All = 1;
    }
    cbMydef->setCurrentIndex(-1);
}

void TSourceGen::btCpySrcClick() {
    log("### Раскопировать в VDSP >>");
    const std::vector<std::string> sensors = sensorList();
    const int copies = srcbuild::CopySrcToAll(text(dirsource2), sensors, text(cbVn),
                                              [this](const std::string& line) { log(line); });
    Res_All = static_cast<int>(sensors.size()) - copies - 1;
}

// ---------------------------------------------------------------- compile

void TSourceGen::btcompileClick() {
    Compile(cballc->isChecked());
}

void TSourceGen::Compile(bool all) {
    std::vector<std::string> gmake;
    if (!platform::readTextLines(platform::resolveCaseInsensitive(gmakePath()), gmake)) {
        log("Файл не найден: " + gmakePath());
        return;
    }
    if (!builds)
        builds = std::make_shared<srcbuild::Builds>([this](const srcbuild::BuildRun& r) { buildEnded(r); });
    const std::string area = text(dirsource2);
    auto copyOf = [&](const std::string& vn) { return area + "/" + vn; };
    std::error_code ec;
    if (!all) {
        const std::string vn = text(cbVn);
        const std::string copy = copyOf(vn);
        if (vn.empty() || !fs::is_directory(copy, ec)) {
            log("Нет папки: " + copy);
            return;
        }
        std::string error, holder;
        if (srcbuild::buildHeld(copy, &holder))
            log(refusal(vn, holder));  // its cmp.bat is the running build's: not rewritten under it
        else if (!srcbuild::writeCmpBat(gmake, copy, true) || !builds->start(vn, copy, &error, &holder))
            log(holder.empty()
                    ? "Ошибка исполнения: " + std::to_string(platform::kProcessNotStarted) + " " + error
                    : refusal(vn, holder));
        else
            log(format("VNum = %s; OK", vn));  // started; how it went is logged as it ends (buildEnded)
        showBuilds();
        return;
    }
    const std::vector<std::string> sensors = sensorList();
    if (sensors.empty()) return;
    std::vector<std::string> started, errors;
    std::vector<std::string> held;  // copies another build holds: neither rewritten nor started
    for (const std::string& vn : sensors) {
        std::string holder;
        if (!fs::is_directory(copyOf(vn), ec)) {
            errors.push_back("Нет папки: " + copyOf(vn));
        } else if (srcbuild::buildHeld(copyOf(vn), &holder)) {
            errors.push_back(refusal(vn, holder));
            held.push_back(vn);
        } else if (!srcbuild::writeCmpBat(gmake, copyOf(vn), false))
            errors.push_back("Нет файла: " + copyOf(vn) + "/" + srcbuild::kCmpScript);
    }
    for (const std::string& vn : sensors) {
        const std::string script = copyOf(vn) + "/" + srcbuild::kCmpScript;
        if (!fs::is_regular_file(script, ec)) {
            if (fs::is_directory(copyOf(vn), ec)) errors.push_back(format("Нет файла: %s", script));
            continue;
        }
        if (std::find(held.begin(), held.end(), vn) != held.end()) continue;
        std::string error, holder;
        if (builds->start(vn, copyOf(vn), &error, &holder))
            started.push_back(format("VNum = %s;", vn));
        else if (!holder.empty())
            errors.push_back(refusal(vn, holder));
        else
            errors.push_back("Ошибка исполнения: " + std::to_string(platform::kProcessNotStarted));
    }
    showBuilds();
    if (!started.empty()) {
        log("Успешно:");
        for (const std::string& l : started) log(l);
    }
    if (!errors.empty()) {
        log("ОШИБКИ:");
        for (const std::string& l : errors) log(l);
    }
}

void TSourceGen::showBuilds(const QString& wait) {
    QString title = QString::fromUtf8(kCaption);
    QStringList running;
    if (builds)
        for (const std::string& vn : builds->runningSensors()) running << QString::fromStdString(vn);
    if (!running.isEmpty()) title += " — сборка: VNum " + running.join(", ");
    if (!wait.isEmpty()) title += " — " + wait;
    setWindowTitle(title);
}

void TSourceGen::buildEnded(const srcbuild::BuildRun& run) {
    showBuilds();
    // A build is judged by how it ended: its exit status and the images it left. Its start was
    // logged with "OK" (started): the end says it is built.
    if (run.status == 0 && srcbuild::imagesPresent(run.copy)) {
        // Its images are of an init.cpp that was there for a while only: said now, not first at
        // the collection.
        log(format(run.initChanged ? "VNum = %s; сборка закончена, но init.cpp менялся во время сборки: "
                                     "собери копию заново"
                                   : "VNum = %s; сборка закончена",
                   run.vn));
        return;
    }
    // With its VNum, as the good end is logged: batch builds end in any order, and a build ended
    // at its wait's bound (137) is told from the others.
    log(QString::asprintf("VNum = %s; Ошибка исполнения: %d", run.vn.c_str(), run.status).toStdString());
    for (const std::string& l : srcbuild::lastLines(run.copy + "/" + srcbuild::kCmpLog, 5)) log("  " + l);
}
