// The program started on the simulated bus with its production window made: what the window's
// tests against the simulator share. Pauses run at the given fraction of their length.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/link_time_scale.h"
#include "common/memo_reader.h"
#include "common/startup_fixture.h"
#include "link/regmap.h"
#include "link/tlog.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"
#include "sensorsim/bus.h"

namespace prodtest {

class ProductionSimTest : public startuptest::ProgramTest {
protected:
    explicit ProductionSimTest(double timescale = 0.02) : timescale_(timescale) {}

    void SetUp() override {
        ProgramTest::SetUp();
        man_timescale = timescale_;
    }
    void TearDown() override {
        if (w) {
            w->trel->stop();
            w->tl->stop();
            w->tfsk->stop();
            w->hide();
        }
        manRun.reset();
        man_timescale = 1.0;
        ProgramTest::TearDown();
        regmap::resetToProgramStart();
    }
    // The simulated bus and the program started on COM com, the production window made, not shown.
    void startOn(sensorsim::SensorBus& bus, int com) {
        ASSERT_TRUE(bus.start());
        startProgram();
        form->TStart->stop();
        ncom_sel = com;
        w = fmManufacture;
        ASSERT_NE(w, nullptr);
    }

    // A simulated sensor at `address` of that model, firmware and factory number.
    static sensorsim::SensorConfig sensor(int address, int model, int version = 350, int vnum = 0) {
        sensorsim::SensorConfig c;
        c.address = address;
        c.model = model;
        c.version = version;
        c.production.vnum = vnum;
        return c;
    }

    // startOn, then the window shown.
    void startShown(sensorsim::SensorBus& bus, int com) {
        startOn(bus, com);
        if (::testing::Test::HasFatalFailure()) return;
        w->show();
        ASSERT_TRUE(w->Showing());
    }

    std::vector<std::string> memo() const { return memoLines(*w->mlog); }
    bool memoHas(const std::string& s) const {
        for (int i = 0; i < w->mlog->GetCount(); ++i)
            if (w->mlog->Get(i) == s) return true;
        return false;
    }

    // The operations and points of a run, set without the controls' handlers: every box unticked,
    // then the points (U, R), the boxes given and range 1 ticked, the position, the Leica distance
    // and the snapshots per point.
    void choose(int position, std::initializer_list<std::pair<int, int>> points,
                std::initializer_list<QCheckBox*> ops, const char* leica = "2500", const char* shots = "2") {
        for (QCheckBox* b : w->findChildren<QCheckBox*>()) SetCheckedSilent(b, false);
        for (const auto& [u, r] : points)
            SetCheckedSilent(w->cbUR[static_cast<std::size_t>(4 * u + r - 1)], true);
        for (QCheckBox* b : ops) SetCheckedSilent(b, true);
        SetCheckedSilent(w->cbrange1, true);
        {
            const QSignalBlocker quiet(w->cbDir);
            w->cbDir->setCurrentIndex(position);
        }
        w->edL->setText(leica);
        w->EdNumFot->setText(shots);
        manRun.man_rerun = false;
    }

    // One run of the window over what choose() sets, at the report distance 2490; the run's log
    // lines start at runFrom.
    void runChosen(int position, std::initializer_list<std::pair<int, int>> points,
                   std::initializer_list<QCheckBox*> ops, const char* leica) {
        choose(position, points, ops, leica);
        w->edlrep->setText("2490");
        w->edlrepExit();
        manRun.man_rerun = false;
        oplog->Add("-- run");
        runFrom = oplog->str1().size();
        w->btDO->click();
        w->tl->stop();
    }

    TfmManufacture* w = nullptr;
    std::size_t runFrom = 0;
    // The link's reply time-outs, poll pauses and wire time follow the pauses' scale: the
    // sensors answer at once, and the silences a test makes are waited out in a fraction.
    testutil::LinkTimesScaled linkTimes;

private:
    double timescale_;
};

}  // namespace prodtest
