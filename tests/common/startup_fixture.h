// The whole program brought up in the test process: its configuration folder in a temporary
// folder of its own, its instance slots in a private runtime folder, every window created as the
// program body does, the message-loop end recorded instead of carried out.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "link/globals.h"
#include "link/tcol.h"
#include "link/tlog.h"
#include "mainwindow/main_form.h"
#include "mainwindow/program_windows.h"
#include "platform/dialogs.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/textfile.h"

namespace startuptest {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(exeDir / "configs");
        platform::setExecutableDirForTesting(exeDir);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        TKavCfgMainForm::endMessageLoop = [this](int code) { loopEnds.push_back(code); };
        resetProgramState();
    }

    void TearDown() override {
        DestroyAllWindows();
        platform::setExecutableDirForTesting({});
        fl_suspend = false;
    }

    fs::path configs() const { return exeDir / "configs"; }

    void writeConfig(const std::string& name, const std::vector<std::string>& lines) const {
        ASSERT_TRUE(platform::writeTextLines(configs() / name, lines));
    }

    std::vector<std::string> readConfig(const std::string& name) const {
        std::vector<std::string> lines;
        EXPECT_TRUE(platform::readTextLines(configs() / name, lines));
        return lines;
    }

    // The program body up to the first tick of the start-up timer.
    void startProgram() {
        CreateAllWindows();
        form = KavCfgMainForm;
        ASSERT_NE(form, nullptr);
    }
    void runStartTimer() { form->TStartTimer(); }
    // The program's end ends the message loop a test runs for real, the code still recorded.
    void endsTheMessageLoop() {
        TKavCfgMainForm::endMessageLoop = [this](int code) {
            loopEnds.push_back(code);
            platform::quitMessageLoop(code);
        };
    }

    bool logHas(const std::string& line) const {
        if (!oplog) return false;
        for (const auto& l : oplog->str1())
            if (l == line) return true;
        return false;
    }
    bool logHasPrefix(const std::string& prefix) const {
        if (!oplog) return false;
        for (const auto& l : oplog->str1())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    bool logHasPart(const std::string& part) const {
        if (!oplog) return false;
        for (const auto& l : oplog->str1())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // The operation log onto stderr (a failed test's record of what the program did).
    void dumpLog() const {
        if (!oplog) return;
        for (const auto& l : oplog->str1()) fprintf(stderr, "LOG %s\n", l.c_str());
    }

    testutil::TempDir exeFolder{"kavexe"};
    testutil::TempDir runtimeFolder{"kavrun"};
    const fs::path exeDir = exeFolder.path();
    const fs::path runtimeDir = runtimeFolder.path();
    std::vector<int> loopEnds;
    platform::DialogResponder dialogs;
    TKavCfgMainForm* form = nullptr;
};

}  // namespace startuptest
