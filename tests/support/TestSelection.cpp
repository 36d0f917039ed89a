#include "support/TestSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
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

// What the test of a file adds to the filter's negative patterns: the name
// of every case that the file does not define; `defined` is false when the
// file defines none.
struct Selection {
  bool defined = false;
  std::set<std::string> others;
};

Selection SelectionOf(const std::string& test) {
  Selection selection;
  ForEachCase([&](const testing::TestInfo& info, const std::string& name) {
    if (DefinedIn(info.file(), test))
      selection.defined = true;
    else
      selection.others.insert(name);
  });
  return selection;
}

// A pattern of the filter matches itself alone unless it holds one of these.
bool HoldsPatternSigns(const std::string& name) { return name.find_first_of("*?:") != std::string::npos; }

// The tests' selections are applied as their runs apply them (by name, not
// by file), and every case must run under exactly one of them.
int CheckTestFiles(std::string_view list) {
  std::vector<std::string> tests;
  while (!list.empty()) {
    size_t comma = list.find(',');
    tests.emplace_back(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  std::vector<Selection> selections;
  for (const std::string& test : tests) selections.push_back(SelectionOf(test));

  std::map<std::string, std::vector<std::string>> files;  // full name: where defined
  ForEachCase([&](const testing::TestInfo& info, const std::string& name) {
    files[name].push_back(info.file() ? info.file() : "no file");
  });
  int faults = 0;
  std::set<std::string> clashes;  // named once, whatever the number of files
  ForEachCase([&](const testing::TestInfo& info, const std::string& name) {
    const char* file = info.file() ? info.file() : "no file";
    if (HoldsPatternSigns(name)) {
      std::printf("%s (%s): a filter pattern of this name would match other cases\n", name.c_str(), file);
      ++faults;
    }
    std::string under;
    int runs = 0;
    for (size_t i = 0; i < tests.size(); ++i) {
      if (selections[i].defined && !selections[i].others.count(name)) {
        ++runs;
        under += " " + tests[i];
      }
    }
    if (runs == 1) return;
    ++faults;
    const std::vector<std::string>& where = files[name];
    if (runs == 0 && std::any_of(where.begin(), where.end(), [&](const std::string& f) { return f != file; })) {
      if (!clashes.insert(name).second) return;
      std::string all;
      for (const std::string& f : where) all += " " + f;
      std::printf("%s runs under no test: each test selects by name, and the name is defined in more than "
                  "one file:%s\n", name.c_str(), all.c_str());
    } else if (runs == 0) {
      std::printf("%s (%s) runs under none of the tests named\n", name.c_str(), file);
    } else {
      std::printf("%s (%s) runs under %d tests:%s\n", name.c_str(), file, runs, under.c_str());
    }
  });
  for (size_t i = 0; i < tests.size(); ++i) {
    if (!selections[i].defined) {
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
  const Selection selection = SelectionOf(g_test);
  if (!selection.defined) {
    std::fprintf(stderr, "this program defines no test case of %s\n", g_test.c_str());
    return 1;
  }
  if (!selection.others.empty()) {
    std::string others;
    for (const std::string& name : selection.others) others += (others.empty() ? "" : ":") + name;
    const std::string filter = GTEST_FLAG_GET(filter);
    GTEST_FLAG_SET(filter, filter + (filter.find('-') == std::string::npos ? "-" : ":") + others);
  }
  return kRunTests;
}

}  // namespace rvtest
