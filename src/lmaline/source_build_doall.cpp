// DO ALL: the whole firmware production of a batch, step by step through the build buttons.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <cmath>

#include "lmaline/source_build_tools.h"
#include "lmaline/source_gen.h"
#include "lmaline/source_gen_fields.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/ui/memo_lines.h"

namespace {

using srcgenfields::text;

// What the log says when the program's end stops a run.
constexpr const char* kQuitLine = "Программа закрывается: DO ALL прерван";

}  // namespace

int TSourceGen::scaledMs(int ms) const {
    return std::max(1, static_cast<int>(std::lround(ms * buildClockScale)));
}

int TSourceGen::waitForBuilds(const std::vector<std::string>& sensors, std::size_t firstRun, int limitMs) {
    toutcmp.setInterval(scaledMs(limitMs));
    toutcmp.start();
    // The bound holds by the clock as well: toutcmp's tick is only seen while timers are served.
    const std::int64_t end = platform::tickMs() + scaledMs(limitMs);
    std::size_t i = 0;
    int result = 1;
    bool timedOut = false, quit = false;
    for (;;) {
        if (!toutcmp.isActive() || platform::tickMs() >= end) {
            timedOut = true;
            break;
        }
        if (i == sensors.size()) {
            result = 0;
            break;
        }
        // Only a build started by this step counts, and only once it has ended well with its
        // images. A build that ended otherwise has been logged with its VNum as it ended.
        const srcbuild::BuildRun* run = builds ? builds->lastSince(sensors[i], firstRun) : nullptr;
        if (run && !run->running) {
            if (run->status != 0 || !srcbuild::imagesPresent(run->copy)) break;
            ++i;
            continue;
        }
        const long left = std::max<std::int64_t>(0, end - platform::tickMs()) / 1000;
        showBuilds(QString::asprintf("%zu / %zu, %ld s", i, sensors.size(), left));
        // The program told to end does not wait for the builds: they are ended below, and the
        // run with them.
        if (!platform::pauseUnlessQuit(scaledMs(kBuildPollMs))) {
            quit = true;
            break;
        }
    }
    toutcmp.stop();
    if (result != 0) {
        if (timedOut)
            log(QString::asprintf("Сборка не закончилась за %.1f с", scaledMs(limitMs) / 1000.0)
                    .toStdString());
        if (quit) log(kQuitLine);
        // A build this step no longer waits for must not write on: the next run would copy a
        // tree into the folder it still writes, or take its images for another run's.
        if (builds)
            for (const std::string& vn : builds->endSince(firstRun))
                log("VNum = " + vn + "; сборка остановлена");
    }
    showBuilds();
    return result;
}

void TSourceGen::setDoSrcEnabled(bool on) {
    doSrcReady_ = on;
    if (!controlsHeld_) btDoSrc->setEnabled(on);
}

void TSourceGen::holdControlsForRun(bool hold) {
    if (hold == controlsHeld_) return;
    if (hold) {
        doSrcReady_ = btDoSrc->isEnabledTo(this);
        heldControls_.clear();
        // Every button, box, list and field: the lists and folders choose what is built, the
        // check boxes and fields what goes into init.cpp and the release, the buttons start
        // steps. The log stays readable.
        for (QWidget* c : findChildren<QWidget*>()) {
            if (c == mlog || mlog->isAncestorOf(c)) continue;
            if (!qobject_cast<QAbstractButton*>(c) && !qobject_cast<QComboBox*>(c) &&
                !qobject_cast<QLineEdit*>(c))
                continue;
            heldControls_.emplace_back(c, !c->testAttribute(Qt::WA_ForceDisabled));
            c->setEnabled(false);
        }
        controlsHeld_ = true;
        return;
    }
    controlsHeld_ = false;
    for (const auto& [c, enabled] : heldControls_)
        if (c) c->setEnabled(enabled);
    heldControls_.clear();
    btDoSrc->setEnabled(doSrcReady_);
}

void TSourceGen::btdoallClick() {
    if (fl_doallprocess) return;
    fl_doallprocess = true;
    Res_All = 0;
    // The run cannot be stopped; nothing in the window may start another step or change this
    // run's choices inside it.
    holdControlsForRun(true);
    cballi->setChecked(false);
    cballc->setChecked(false);
    cballvnum->setChecked(true);
    auto finish = [&] {
        cballi->setChecked(false);
        cballc->setChecked(false);
        fl_doallprocess = false;
        holdControlsForRun(false);
    };
    const std::vector<std::string> sensors = sensorList();
    if (sensors.empty()) {
        log("Error: No Sensor in \"VNum\" list");
        finish();
        return;
    }
    cbVn->setCurrentIndex(0);
    emit cbVn->activated(0);
    // A program told to end starts no further step (a step's message pump may have taken the
    // close): its builds would only be ended again.
    bool quitLogged = false;
    auto quitting = [&] {
        if (!platform::quitRequested()) return false;
        if (!quitLogged) log(kQuitLine);
        quitLogged = true;
        return true;
    };
    auto step = [&](const char* header, const std::function<void()>& run, const std::string& failure) {
        if (quitting()) return false;
        log(header);
        run();
        if (Res_All != 0) log(failure);
        return Res_All == 0;
    };
    auto failureWithCount = [&] {
        return QString::asprintf("ERROR: break on step 4 \"Copy VDSP\", %d fails", Res_All).toStdString();
    };
    const std::string first = text(cbVn);
    bool ok = step(
                  "1: \"SRC > VDSP\"", [&] { btPrepOneClick(); }, "ERROR: break on step 1 \"SRC > VDSP\"") &&
              step(
                  "2 \"Создать Init\" (первый)", [&] { btDoSrcClick(); },
                  "ERROR: break on step 2 \"Создать Init (первый)\"") &&
              step(
                  "3 \"Компилировать\" (первый)",
                  [&] {
                      Res_All = 1;
                      const std::size_t mark = builds ? builds->count() : 0;
                      btcompileClick();
                      Res_All = waitForBuilds({first}, mark, kFirstBuildWaitMs);
                  },
                  "ERROR: break on step 3 \"Компилировать\" (первый)");
    if (ok && quitting()) ok = false;
    if (ok) {
        log("4 \"Copy VDSP\"");
        btCpySrcClick();
        if (Res_All != 0) {
            log(failureWithCount());
            ok = false;
        }
    }
    ok = ok &&
         step(
             "5 \"Создать Init (Все)\"",
             [&] {
                 cballi->setChecked(true);
                 cballc->setChecked(true);
                 btDoSrcClick();
             },
             "ERROR: break on 5 \"Создать Init (Все)\"") &&
         step(
             "6 \"Компилировать\" (Все)",
             [&] {
                 Res_All = 1;
                 const std::size_t mark = builds ? builds->count() : 0;
                 btcompileClick();
                 Res_All =
                     waitForBuilds(sensors, mark, static_cast<int>(sensors.size()) * kBuildWaitPerSensorMs);
             },
             "ERROR: break on 6 \"Компилировать\" (Все)") &&
         step(
             "7: \"VDSP -> CMP\"", [&] { btgetbinClick(); }, "ERROR: break on 7 \"VDSP -> CMP\"") &&
         step(
             "8 \"CMP->RVS+LDR\"", [&] { btrvsClick(); }, "ERROR: break on 8 \"CMP->RVS+LDR\"");
    if (ok) log("===============  ALL DONE ===============");
    finish();
}
