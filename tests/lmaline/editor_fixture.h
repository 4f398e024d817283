// The whole program with the monitor showing a folder of snapshots, each with a near-zone
// leak-through over its first coefficients, an echo further out and a minimum-amplitude line in
// its parameter block; the editor is opened as the operator opens it, by key O.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "common/link_time_scale.h"
#include "common/startup_fixture.h"
#include "common/wait.h"
#include "link/regmap.h"
#include "lmaline/fmprolaz.h"
#include "lmaline/fmprolaz_files.h"
#include "monitor/form7.h"
#include "monitor/fot_file.h"
#include "monitor/fot_wiev.h"
#include "monitor/view_image.h"

namespace lmatest {

struct Shot {
    explicit Shot(int v = 340) : version(v) {}
    int version;
    int tip = 1;
    int reg = 1;
    std::string comment;
    std::uint16_t kk = 40;  // every multiplier
    int n01 = 16;
    int nkr3 = 60;
    int kr3 = 30;
    int kr31 = 20;
};

class EditorTest : public startuptest::ProgramTest {
protected:
    void SetUp() override {
        startuptest::ProgramTest::SetUp();
        prlzState.reset();
        startProgram();
        form->TStart->stop();
    }
    void TearDown() override {
        if (fmprolaz.built() != nullptr) {
            fmprolaz->tallfot->stop();
            fmprolaz->hide();
        }
        if (Form7.built() != nullptr) Form7->tprlz->stop();
        startuptest::ProgramTest::TearDown();
        regmap::resetToProgramStart();
        prlzState.reset();
    }

    // The spectrum: leak-through falling from 110 to the noise by coefficient 12, an echo of 90 at
    // 80, noise of 6..9 between.
    static std::vector<int> samples() {
        std::vector<int> v(200);
        for (int i = 0; i < 200; ++i) {
            v[i] = 6 + (i * 7) % 4;
            if (i < 12) v[i] += static_cast<int>(110.0 * (12 - i) * (12 - i) / 144.0);
            if (i >= 78 && i <= 82) v[i] = 90 - 10 * std::abs(i - 80);
        }
        return v;
    }

    // Snapshots of firmware 290, 300 and 340 at places 1..3 (one layout each) and one plain
    // scheme.
    void putOneSnapshotPerLayout() {
        put(1, Shot{290});
        put(2, Shot{300});
        put(3, Shot{340});
        lma::Scheme plain;
        plain.name = "plain";
        writeConfig("prlz_sch.txt", lma::writeSchemes({plain}, '.'));
    }
    void put(int index, const Shot& s) {
        regmap_init(s.version, 0, 0);
        TFotFile w;
        w.SetPath(folder.path().string());
        w.reg = 9;
        w.nd = 7;
        w.comment = s.comment;
        w.amp = 50;
        w.AmpSig = 10310;  // a spectrum factor of 1
        w.dalnost = 12000;
        w.NVer = 8.981;
        w.VerBP = static_cast<std::uint16_t>(s.version);
        w.nk = 5;
        w.perNum = 128;
        w.N0 = 3;
        w.NMax = 190;
        w.per[0] = 1234;
        w.setParWord(regmap::reg, s.reg);
        w.setParWord(regmap::tip, s.tip);
        w.setParWord(regmap::Ver1, 10);
        w.setParWord(regmap::onekoef, 1500);
        w.setParWord(regmap::xn01, s.n01);
        w.setParWord(regmap::n_kr3, s.nkr3);
        w.setParWord(regmap::kr3, s.kr3);
        w.setParWord(regmap::kr3_1, s.kr31);
        w.setParWord(regmap::ku_pr, 256);  // the line drawn as its words say
        for (int i = 0; i < 16; ++i) w.per[static_cast<std::size_t>(regmap::kk01 - regmap::znum + i)] = s.kk;
        w.mash_mbuf = 1;
        w.sp_lenzag = 13;
        const std::vector<int> v = samples();
        for (std::size_t i = 0; i < v.size(); ++i) w.GrData[i] = v[i];
        w.SetGr_Len(static_cast<int>(v.size()));
        w.PackSp();
        ASSERT_EQ(w.WriteToFile(index), 0);
        regmap::resetToProgramStart();
    }

    // The monitor shows snapshot `index` of the folder, and key O opens the editor on it.
    void view(int index, int mode = 0) {
        fot_file->SetPath(folder.path().string());
        fot_file->SearchFot();
        Form7->fl_FotView = true;
        Form7->show();
        Form7->manufacture_mode = mode;
        Form7->index = index;
        Form7->load(index);
        ASSERT_EQ(fot_file->FIndex, index);
    }
    void openEditor() {
        ASSERT_TRUE(Form7->runShortcut(Qt::Key_O));
        ASSERT_TRUE(fmprolaz->isVisible());
    }
    // The multipliers as the snapshot holds them.
    static std::vector<int> lineWords() {
        std::vector<int> w;
        for (int i = 0; i < 16; ++i)
            w.push_back(fot_file->per[static_cast<std::size_t>(regmap::kk01 - regmap::znum + i)]);
        return w;
    }
    static QImage picture() { return Form7->viewimage->lastPicture(); }

    testutil::TempDir folder{"lmafots"};
    // No sensor here: the program's fixed pauses (the monitor's batch steps among them) are not
    // under test and run at a tenth of their length.
    testutil::ProgramTimeScale timeScale{0.1};
};

}  // namespace lmatest
