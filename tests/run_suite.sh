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
# began.
#
# A suite that runs no case (every case disabled, or none of that name) tested nothing: the test
# main ends such a run with status 1, which stays the suite's.
#
# CTest reports the suite skipped on status 77 (the suite's SKIP_RETURN_CODE), which this script
# gives only when the process ended with status 0 after running every case and every case had
# skipped: the test main says so by making the file named by KAV_SUITE_SKIPPED_FILE. Nothing
# the suite prints counts, and a process that ends with 77 itself fails. Every other status is the
# suite's own.
skip_status=77
exe=$1
suite=$2
marker="${TMPDIR:-/tmp}/kav-suite-$$.running"
skipped="${TMPDIR:-/tmp}/kav-suite-$$.skipped"
rm -f "$skipped"
: >"$marker" || exit 1
TEST_PREMATURE_EXIT_FILE=$marker KAV_SUITE_SKIPPED_FILE=$skipped "$exe" "--gtest_filter=$suite.*"
status=$?
if [ -e "$marker" ]; then
    rm -f "$marker"
    echo "KAV-TEST: $suite ended (status $status) before every case had run"
    if [ "$status" -eq 0 ] || [ "$status" -eq "$skip_status" ]; then status=1; fi
elif [ "$status" -eq 0 ] && [ -e "$skipped" ]; then
    status=$skip_status
elif [ "$status" -eq "$skip_status" ]; then
    echo "KAV-TEST: $suite ended with status $status of its own, not by skipping every case"
    status=1
fi
rm -f "$skipped"
exit "$status"
