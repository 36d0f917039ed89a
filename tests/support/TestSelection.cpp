#include "support/TestSelection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace rvtest {
namespace {

constexpr std::string_view kOption = "--rv-test=";
constexpr std::string_view kCheckOption = "--rv-test-check=";

// What TakeTestFile took from the command line.
std::string g_test, g_check;

// The file's path as the compiler named it: absolute, or relative to the
// build folder (ccache's base folder); both end in tests/<test>.cpp.
bool DefinedIn(const char* file, const std::string& test) {
  std::string_view path = file ? file : "";
  std::string tail = "tests/" + test + ".cpp";
  if (path.size() < tail.size() || path.substr(path.size() - tail.size()) != tail) return false;
  return path.size() == tail.size() || path[path.size() - tail.size() - 1] == '/';
}

template <typename Visit>
void ForEachCase(Visit visit) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      visit(info, std::string(info.test_suite_name()) + "." + info.name());
    }
  }
}

int CheckTestFiles(std::string_view list) {
  std::vector<std::string> tests;
  while (!list.empty()) {
    size_t comma = list.find(',');
    tests.emplace_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  std::vector<int> cases(tests.size(), 0);
  int faults = 0;
  ForEachCase([&](const testing::TestInfo& info, const std::string& name) {
    int owners = 0;
    for (size_t i = 0; i < tests.size(); ++i) {
      if (DefinedIn(info.file(), tests[i])) {
        ++owners;
        ++cases[i];
      }
    }
    if (owners != 1) {
      std::printf("%s (%s) is a case of %d of the tests named\n", name.c_str(), info.file(), owners);
      ++faults;
    }
  });
  for (size_t i = 0; i < tests.size(); ++i) {
    if (cases[i] == 0) {
      std::printf("%s runs no case of this program\n", tests[i].c_str());
      ++faults;
    }
  }
  return faults == 0 ? 0 : 1;
}

}  // namespace

void TakeTestFile(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, kOption.size()) == kOption)
      g_test = arg.substr(kOption.size());
    else if (arg.substr(0, kCheckOption.size()) == kCheckOption)
      g_check = arg.substr(kCheckOption.size());
    else
      argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  argc = kept;
  // The results file is chosen as InitGoogleTest reads the flags, from
  // GTEST_OUTPUT unless the command line names one.
  std::string output = GTEST_FLAG_GET(output);
  if (!g_test.empty() && output.rfind("xml:", 0) == 0 && output.back() == '/') {
    std::string file = g_test;
    for (char& c : file)
      if (c == '/') c = '_';
    GTEST_FLAG_SET(output, output + file + ".xml");
  }
}

int SelectTestFile() {
  if (!g_check.empty()) return CheckTestFiles(g_check);
  if (g_test.empty()) return kRunTests;

  // The other files' cases join the filter's negative patterns, so that
  // GoogleTest runs what both the filter and the file take.
  std::string others;
  bool defined = false;
  ForEachCase([&](const testing::TestInfo& info, const std::string& name) {
    if (DefinedIn(info.file(), g_test)) {
      defined = true;
      return;
    }
    others += (others.empty() ? "" : ":") + name;
  });
  if (!defined) {
    std::fprintf(stderr, "this program defines no test case of %s\n", g_test.c_str());
    return 1;
  }
  if (!others.empty()) {
    const std::string filter = GTEST_FLAG_GET(filter);
    GTEST_FLAG_SET(filter, filter + (filter.find('-') == std::string::npos ? "-" : ":") + others);
  }
  return kRunTests;
}

}  // namespace rvtest
