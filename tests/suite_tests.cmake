# Run by CTest before the tests (through a test include file): lists the cases of one test
# executable and adds one test per GoogleTest suite, which runs that suite's cases in one process
# through run_suite.sh (it fails a suite whose process ended before every case had run).
# The libraries this program links (Qt above all) are bound at start, which costs a process some
# 40 ms of CPU before its first case, and several times that when many start at once: with a
# process a case, that start was most of what the short cases cost. Each case still passes or
# fails on its own in the suite's output.
#
# Input variables: exe (the executable), dir (its working directory), prefix (put before each
# suite's name, so that two executables may have suites of the same name), out (the file of
# tests to write), timeout (seconds for a whole suite), runner (run_suite.sh), environment (a list
# of NAME=value the suites run with beside the headless platform; may be empty).
execute_process(COMMAND "${exe}" --gtest_list_tests
                WORKING_DIRECTORY "${dir}"
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE complaints
                RESULT_VARIABLE listed
                TIMEOUT 60)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${exe} --gtest_list_tests failed (${listed}):\n${listing}${complaints}")
endif()

set(content "")
set(suite_env QT_QPA_PLATFORM=offscreen ${environment})
# A suite's line starts at the first column with its name and a dot (then perhaps a comment, for
# typed suites); its cases follow, indented.
string(REGEX MATCHALL "\n[A-Za-z_][A-Za-z0-9_/]*\\." suites "\n${listing}")
foreach(match IN LISTS suites)
  string(REGEX REPLACE "^\n(.*)\\.$" "\\1" suite "${match}")
  set(name "${prefix}${suite}")
  string(APPEND content
         "add_test([==[${name}]==] /bin/sh [==[${runner}]==] [==[${exe}]==] [==[${suite}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==]"
         " ENVIRONMENT [==[${suite_env}]==] TIMEOUT ${timeout}"
         # run_suite.sh ends with 77 only when the process ended with 0 and every case skipped.
         " SKIP_RETURN_CODE 77)\n")
endforeach()
file(WRITE "${out}" "${content}")
