// CTest's suite runner (run_suite.sh) against planted suites (planted_suites.cpp): a suite whose
// process ended before every case had run fails, whatever status it ended with; a suite that ran
// every case keeps its status, and one whose cases all skipped still says so.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace {

struct Outcome {
    int status = -1;
    QString output;
};

Outcome runSuite(const char* suite, const char* variable = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (variable) env.insert(QString::fromUtf8(variable), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral(KAV_SUITE_RUNNER), QStringLiteral(KAV_PLANTED_SUITES), QString::fromUtf8(suite)});
    Outcome o;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return o;
    o.status = p.exitCode();
    o.output = QString::fromUtf8(p.readAll());
    return o;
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
        if (c.notRun)
            EXPECT_FALSE(o.output.contains(QString::fromUtf8(c.notRun))) << c.suite << "\n" << out;
        else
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

    // CTest reports a suite skipped by this line (suite_tests.cmake).
    const Outcome skipped = runSuite("EveryCaseSkips");
    EXPECT_EQ(skipped.status, 0) << skipped.output.toStdString();
    EXPECT_TRUE(skipped.output.contains(QStringLiteral("KAV-TEST: every case skipped")));
    EXPECT_FALSE(skipped.output.contains(QStringLiteral("before every case had run")));
}

}  // namespace
