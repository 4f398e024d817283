#include "mainwindow/kb_hook.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <array>

#include "link/devtypes.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/source_gen.h"
#include "mainwindow/main_form.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "production/fm_manufacture.h"

bool fl_autonext = false;

namespace {

// The keys the hook tells apart: the Linux input code of the key (the X server's keycode less
// 8), the Qt keys it gives under a Latin and a Cyrillic layout, the keypad flag, and the virtual
// key, scan code and extended flag of a standard keyboard.
struct PhysicalKey {
    int input;
    int qtKey;
    int qtKeyCyrillic;
    bool keypad;
    int vk;
    int scan;
    bool extended;
};

constexpr int kNone = -1;
constexpr std::array<PhysicalKey, 16> kKeys{{
    {1, Qt::Key_Escape, kNone, false, 0x1B, 0x01, false},
    {30, Qt::Key_A, 0x0424, false, 0x41, 0x1E, false},  // Ф
    {46, Qt::Key_C, 0x0421, false, 0x43, 0x2E, false},  // С
    {38, Qt::Key_L, 0x0414, false, 0x4C, 0x26, false},  // Д
    {59, Qt::Key_F1, kNone, false, 0x70, 0x3B, false},
    {60, Qt::Key_F2, kNone, false, 0x71, 0x3C, false},
    {61, Qt::Key_F3, kNone, false, 0x72, 0x3D, false},
    {62, Qt::Key_F4, kNone, false, 0x73, 0x3E, false},
    {78, Qt::Key_Plus, kNone, true, 0x6B, 0x4E, false},
    {74, Qt::Key_Minus, kNone, true, 0x6D, 0x4A, false},
    {13, Qt::Key_Equal, Qt::Key_Plus, false, 0xBB, 0x0D, false},
    {12, Qt::Key_Minus, Qt::Key_Underscore, false, 0xBD, 0x0C, false},
    {105, Qt::Key_Left, kNone, false, 0x25, 0x4B, true},
    {106, Qt::Key_Right, kNone, false, 0x27, 0x4D, true},
    {103, Qt::Key_Up, kNone, false, 0x26, 0x48, true},
    {108, Qt::Key_Down, kNone, false, 0x28, 0x50, true},
}};

// X11 and Wayland report the Linux input code plus 8 as the native scan code.
constexpr unsigned kXKeycodeOffset = 8;

bool nativeCodesAreInputCodes() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("xcb") || p == QLatin1String("wayland");
}

const PhysicalKey* findKey(const QKeyEvent& e) {
    if (e.nativeScanCode() > kXKeycodeOffset && nativeCodesAreInputCodes()) {
        const int input = static_cast<int>(e.nativeScanCode() - kXKeycodeOffset);
        for (const PhysicalKey& k : kKeys)
            if (k.input == input) return &k;
        return nullptr;
    }
    const bool keypad = (e.modifiers() & Qt::KeypadModifier) != 0;
    for (const PhysicalKey& k : kKeys) {
        if (k.keypad != keypad && (k.qtKey == Qt::Key_Plus || k.qtKey == Qt::Key_Minus)) continue;
        if (k.qtKey == e.key() || k.qtKeyCyrillic == e.key()) {
            // The shifted '=' is a plus, but not the keypad's.
            if (k.qtKeyCyrillic == e.key() && k.qtKeyCyrillic == Qt::Key_Plus && keypad) continue;
            return &k;
        }
    }
    return nullptr;
}

struct Row {
    int vk, scan;
    bool extended, alt;
    void (*action)(int& result);
};

// A field the user types text into: a letter key there is the letter (and Ctrl with it the
// field's own editing, Ctrl+A its select-all), not one of the editor's commands.
bool takesText(const QWidget* w) {
    if (w == nullptr || !w->isEnabled()) return false;
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (const auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable();
    if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return !s->isReadOnly();
    if (const auto* t = qobject_cast<const QPlainTextEdit*>(w)) return !t->isReadOnly();
    if (const auto* t = qobject_cast<const QTextEdit*>(w)) return !t->isReadOnly();
    return false;
}

void monitorPrev(int&) {
    if (TForm7* monitor = Form7.built()) monitor->BTPrevClick();
}
void monitorNext(int&) {
    if (TForm7* monitor = Form7.built()) monitor->BTNextClick();
}
void autoAccount(int& result) {
    fmprolaz->btautoClick();
    result = 1;
}
void writeResults(int&) {
    fmprolaz->btWriteResClick();
}
void interferenceLine(int&) {
    if (TForm7* monitor = Form7.built()) monitor->mmPomDev();
}
// The hook's zoom keys do what the monitor's PgUp and PgDn do.
void zoomIn(int&) {
    if (TForm7* monitor = Form7.built()) monitor->runShortcut(Qt::Key_PageUp);
}
void zoomOut(int&) {
    if (TForm7* monitor = Form7.built()) monitor->runShortcut(Qt::Key_PageDown);
}
void width72(int&) {
    fmprolaz->SetSpWidth(72);
}
void width144(int&) {
    fmprolaz->SetSpWidth(144);
}
void width216(int&) {
    fmprolaz->SetSpWidth(216);
}
void keepEditorOpen(int&) {
    fmprolaz->refuseNextClose();
}

constexpr int kVkA = 0x41, kScanA = 0x1E;
constexpr int kVkEscape = 0x1B;
constexpr int kCodeNoRemove = 3;

const std::array<Row, 13> kRows{{
    {0x25, 0x4B, true, true, monitorPrev},
    {0x27, 0x4D, true, true, monitorNext},
    {kVkA, kScanA, false, false, autoAccount},
    {0x43, 0x2E, false, false, writeResults},
    {0x4C, 0x26, false, false, interferenceLine},
    {0x6B, 0x4E, false, true, zoomIn},
    {0xBB, 0x0D, false, true, zoomIn},
    {0x6D, 0x4A, false, true, zoomOut},
    {0xBD, 0x0C, false, true, zoomOut},
    {0x70, 0x3B, false, true, width72},
    {0x71, 0x3C, false, true, width144},
    {0x72, 0x3D, false, true, width216},
    {0x73, 0x3E, false, true, keepEditorOpen},
}};

// Automatic accounting of the shown snapshot, then on to the next one, re-read for the editor.
bool autoNext() {
    TForm7* const monitor = Form7.built();
    if (fl_autonext || fmprolaz->batchRunning() || (monitor && monitor->fl_MonitorOn) ||
        fot_file == nullptr || fot_file->model != devmodel::k64Beam)
        return false;
    fl_autonext = true;
    fmprolaz->btautoClick();
    if (monitor) monitor->FotNext();
    fmprolaz->btrereadClick();
    if (fmprolaz->isVisible()) {
        saveprlzundo();
        fmprolaz->followMonitorCursor();
    }
    fl_autonext = false;
    return true;
}

// The main window sees its keys before its fields do: its hidden menu items' shortcuts, and
// the typed keys it drops while an operation runs.
bool mainWindowKey(QWidget* w, const QKeyEvent& key) {
    auto* main = KavCfgMainForm;
    if (main == nullptr || w->window() != main) return false;
    const Qt::KeyboardModifiers mods =
        key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (main->mainShortcut(QKeyCombination(mods, static_cast<Qt::Key>(key.key())).toCombined())) return true;
    return !key.text().isEmpty() && main->FormKeyPress();
}

}  // namespace

KbKey KbKeyOf(const QKeyEvent& event, bool release) {
    KbKey out;
    const PhysicalKey* k = findKey(event);
    const bool alt = (event.modifiers() & Qt::AltModifier) != 0;
    out.lParam = kbdata::down(k ? k->scan : 0, k ? k->extended : false, alt);
    if (event.isAutoRepeat()) out.lParam |= kbdata::kRepeat;
    if (release) out.lParam |= kbdata::kRelease | kbdata::kRepeat;
    out.vk = k ? k->vk : 0;
    return out;
}

bool KbRowMatches(int rowVk, int rowScan, bool rowExtended, bool rowAlt, int vk, std::intptr_t lParam) {
    return vk == rowVk && (lParam & 0xFFFFFFFF) == kbdata::down(rowScan, rowExtended, rowAlt);
}

int KbHookProc(int code, int key, std::intptr_t lParam, const QWidget* target) {
    int result = 0;
    if (platform::shown(fmprolaz) && code == 0) {
        const bool typing = takesText(target);
        for (const Row& row : kRows) {
            if (row.vk == kVkA && row.alt) continue;
            // The plain letter keys are text in a field; the Alt keys type nothing and act there too.
            if (typing && !row.alt) continue;
            if (KbRowMatches(row.vk, row.scan, row.extended, row.alt, key, lParam)) row.action(result);
        }
        if (KbRowMatches(kVkA, kScanA, false, true, key, lParam) && autoNext()) return 1;
    }
    if (code < 0 || platform::shown(Form7)) {
        if (key == kVkEscape) {
            if (platform::shown(SourceGen)) SourceGen->close();
            if (platform::shown(fmManufacture)) fmManufacture->close();
            if (platform::shown(fmprolaz)) {
                fmprolaz->closeSoon();
                return 1;
            }
            if (FMVOptions != nullptr && FMVOptions->isVisible()) FMVOptions->close();
        }
        return 0;
    }
    if (code == kCodeNoRemove) return result;
    if (code == 0 && (lParam & kbdata::kRepeat)) result = 1;
    auto* main = KavCfgMainForm;
    if (main != nullptr && main->pc1 != nullptr && main->pc1->hasFocus()) {
        if (main->TestFL() != 0) result = 1;
        if (main->tkbhit->isActive()) return 1;
        main->tkbhit->start();
    }
    return result;
}

KbHook::KbHook(QObject* app) : QObject(nullptr), app_(app) {
    if (app_) app_->installEventFilter(this);
}

KbHook::~KbHook() {
    if (app_) app_->removeEventFilter(this);
}

bool KbHook::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches the application filter once per widget it is offered to, the focus widget
    // first and then its parents; only the first delivery is the key press the hook sees.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        const bool propagated =
            event == lastEvent_ && lastWidget_ != nullptr && w != lastWidget_ && w->isAncestorOf(lastWidget_);
        lastEvent_ = event;
        lastWidget_ = w;
        if (!propagated) {
            auto* key = static_cast<QKeyEvent*>(event);
            const KbKey k = KbKeyOf(*key);
            if (KbHookProc(0, k.vk, k.lParam, w) != 0) return true;
            if (mainWindowKey(w, *key)) return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
