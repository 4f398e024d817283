// Suites that end their process in the ways a suite must not pass or be skipped, one whose cases
// are all disabled, and three that end as they should (one of them failed), for SuiteRunner (runner_test.cpp)
// to run through CTest's suite runner and through CTest. Built with the common test main and never listed to
// CTest itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A process that ends before its cases begin, as a start-up fault would end it.
[[maybe_unused]] const bool kEndedAtStart = [] {
    if (std::getenv("KAV_PLANTED_END_AT_START")) std::exit(0);
    return false;
}();

// A process that ends with another status after its run, as a fault in a global's destructor or a
// sanitizer's report at the end would make it: KAV_PLANTED_FAIL_AT_END names the status.
int endStatus = 0;
[[maybe_unused]] const bool kFailsAtEnd = [] {
    if (const char* s = std::getenv("KAV_PLANTED_FAIL_AT_END")) {
        endStatus = std::atoi(s);
        std::atexit([] { ::_exit(endStatus); });
    }
    return false;
}();

TEST(EndsWithExit, First) {
    SUCCEED();
}

TEST(EndsWithExit, CallsExitZero) {
    std::exit(0);
}

TEST(EndsWithExit, AfterTheExit) {
    SUCCEED();
}

TEST(EndsWithUnderscoreExit, CallsUnderscoreExitZero) {
    ::_exit(0);
}

TEST(EndsWithUnderscoreExit, AfterTheExit) {
    SUCCEED();
}

TEST(EveryCasePasses, First) {
    SUCCEED();
}

TEST(EveryCasePasses, Second) {
    SUCCEED();
}

TEST(OneCaseFails, Fails) {
    ADD_FAILURE() << "planted";
}

TEST(OneCaseFails, Passes) {
    SUCCEED();
}

TEST(EveryCaseSkips, First) {
    GTEST_SKIP() << "nothing to run on";
}

TEST(EveryCaseSkips, Second) {
    GTEST_SKIP() << "nothing to run on";
}

// Cases a suite holds but does not run.
TEST(EveryCaseDisabled, DISABLED_First) {
    SUCCEED();
}

TEST(EveryCaseDisabled, DISABLED_Second) {
    SUCCEED();
}

// A failed case whose output holds the line the test main prints when every case skipped.
TEST(FailsQuotingTheSkipLine, Fails) {
    std::printf("expected no line \"KAV-TEST: every case skipped\"\n");
    std::printf("KAV-TEST: every case skipped\n");
    ADD_FAILURE() << "planted";
}

// A process that ends with the status CTest takes for a skipped suite, after its first case.
TEST(EndsWithTheSkipStatus, First) {
    SUCCEED();
}

TEST(EndsWithTheSkipStatus, CallsExitWithTheSkipStatus) {
    std::fflush(stdout);
    std::exit(77);
}

}  // namespace
