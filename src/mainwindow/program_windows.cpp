#include "mainwindow/program_windows.h"

#include <QWidget>
#include <functional>
#include <vector>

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
#include "monitor/fot_wiev.h"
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

// One window of the program, in the program's order: what makes it, and what clears its global
// before it goes.
struct Slot {
    QWidget* window = nullptr;
    std::function<void()> make;
    std::function<void(QWidget*)> forget;
    // Only for a window made when first used: its global stops offering to make it.
    std::function<void()> dropBuilder;
};

std::vector<Slot>& windowSlots() {
    static std::vector<Slot> list;
    return list;
}

// A window made at start: the main window first, and the windows whose making has effects the start
// relies on: the firmware window sets the room of the main window's page and the view options set
// the snapshot's reduction factors. (The monitor and the production window are made when first
// used; the settings reader's use of them, where there is a settings file, makes them then.)
template <typename T>
void eager(T*& global) {
    auto& list = windowSlots();
    const std::size_t i = list.size();
    list.push_back({});
    list[i].make = [&global, i] {
        if (windowSlots()[i].window != nullptr) return;
        T* w = new T;
        global = w;
        windowSlots()[i].window = w;
    };
    list[i].forget = [&global](QWidget* w) {
        if (global == w) global = nullptr;
    };
}

// A window made when first used (shown, filled, asked): until then it costs nothing. A global
// given twice names two windows of its kind, made together at its first use, as the program always
// made them; the global names the last.
template <typename T>
void lazy(platform::LazyWindow<T>& global) {
    static std::vector<std::size_t> group;  // this kind's slots
    auto& list = windowSlots();
    const std::size_t i = list.size();
    if (!group.empty() && group.back() >= i) group.clear();  // left from an earlier start
    group.push_back(i);
    list.push_back({});
    list[i].make = [&global, i] {
        if (windowSlots()[i].window == nullptr) global.get();
    };
    list[i].forget = [&global](QWidget* w) {
        if (global.built() == w) global = nullptr;
    };
    list[i].dropBuilder = [&global] {
        if (global.built() == nullptr) global = nullptr;
    };
    global.buildOnFirstUse([&global] {
        for (const std::size_t k : group) {
            T* w = new T;
            windowSlots()[k].window = w;
            if (k == group.back()) global = w;
        }
    });
}

}  // namespace

void CreateAllWindows() {
    windowSlots().clear();
    eager(KavCfgMainForm);
    lazy(Form2);
    lazy(Form4);
    lazy(Form5);
    lazy(Form6);
    eager(Prog);
    lazy(Form7);
    // The monitor's view is the monitor's: a use of the view makes the monitor.
    fotwiev.buildOnFirstUse([] { Form7.get(); });
    lazy(fmComment);
    lazy(Form8);
    lazy(FmDiag);
    eager(FMVOptions);
    lazy(fmSP8Rec);
    lazy(fmSetParam);
    lazy(fmSearch);
    lazy(fmCom);
    lazy(fmprolaz);
    lazy(SourceGen);
    lazy(fmMan3d);
    lazy(fmMan2w);
    lazy(fmManufacture);
    lazy(fmaprlz);
    lazy(fm3dch);
    lazy(fmMan3d);  // a second one: the global names it
    lazy(fmManCh);
    lazy(fmbtpas);
    lazy(fmmandist);
    lazy(fmMan3dch);
    lazy(fmMan83fch);
    lazy(fmManPYXch);
    lazy(fman64);
    for (Slot& s : windowSlots())
        if (!s.dropBuilder) s.make();
    // The monitor's status line falls due as if the monitor had been made with the others.
    TForm7::noteStartStatus(KavCfgMainForm);
}

void DestroyAllWindows() {
    auto& list = windowSlots();
    // Nothing is made while the windows go: a destructor that reaches a window never used finds none.
    for (Slot& s : list)
        if (s.dropBuilder) s.dropBuilder();
    if (fotwiev.built() == nullptr) fotwiev = nullptr;
    // A window's global is cleared before the window goes, the last in the program's order first,
    // so the main window (which owns the link, the logs and the snapshot object) goes last: what runs
    // while the later ones are deleted (a timer, messages delivered during a wait) finds no window
    // rather than a freed one.
    while (!list.empty()) {
        Slot s = std::move(list.back());
        list.pop_back();
        if (s.window == nullptr) continue;
        s.forget(s.window);
        delete s.window;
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
    // A look at every window makes those not used yet.
    static std::vector<QWidget*> made;
    made.clear();
    for (Slot& s : windowSlots()) {
        s.make();
        made.push_back(s.window);
    }
    return made;
}
