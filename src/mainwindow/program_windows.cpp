#include "mainwindow/program_windows.h"

#include <QWidget>
#include <functional>

#include "lmaline/fmaprlz.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/source_gen.h"
#include "mainwindow/fm_btpas.h"
#include "mainwindow/fm_com.h"
#include "mainwindow/fm_search.h"
#include "mainwindow/form2.h"
#include "mainwindow/form4.h"
#include "mainwindow/main_form.h"
#include "monitor/fm_comment.h"
#include "monitor/fm_set_param.h"
#include "monitor/fm_sp8rec.h"
#include "monitor/fmv_options.h"
#include "monitor/form5.h"
#include "monitor/form6.h"
#include "monitor/form7.h"
#include "monitor/form8.h"
#include "production/fm_manufacture.h"
#include "service/fm_diag.h"
#include "service/prog.h"
#include "testwindows/fm3dch.h"
#include "testwindows/fm_man2w.h"
#include "testwindows/fm_man3d.h"
#include "testwindows/fm_man3dch.h"
#include "testwindows/fm_man83fch.h"
#include "testwindows/fm_man_ch.h"
#include "testwindows/fm_man_pyxch.h"
#include "testwindows/fm_mandist.h"
#include "testwindows/fman64.h"

namespace {

std::vector<QWidget*>& windows() {
    static std::vector<QWidget*> list;
    return list;
}

// Beside each window: what clears its global.
std::vector<std::function<void()>>& forgetters() {
    static std::vector<std::function<void()>> list;
    return list;
}

// Makes the window, names it in its global and keeps it for the end.
template <typename T>
std::function<void()> make(T*& global) {
    return [&global] {
        T* w = new T;
        global = w;
        windows().push_back(w);
        forgetters().push_back([&global, w] {
            if (global == w) global = nullptr;
        });
    };
}

}  // namespace

void CreateAllWindows() {
    const std::function<void()> table[] = {
        make(KavCfgMainForm), make(Form2),     make(Form4),      make(Form5),     make(Form6),
        make(Prog),           make(Form7),     make(fmComment),  make(Form8),     make(FmDiag),
        make(FMVOptions),     make(fmSP8Rec),  make(fmSetParam), make(fmSearch),  make(fmCom),
        make(fmprolaz),       make(SourceGen), make(fmMan3d),    make(fmMan2w),   make(fmManufacture),
        make(fmaprlz),        make(fm3dch),    make(fmMan3d),  // a second one: the global names it
        make(fmManCh),        make(fmbtpas),   make(fmmandist),  make(fmMan3dch), make(fmMan83fch),
        make(fmManPYXch),     make(fman64),
    };
    for (const auto& create : table) create();
}

void DestroyAllWindows() {
    auto& list = windows();
    auto& forget = forgetters();
    // A window's global is cleared before the window goes: what runs while the later ones are
    // deleted (a timer, messages delivered during a wait) finds no window rather than a freed one.
    while (!list.empty()) {
        QWidget* w = list.back();
        list.pop_back();
        forget.back()();
        forget.pop_back();
        delete w;
    }
    KavCfgMainForm = nullptr;
    Form2 = nullptr;
    Form4 = nullptr;
    Form5 = nullptr;
    Form6 = nullptr;
    Prog = nullptr;
    Form7 = nullptr;
    fmComment = nullptr;
    Form8 = nullptr;
    FmDiag = nullptr;
    FMVOptions = nullptr;
    fmSP8Rec = nullptr;
    fmSetParam = nullptr;
    fmSearch = nullptr;
    fmCom = nullptr;
    fmprolaz = nullptr;
    SourceGen = nullptr;
    fmMan3d = nullptr;
    fmMan2w = nullptr;
    fmManufacture = nullptr;
    fmaprlz = nullptr;
    fm3dch = nullptr;
    fmManCh = nullptr;
    fmbtpas = nullptr;
    fmmandist = nullptr;
    fmMan3dch = nullptr;
    fmMan83fch = nullptr;
    fmManPYXch = nullptr;
    fman64 = nullptr;
}

const std::vector<QWidget*>& AllWindows() {
    return windows();
}
