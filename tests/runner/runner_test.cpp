// CTest's suite runner (run_suite.sh) against planted suites (planted_suites.cpp): a suite whose
// process ended before every case had run fails, whatever status it ended with, and so does one
// that ran no case; a suite that ran every case keeps its status; a suite is reported skipped
// only when its process ended with status 0 and every case skipped, whatever it printed. The last
// is checked through CTest itself too, on the tests that suite_tests.cmake makes of the planted
// suites.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "common/temp_dir.h"

namespace {

// The status run_suite.sh gives a skipped suite, CTest's SKIP_RETURN_CODE of every suite.
constexpr int kSkipStatus = 77;
// A suite's or CTest's run here takes well under a second; this is only the give-up.
constexpr int kRunLimitMs = 60000;

struct Outcome {
    int status = -1;
    QString output;
};

// Runs a program to its end, with `variable` set to `value` in its environment.
Outcome run(const QString& program, const QStringList& args, const char* variable = nullptr,
            const char* value = "1") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (variable) env.insert(QString::fromUtf8(variable), QString::fromUtf8(value));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Outcome o;
    if (!p.waitForFinished(kRunLimitMs) || p.exitStatus() != QProcess::NormalExit) return o;
    o.status = p.exitCode();
    o.output = QString::fromUtf8(p.readAll());
    return o;
}

Outcome runSuite(const char* suite, const char* variable = nullptr, const char* value = "1") {
    return run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral(KAV_SUITE_RUNNER), QStringLiteral(KAV_PLANTED_SUITES), QString::fromUtf8(suite)},
        variable, value);
}

struct EarlyEnd {
    const char* suite;
    const char* variable;  // set for the run; none: nothing set
    const char* notRun;    // a case that must not have run; none: no case ran at all
};

TEST(SuiteRunner, ASuiteWhoseProcessEndedBeforeEveryCaseHadRunFails) {
    const EarlyEnd kCases[] = {
        {"EndsWithExit", nullptr, "EndsWithExit.AfterTheExit"},
        {"EndsWithUnderscoreExit", nullptr, "EndsWithUnderscoreExit.AfterTheExit"},
        {"EveryCasePasses", "KAV_PLANTED_END_AT_START", nullptr},
    };
    for (const EarlyEnd& c : kCases) {
        const Outcome o = runSuite(c.suite, c.variable);
        const std::string out = o.output.toStdString();
        EXPECT_NE(o.status, 0) << c.suite << "\n" << out;
        EXPECT_NE(o.status, -1) << c.suite << ": the runner did not end";
        EXPECT_TRUE(
            o.output.contains(QStringLiteral("KAV-TEST: %1 ended (status 0) before every case had run")
                                  .arg(QString::fromUtf8(c.suite))))
            << c.suite << "\n"
            << out;
        if (c.notRun) {
            EXPECT_FALSE(o.output.contains(QString::fromUtf8(c.notRun))) << c.suite << "\n" << out;
        } else
            EXPECT_FALSE(o.output.contains(QStringLiteral("[ RUN      ]"))) << c.suite << "\n" << out;
    }
}

TEST(SuiteRunner, ASuiteThatRanEveryCaseKeepsItsStatusAndItsSkipLine) {
    const Outcome passed = runSuite("EveryCasePasses");
    EXPECT_EQ(passed.status, 0) << passed.output.toStdString();
    EXPECT_TRUE(passed.output.contains(QStringLiteral("[  PASSED  ] 2 tests.")));
    EXPECT_FALSE(passed.output.contains(QStringLiteral("KAV-TEST:")));

    const Outcome failed = runSuite("OneCaseFails");
    EXPECT_EQ(failed.status, 1) << failed.output.toStdString();
    EXPECT_TRUE(failed.output.contains(QStringLiteral("[       OK ] OneCaseFails.Passes")));
    EXPECT_FALSE(failed.output.contains(QStringLiteral("KAV-TEST:")));

    // CTest reports a suite skipped by this status (suite_tests.cmake); the line is for a reader.
    const Outcome skipped = runSuite("EveryCaseSkips");
    EXPECT_EQ(skipped.status, kSkipStatus) << skipped.output.toStdString();
    EXPECT_TRUE(skipped.output.contains(QStringLiteral("KAV-TEST: every case skipped")));
    EXPECT_FALSE(skipped.output.contains(QStringLiteral("before every case had run")));
}

// A suite that ran no case tested nothing: neither one whose cases are all disabled nor a name
// that no case has passes.
TEST(SuiteRunner, ASuiteThatRanNoCaseFails) {
    for (const char* suite : {"EveryCaseDisabled", "NoSuchSuite"}) {
        const Outcome o = runSuite(suite);
        const std::string out = o.output.toStdString();
        EXPECT_EQ(o.status, 1) << suite << "\n" << out;
        EXPECT_TRUE(o.output.contains(QStringLiteral("KAV-TEST: no case ran"))) << suite << "\n" << out;
        EXPECT_FALSE(o.output.contains(QStringLiteral("[ RUN      ]"))) << suite << "\n" << out;
    }
}

struct SkipCase {
    const char* suite;
    const char* failAtEnd;  // the status the process ends with after its run; none: its own
    int status;             // what the runner ends with
    const char* note;       // a line the runner adds; none: none
};

// What the runner ends with, and what CTest reports (run through CTest below).
const SkipCase kSkipCases[] = {
    {"EveryCaseSkips", nullptr, kSkipStatus, nullptr},
    {"FailsQuotingTheSkipLine", nullptr, 1, nullptr},
    {"EndsWithTheSkipStatus", nullptr, 1,
     "KAV-TEST: EndsWithTheSkipStatus ended (status 77) before every case had run"},
    {"EveryCaseSkips", "3", 3, nullptr},
    {"EveryCasePasses", "77", 1,
     "KAV-TEST: EveryCasePasses ended with status 77 of its own, not by skipping every case"},
    {"EveryCasePasses", nullptr, 0, nullptr},
    {"OneCaseFails", nullptr, 1, nullptr},
    {"EveryCaseDisabled", nullptr, 1, "KAV-TEST: no case ran"},
};

TEST(SuiteRunner, OnlyAProcessThatEndedCleanlyWithEveryCaseSkippedIsReportedSkipped) {
    for (const SkipCase& c : kSkipCases) {
        const Outcome o = runSuite(c.suite, c.failAtEnd ? "KAV_PLANTED_FAIL_AT_END" : nullptr,
                                   c.failAtEnd ? c.failAtEnd : "");
        const std::string at =
            std::string(c.suite) + (c.failAtEnd ? std::string(" ending with ") + c.failAtEnd : "");
        EXPECT_EQ(o.status, c.status) << at << "\n" << o.output.toStdString();
        if (c.note) {
            EXPECT_TRUE(o.output.contains(QString::fromUtf8(c.note))) << at << "\n" << o.output.toStdString();
        }
    }
}

// Through CTest: the planted executable's suites made into tests by suite_tests.cmake, as every
// test executable's are, and each run by ctest. CTest's summary line names what it made of the
// suite ("Passed", "***Failed", "***Skipped").
TEST(SuiteRunner, CTestReportsASuiteSkippedOnlyWhenItsProcessEndedCleanlyWithEveryCaseSkipped) {
    const testutil::TempDir dir("kav-ctest");
    const QString folder = QString::fromStdString(dir.path().string());
    const Outcome made =
        run(QStringLiteral(KAV_CMAKE),
            {QStringLiteral("-Dexe=" KAV_PLANTED_SUITES), QStringLiteral("-Ddir=") + folder,
             QStringLiteral("-Dprefix=planted:"), QStringLiteral("-Dout=") + folder + "/CTestTestfile.cmake",
             QStringLiteral("-Dtimeout=60"), QStringLiteral("-Drunner=" KAV_SUITE_RUNNER),
             QStringLiteral("-P"), QStringLiteral(KAV_SUITE_TESTS_SCRIPT)});
    ASSERT_EQ(made.status, 0) << made.output.toStdString();
    for (const SkipCase& c : kSkipCases) {
        const QString name = QStringLiteral("planted:") + QString::fromUtf8(c.suite);
        const Outcome o =
            run(QStringLiteral(KAV_CTEST),
                {QStringLiteral("--test-dir"), folder, QStringLiteral("-R"), "^" + name + "$"},
                c.failAtEnd ? "KAV_PLANTED_FAIL_AT_END" : nullptr, c.failAtEnd ? c.failAtEnd : "");
        const std::string at =
            std::string(c.suite) + (c.failAtEnd ? std::string(" ending with ") + c.failAtEnd : "");
        const QRegularExpression line(QRegularExpression::escape(name) + QStringLiteral(R"( \.+ *(\S+))"));
        const QRegularExpressionMatch m = line.match(o.output);
        ASSERT_TRUE(m.hasMatch()) << at << "\n" << o.output.toStdString();
        const QString expected = c.status == 0             ? QStringLiteral("Passed")
                                 : c.status == kSkipStatus ? QStringLiteral("***Skipped")
                                                           : QStringLiteral("***Failed");
        EXPECT_EQ(m.captured(1).toStdString(), expected.toStdString()) << at << "\n"
                                                                       << o.output.toStdString();
        // A skipped suite fails no run; a failed one fails it.
        EXPECT_EQ(o.status != 0, c.status != 0 && c.status != kSkipStatus) << at << "\n"
                                                                           << o.output.toStdString();
    }
}

}  // namespace
