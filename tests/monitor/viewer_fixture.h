// The snapshot viewer on a folder of fixture snapshots: the monitor window and its view options
// made for the test, and a writer of snapshots of every kind and firmware generation.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/act_when.h"
#include "fot_fixture.h"
#include "link/msgtab.h"
#include "monitor/fmv_options.h"
#include "monitor/form7.h"
#include "monitor/fot_wiev.h"

// One fixture snapshot.
struct Snap {
    int kind = 9;
    int nd = 8;         // Modbus address
    int ndv = 1000;     // factory number
    int version = 350;  // firmware: from 30 packed with a parameter block, below that unpacked
    int mode = 1;       // the measuring mode word of the block (extended spectra of firmware 30 on)
    std::string comment;
    int amp = 50;
    int ampSig = 100;
    std::vector<int> samples = std::vector<int>(100, 5);
};

class ViewerTest : public FotTest {
protected:
    void SetUp() override {
        FotTest::SetUp();
        savedFot_ = fot_file;
        savedForm_ = Form7;
        savedOptions_ = FMVOptions;
        fot_file = &fot();
        initmsgs();
        options_ = std::make_unique<TFMVOptions>();
        FMVOptions = options_.get();
        form_ = std::make_unique<TForm7>();
        Form7 = form_.get();
    }
    void TearDown() override {
        duringWalk_.reset();
        form_.reset();
        options_.reset();
        Form7 = savedForm_;
        FMVOptions = savedOptions_;
        fot_file = savedFot_;
        FotTest::TearDown();
    }

    // Writes ZAP<index>.FOT as a recorder of that firmware does.
    void put(int index, const Snap& s) {
        TFotFile w;
        w.SetPath(dir_.string());
        w.reg = static_cast<std::uint16_t>(s.kind);
        w.nd = static_cast<std::uint16_t>(s.nd);
        w.comment = s.comment;
        w.amp = static_cast<std::uint16_t>(s.amp);
        w.AmpSig = static_cast<std::uint32_t>(s.ampSig);
        w.dalnost = 1234.5;
        const int n = static_cast<int>(s.samples.size());
        if (s.kind == 9 && s.version >= 30) {
            regmap_init(s.version, 0, 0);
            w.NVer = 8.981;
            w.VerBP = static_cast<std::uint16_t>(s.version);
            w.nk = 5;
            w.perNum = 128;
            w.per[0] = static_cast<std::uint16_t>(s.ndv);
            w.setParWord(regmap::reg, s.mode);
            w.mash_mbuf = 1;
            w.sp_lenzag = 13;
            for (int i = 0; i < n; ++i) w.GrData[i] = s.samples[i];
            w.SetGr_Len(n);
            w.PackSp();
        } else {
            w.NVer = 3.02;
            w.VerBP = static_cast<std::uint16_t>(s.version);
            w.nk = 5;
            w.ndv = static_cast<std::uint16_t>(s.ndv);
            if (s.kind == 9) {
                for (int i = 0; i < n; ++i) w.Sig[i] = s.samples[i];
                w.SetSig_Len(n);
            } else {
                for (int i = 0; i < 509; ++i) w.Sig[i] = (i * 3) & 0x3F;
                w.SetSig_Len(509);
            }
        }
        ASSERT_EQ(w.WriteToFile(index), 0);
    }

    // Runs `action` on the UI thread the first time the search lets window messages through
    // while its STOP button shows (the walk's own pump).
    void duringWalk(std::function<void()> action) {
        duringWalk_ = std::make_unique<testutil::ActWhen>(
            "the search's STOP button shown", [this] { return !form_->btStopSearch->isHidden(); },
            std::move(action), std::chrono::seconds(20), [] {}, std::chrono::milliseconds(0));
    }

    // Indexes 1..45 but 7 and 20..29; address 7 at 2, 5, 13, 17, 30 and 40, address 8 elsewhere;
    // signals at every third index, extended spectra at the others; each comment "n" + index; a
    // stray name that holds no index. The filter asks for address 7.
    void makeFolder() {
        for (int i = 1; i <= 45; ++i) {
            if (i == 7 || (i >= 20 && i <= 29)) continue;
            Snap s;
            s.nd = passing(i) ? 7 : 8;
            s.kind = i % 3 == 0 ? 3 : 9;
            s.comment = "n" + std::to_string(i);
            put(i, s);
        }
        writeBytes("ZAP_old.FOT", "not a snapshot");
        filterAddress(7);
        fot().SearchFot();
    }
    static bool passing(int i) { return i == 2 || i == 5 || i == 13 || i == 17 || i == 30 || i == 40; }

    void filterAddress(int nd) {
        options_->EdMB->setText(QString::number(nd));
        form_->ShowMB = static_cast<std::uint8_t>(nd);
    }

    std::unique_ptr<TFMVOptions> options_;
    std::unique_ptr<TForm7> form_;

private:
    std::unique_ptr<testutil::ActWhen> duringWalk_;
    TFotFile* savedFot_ = nullptr;
    TForm7* savedForm_ = nullptr;
    TFMVOptions* savedOptions_ = nullptr;
};
