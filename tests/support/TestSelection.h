// A test program holds the test files of a folder. --rv-test=<dir>/<stem>
// runs only the cases that tests/<dir>/<stem>.cpp defines (within any
// --gtest_filter given too) and writes their results as <dir>_<stem>.xml
// where GTEST_OUTPUT names a folder, as a program of that file alone did.
#pragma once

namespace rvtest {

// Call after testing::InitGoogleTest. Removes --rv-test from argv; false
// (after saying why) when the program defines no case of that file.
bool SelectTestFile(int& argc, char** argv);

}  // namespace rvtest
