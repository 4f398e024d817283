// Test main: a headless Qt application, so that posted messages, timers and windows work in
// every suite, and no test ever waits on a real dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // CTest runs a suite a process and reports it skipped only on this line: a suite whose cases
    // all skipped (for want of something on this machine) is not counted as passed.
    const auto& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
        std::printf("KAV-TEST: every case skipped\n");
    return result;
}
