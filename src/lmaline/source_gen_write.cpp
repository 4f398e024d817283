// "Создать INIT.CPP": one sensor's values into the parameter block and the tables, the init.cpp
// generator, report.txt and znum.txt.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <system_error>

#include "factory/man_dev.h"
#include "factory/station.h"
#include "link/devtypes.h"
#include "link/regmap.h"
#include "lmaline/initgen.h"
#include "lmaline/source_gen.h"
#include "lmaline/source_gen_fields.h"
#include "monitor/fot_file.h"
#include "platform/delphi.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace fs = std::filesystem;

namespace {

using srcgenfields::text;

bool among(std::initializer_list<int> set, int m) {
    return std::find(set.begin(), set.end(), m) != set.end();
}

// DEV of the "+GHz" option from configs/man_dev.txt; a file that is missing or incomplete is told,
// as the production window tells it.
void devTables(factory::DevSet& adev, factory::DevSet& adev2) {
    // The zero default is what manDevComplete compares against, so the warning shows only when the
    // read table is incomplete.
    factory::DevSet def{};
    factory::readManDev(adev, adev2, def);
    if (!factory::manDevComplete(adev, def)) platform::showMessage(factory::kManDevWarning);
}

}  // namespace

void TSourceGen::putPar(int regNo, int value, bool flagged) {
    // Parameters are stored by offset from znum. A number outside both arrays is ignored, and
    // flagged marks the entry as present for the generator.
    const int i = regNo - regmap::znum;
    if (regNo <= 0 || i < 0 || i >= static_cast<int>(fot_->per.size()) ||
        i >= static_cast<int>(data.pfl.size()))
        return;
    fot_->per[static_cast<std::size_t>(i)] = platform::Word(value);
    if (flagged) data.pfl[static_cast<std::size_t>(i)] = 1;
}

// Marks a parameter present without touching its value.
void TSourceGen::flagPar(int regNo) {
    const int i = regNo - regmap::znum;
    if (regNo > 0 && i >= 0 && i < static_cast<int>(data.pfl.size()))
        data.pfl[static_cast<std::size_t>(i)] = 1;
}

void TSourceGen::applyManualValues(bool& znff) {
    // The device code is the model when both type lists have the same selection, and the second
    // list's code otherwise.
    const int tip = cbdt2->currentIndex() == cbDT->currentIndex() ? model : getdevcode(text(cbdt2));
    putPar(regmap::tip, tip, false);
    if (cbUuse->isChecked() && use >= 0) putPar(regmap::soft_conf, use, true);
    for (int i = 1; i <= 5; ++i) {
        if (!cbkr3->isChecked()) data.sm[i][8] = -1;
        if (!cbkr31->isChecked()) data.sm[i][9] = -1;
    }
    if (cbzn->isChecked()) {
        // True when the low byte of the sensor number is 255; for example, zn 511 gives 511 % 256
        // = 255.
        znff = zn % 256 == 255;
        putPar(regmap::znum, zn, true);
    }
    if (cbvnm->isChecked()) putPar(regmap::vnum, VN, true);
    // Without this option every multiplier row pointer is cleared, along with slots 0 and 7 of
    // each row.
    if (!cbprlz->isChecked())
        for (int i = 1; i <= 5; ++i) {
            data.psn[i] = -1;
            data.sm[i][7] = data.sm[i][0] = -1;
        }
    if (cbzpl->isChecked()) flagPar(regmap::zpil);
    putPar(regmap::NSP, nsp, cbnsp->isChecked());
    if (cbother->isChecked()) {
        const std::pair<int, int> values[] = {
            {regmap::zl0, zl0},    {regmap::reg, reg},        {regmap::modbus_adr, 0}, {regmap::N0, n0},
            {regmap::nmax, nm},    {regmap::lmin, lm},        {regmap::height, h0},    {regmap::lcur4, c4},
            {regmap::lcur20, c20}, {regmap::fl_leveldac, ld}, {regmap::cur4, cur4},    {regmap::cur18, cur18},
            {regmap::a_x0, x0},    {regmap::a_y0, y0}};
        for (const auto& [r, v] : values) putPar(r, v, true);
    } else {
        // Without "other", rows keep only slots 0, 7, 8, 9 and 10, and the loop gains are cleared.
        for (int i = 1; i <= 5; ++i)
            for (int slot = 0; slot < srcgen::kSlots; ++slot)
                if (!among({0, 7, 8, 9, 10}, slot)) data.sm[i][slot] = -1;
        data.glp.fill(srcgen::kNoValue);
    }
    if (cbkr3->isChecked() && cbprlz->isChecked()) srcgen::prolaz_zero_fill(data);
    // Runs last, so the fills above still see the unshifted pointers.
    srcgen::shiftRowsByModel(data, model);
}

void TSourceGen::applyDsse() {
    // Nothing happens when dsse is 0 or the snapshot has no SSE. Otherwise SSE is lowered by dsse,
    // and the tables are scaled by 2^dsse to match.
    if (dsse == 0 || !fot_->hasPar(regmap::sse)) return;
    const int v = fot_->parWord(regmap::sse);
    if (v < dsse) {
        platform::showMessage("ERROR SSE < dSSE; Невозможно уменьшить SSE");
        return;
    }
    putPar(regmap::sse, v - dsse, true);
    srcgen::scaleForDsse(data, dsse);
}

void TSourceGen::applyGhz() {
    std::array<std::uint16_t, 5> adev{}, adev2{};
    devTables(adev, adev2);
    // Requires the first four DEV values to be nonzero and the fifth zero, the option to be
    // checked, a template version of at least 350, and a model outside the excluded list.
    const bool fourDev = adev[0] && adev[1] && adev[2] && adev[3] && !adev[4];
    if (!fourDev || !cb3g->isChecked() || data.vbp_cpp < 350 ||
        among({13, 15, 16, 19, 20, 23, 24, 33}, model))
        return;
    const bool second = among({14, 18, 25, 26, 27, 28, 39, 41, 42}, model);
    const auto& dev = second ? adev2 : adev;
    const auto row = [this](int slot) { return data.psm[slot]; };
    // For the second group, slot 11 of output row 3's source row is set to 2. Row 1 gets dev[0],
    // and rows 2 and 3 get dev[2]. These use the pointers after shiftRowsByModel.
    if (second && row(3) >= 0) data.sm[row(3)][11] = 2;
    if (row(1) >= 0) data.sm[row(1)][3] = dev[0];
    for (int s : {2, 3})
        if (row(s) >= 0) data.sm[row(s)][3] = dev[2];
}

bool TSourceGen::makeFolder(const std::string& folder) {
    std::error_code ec;
    const fs::path dir = platform::resolveCaseInsensitive(folder);
    fs::create_directories(dir, ec);
    // Success is judged by the folder existing afterwards, so an existing folder passes and the
    // error code is not consulted.
    if (fs::is_directory(dir)) return true;
    log("Could not create " + folder);
    return false;
}

// Order matters: presence flags or manual values, then dsse, nmax1, the template version, and
// applyGhz, which reads that version. Folders, the parameter count and old files come before the
// generator runs.
bool TSourceGen::WriteInit(bool& znff) {
    znff = false;
    const std::string oneMode =
        cbonemode->isChecked() ? "mo.fl_one_mode = 3;//!!" : "mo.fl_one_mode = 0;//!!";
    const InitKeyLines keys = {{"fl_one_mode=", oneMode}, {"fl_one_mode =", oneMode}, {"", ""}};
    // With snapshots only, every parameter is flagged present and the manual values are skipped.
    if (cbfot->isChecked())
        data.pfl.fill(1);
    else
        applyManualValues(znff);
    applyDsse();
    for (const std::string& l : srcgen::applyNmax1(data, NMax1, model)) log(l);
    const std::string srcSub = cbin->isChecked() ? std::string() : text(cbsrc);
    // The version comes from the template the generator is given.
    const std::string tpl =
        platform::resolveCaseInsensitive(si + (srcSub.empty() ? "" : srcSub + "/") + "init.cpp");
    // A missing template keeps the previous vbp_cpp, and the generator still runs.
    if (const auto v = srcgen::templateVersion(tpl))
        data.vbp_cpp = static_cast<std::uint16_t>(*v);
    else
        log("ERR: File not found > " + tpl);
    applyGhz();
    if (!makeFolder(so) || (!so2.empty() && !makeFolder(so2))) return false;
    // A zero count becomes the highest flagged index in 1..119, and stays 0 when none is flagged.
    if (fot_->perNum == 0)
        for (int i = 119; i > 0; --i)
            if (data.pfl[static_cast<std::size_t>(i)] == 1) {
                fot_->perNum = static_cast<std::uint16_t>(i);
                break;
            }
    for (const std::string& folder : {so, so2}) {
        if (folder.empty()) continue;
        const fs::path old = platform::resolveCaseInsensitive(folder + "/init.cpp");
        std::error_code ec;
        // The build copy's init.cpp may be the template itself: the new file replaces it.
        if (!fs::exists(old) || fs::equivalent(old, tpl, ec)) continue;
        // A failed delete ends with false before anything is generated.
        if (!fs::remove(old, ec)) {
            log("ERROR: delete: " + folder + "/init.cpp");
            return false;
        }
    }
    // For snapshots older than version 260, tip is reset to the model, replacing a code taken from
    // the second type list.
    if (data.vbp_fot < 260 && fot_->hasPar(regmap::tip)) putPar(regmap::tip, model, false);
    return runGenerator(srcSub, keys);
}

bool TSourceGen::runGenerator(const std::string& srcSub, const InitKeyLines& keys) {
    std::array<initgen::SmArray, 5> sm{};
    std::array<initgen::SnArray, 5> sn{};
    initgen::LoopGains glp{};
    // The generator gets its own copies. Rows with a negative pointer leave their argument slot
    // unset, and the local arrays must outlive writeinit because only their addresses are passed.
    for (std::size_t i = 0; i < glp.size(); ++i) glp[i] = data.glp[i];
    WriteInitArgs a;
    a.fl_ask = true;
    a.src_sub = srcSub;
    a.src_dir = si;
    a.hdr_dir = sih;
    a.out_dir = so;
    a.out_dir2 = so2;
    a.fzag_name = fzg;
    a.ver = data.vbp_fot;
    a.per = fot_->per;
    a.present = data.pfl;
    a.per_count = fot_->perNum;
    for (int k = 1; k <= 5; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (const int r = data.psm[k]; r >= 0) {
            std::copy_n(data.sm[r].begin(), sm[i].size(), sm[i].begin());
            a.sm[i] = &sm[i];
        }
        if (const int r = data.psn[k]; r >= 0) {
            std::copy_n(data.sn[r].begin(), sn[i].size(), sn[i].begin());
            a.sn[i] = &sn[i];
        }
    }
    a.glp = &glp;
    a.keylines = &keys;
    WriteInitTexts out;
    const std::uint16_t rc = writeinit(a, out);
    // On success znum.txt is written unless snapshots-only mode is on. A message containing "ERROR
    // >" stops the multi-sensor loop.
    bool ok = rc == initrez::kOk;
    if (ok) {
        log(out.msg);
        std::string error;
        if (!cbfot->isChecked() && !srcgen::WriteZNTxt(so, zn, nowText(), &error)) log(error);
    } else {
        log("ОШИБКА: " + out.msg);
        if (out.msg.find("ERROR >") != std::string::npos) fl_stop_init = true;
    }
    // The report is written whether or not generation succeeded.
    srcgen::ReportValues v{nowText(),
                           zn,
                           VN,
                           out.vbp_line,
                           out.verbp1_line,
                           text(cbDT),
                           fzg,
                           srcSub,
                           text(cbuse),
                           reg,
                           cbonemode->isChecked(),
                           h0,
                           c4,
                           c20,
                           n0,
                           nm,
                           lm,
                           nsp,
                           ld,
                           x0,
                           y0,
                           cur4,
                           cur18,
                           zl0};
    std::string error;
    if (!platform::writeTextLines(platform::resolveCaseInsensitive(so) / "report.txt", srcgen::reportLines(v),
                                  &error))
        log(error);
    return ok;
}

int TSourceGen::make_init_file() {
    // With no source chosen and the input-folder option off, the method returns 1 before any work.
    if (!cbin->isChecked() && cbsrc->currentText().isEmpty()) {
        log("Укажите исходник init###.cpp");
        setDoSrcEnabled(false);
        cbsrc->setFocus();
        return 1;
    }
    // who is 2 for snapshot, 3-D or pyxch modes and 1 otherwise.
    who = cbfot->isChecked() || cbf3d->isChecked() || cbpyxch->isChecked() ? 2 : 1;
    fl_stop_init = false;
    std::vector<std::string> done, failed;
    // With "all" checked, each entry of the sensor list is selected in turn; otherwise there is
    // one pass for the current one.
    for (int i = 0;; ++i) {
        if (cballi->isChecked()) cbVn->setCurrentIndex(i);
        const std::string vn = "VNum = " + text(cbVn);
        bool znff = false;
        if (!GetAll(who) || !WriteInit(znff))
            failed.push_back(vn);
        else
            done.push_back(vn + (znff ? " Znum xFF !!" : ""));
        // Res_All is left at 257 unless the failure list is non-empty, which then sets it to 1.
        if (fl_stop_init) {
            Res_All = 257;
            break;
        }
        if (!cballi->isChecked() || i + 1 >= cbVn->count()) break;
    }
    int result = 0;
    if (failed.empty()) {
        log("init.cpp были сделаны для следующих датчиков:");
        for (const std::string& l : done) log(l);
        log("          ВСЁ СДЕЛАНО!");
    } else {
        Res_All = 1;
        log(std::string(68, '-'));
        log("Не удалось сделать init.cpp для датчиков:");
        for (const std::string& l : failed) log(l);
        result = 1;
    }
    log(std::string(42, '='));
    return result;
}

void TSourceGen::btDoSrcClick() {
    // The result is not used; outcomes reach the user only through the log.
    make_init_file();
    cbVn->setFocus();
}
