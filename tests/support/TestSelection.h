// A test program holds the test files of a folder. --rv-test=<dir>/<stem>
// runs only the cases that tests/<dir>/<stem>.cpp defines (within any
// --gtest_filter given too) and writes their results as <dir>_<stem>.xml
// where GTEST_OUTPUT names a folder, as a program of that file alone did.
#pragma once

namespace rvtest {

// What SelectTestFile returns when the cases selected are to run;
// anything else is the status to end with.
constexpr int kRunTests = -1;

// Before testing::InitGoogleTest: takes --rv-test and --rv-test-check out
// of argv, and names the results file after the test.
void TakeTestFile(int& argc, char** argv);

// After testing::InitGoogleTest: selects the cases of the --rv-test file;
// 1 (after saying why) when the program defines none. --rv-test-check=
// <test>,<test>... runs nothing: it applies each named test's selection as
// that test's run does (by full case name) and gives 0 when every case of
// the program runs under exactly one of them and each of them defines one
// at least, else 1, naming the faults (scripts/test_selection.sh): a name
// defined in two files runs under neither file's test.
int SelectTestFile();

}  // namespace rvtest
