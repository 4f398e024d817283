// Suites that end their process in the ways a suite must not pass, and three that end as they
// should (one of them failed), for SuiteRunner (runner_test.cpp) to run through CTest's suite runner. Built
// with the common test main and never listed to CTest itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// A process that ends before its cases begin, as a start-up fault would end it.
[[maybe_unused]] const bool kEndedAtStart = [] {
    if (std::getenv("KAV_PLANTED_END_AT_START")) std::exit(0);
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

}  // namespace
