// Test main: a headless Qt application, so that posted messages, timers and windows work in
// every suite, and no test ever waits on a real dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Named by the suite runner (run_suite.sh); taken out of the environment so that a program a
    // case runs does not make it.
    std::string skippedFile;
    if (const char* f = std::getenv("KAV_SUITE_SKIPPED_FILE")) skippedFile = f;
    unsetenv("KAV_SUITE_SKIPPED_FILE");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    const auto& unit = *::testing::UnitTest::GetInstance();
    // A run that ran no case (every case of its suite disabled, or a filter that names none)
    // tested nothing, which GoogleTest passes: it fails here, and the suite runner fails it.
    if (result == 0 && unit.test_to_run_count() == 0 && !GTEST_FLAG_GET(list_tests)) {
        std::printf("KAV-TEST: no case ran\n");
        std::fflush(stdout);
        return 1;
    }
    // A suite whose cases all skipped (for want of something on this machine) is not counted as
    // passed: the line says so to a reader, the file to the suite runner, which reports the suite
    // skipped if the process still ends with status 0.
    if (result == 0 && unit.test_to_run_count() > 0 &&
        unit.skipped_test_count() == unit.test_to_run_count()) {
        std::printf("KAV-TEST: every case skipped\n");
        std::fflush(stdout);
        if (!skippedFile.empty()) {
            if (std::FILE* f = std::fopen(skippedFile.c_str(), "w")) std::fclose(f);
        }
    }
    return result;
}
