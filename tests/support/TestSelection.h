// A test program holds the test files of a folder. --rv-test=<dir>/<stem>
// runs only the cases that tests/<dir>/<stem>.cpp defines (within any
// --gtest_filter given too) and writes their results as <dir>_<stem>.xml
// where GTEST_OUTPUT names a folder, as a program of that file alone did.
#pragma once

namespace rvtest {

// What main does after testing::InitGoogleTest: run the cases selected, or
// end with the status returned.
constexpr int kRunTests = -1;

// Removes --rv-test from argv and selects that file's cases; 1 (after saying
// why) when the program defines none. --rv-test-check=<test>,<test>... runs
// nothing: 0 when each case of the program is defined in exactly one of the
// tests named and each of them defines one at least, else 1, naming the
// faults (scripts/test_selection.sh: a program's tests miss none of it).
int SelectTestFile(int& argc, char** argv);

}  // namespace rvtest
