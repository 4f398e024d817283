#!/bin/sh
# Run by CTest for one GoogleTest suite (suite_tests.cmake): runs the suite's cases in one
# process and passes it only when that process ran them all.
#
#   run_suite.sh EXECUTABLE SUITE
#
# A case that ends the process (exit(0) or _exit(0) in the code under test) would otherwise end
# the suite with status 0, as passed, and the cases after it would never run. GoogleTest writes
# the file named by TEST_PREMATURE_EXIT_FILE when its run begins and removes it only when the run
# ends normally; made here before the start, it also stays when the process ends before the run
# began. The status and the output are the suite's own otherwise, so CTest still reports a suite
# whose cases all skipped as skipped.
exe=$1
suite=$2
marker="${TMPDIR:-/tmp}/kav-suite-$$.running"
: >"$marker" || exit 1
TEST_PREMATURE_EXIT_FILE=$marker "$exe" "--gtest_filter=$suite.*"
status=$?
if [ -e "$marker" ]; then
    rm -f "$marker"
    echo "KAV-TEST: $suite ended (status $status) before every case had run"
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
