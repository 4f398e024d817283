// The source generator's build buttons: preparation and replication of the build copies.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "link/devtypes.h"
#include "lmaline/source_build.h"
#include "lmaline/source_gen.h"

namespace {

std::string text(const QLineEdit* e) {
    return e->text().toStdString();
}

std::string text(const QComboBox* c) {
    return c->currentText().toStdString();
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
