// A production window of its own, not shown, with dialogs answered by script.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <memory>

#include "common/memo_reader.h"
#include "link/devtypes.h"
#include "platform/dialogs.h"
#include "platform/ui/memo_lines.h"
#include "production/fm_manufacture.h"

namespace prodtest {

class WindowTest : public ::testing::Test {
protected:
    // The time scale drops to 0.01 and manRun is reset before the window is built; TearDown
    // destroys the window before setting the scale back to 1.0.
    void SetUp() override {
        man_timescale = 0.01;
        manRun.reset();
        w = std::make_unique<TfmManufacture>();
    }
    void TearDown() override {
        w.reset();
        man_timescale = 1.0;
    }
    void model(int code) {
        w->cbDevType->setCurrentIndex(getdevindexbycode(code));
        w->SetControls(w->cbDevType);
    }
    void position(int index) {
        w->cbDir->setCurrentIndex(index);
        w->SetControls(w->cbDir);
    }
    std::vector<std::string> memoLines() const { return ::memoLines(*w->mlog); }
    // Matches a whole memo line exactly; text that is only part of a line does not count.
    bool memoHas(const std::string& s) const {
        const auto v = memoLines();
        return std::find(v.begin(), v.end(), s) != v.end();
    }

    // Declared before w, so it is built before the window and destroyed after it, since members
    // are destroyed in reverse order.
    platform::DialogResponder dialogs;
    std::unique_ptr<TfmManufacture> w;
};

}  // namespace prodtest
