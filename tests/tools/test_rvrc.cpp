// The resource compiler, run as the build runs it.
#include "support/TempDir.h"
#include "win/module.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The test's own environment, passed to posix_spawn so that rvrc inherits it.
extern char** environ;

namespace {

// Reads a whole file as bytes. A file that cannot be opened gives an empty string, because the
// iterator starts at end of stream.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own temporary folder and finds the rvrc program that the build placed beside
// the test programs.
class RvrcTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_temp.Ok());
    m_dir = m_temp.Path();
    // rvrc is expected at <program folder>/../tools/rvrc, and SetUp asserts that it exists before
    // any test runs.
    m_rvrc = fs::path(win::WideToUtf8(win::GetProgramFolder())) / ".." / "tools" / "rvrc";
    ASSERT_TRUE(fs::exists(m_rvrc)) << m_rvrc;
  }
  // Runs rvrc on a script; returns its exit code, with its error output.
  int Run(const std::string& script, std::string& errors, std::vector<std::string> args = {}) {
    // The script is always written to res.txt, even when the args passed in name some other file.
    std::ofstream(m_dir / "res.txt", std::ios::binary) << script;
    // Default command line: the script, the C++ output, and the dependency file written next to
    // it.
    if (args.empty())
      args = {(m_dir / "res.txt").string(), Out().string(), (m_dir / "out.cpp.d").string()};
    // The first element of argv is rvrc's own path.
    args.insert(args.begin(), m_rvrc.string());
    std::vector<char*> argv;
    // The pointers point into args, which outlives the spawn. std::string::data() gives a char*
    // that can be written through, as argv needs.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string errPath = (m_dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // rvrc's error output goes to a file that is truncated on each run, so errors holds only this
    // run's output.
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid;
    int rc = posix_spawn(&pid, m_rvrc.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn returns -1, which no exit code of rvrc (0, 1 or 2 here) can be confused with.
    if (rc != 0) return -1;
    int status = 0;
    // The process is waited for before its error file is read, so the file is complete.
    waitpid(pid, &status, 0);
    errors = ReadFile(errPath);
    // A process ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path Out() const { return m_dir / "out.cpp"; }

  TempDir m_temp{"rvrc"};
  fs::path m_dir;
  fs::path m_rvrc;
};

// Bytes written as the start of a valid icon. They contain NUL bytes, so they are always written
// with the explicit length sizeof kPng - 1, leaving out the array's closing NUL, and never as a C
// string.
const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";

}  // namespace

// Each bad script must exit with 1, report "<script>:<line>: error: " with the expected message,
// and leave no output file behind.
TEST_F(RvrcTest, BadScriptsAreRefusedWithTheirLine) {
  // A file that exists but holds text, for the "is not a PNG image" case.
  std::ofstream(m_dir / "not.png") << "GIF89a";
  std::ofstream(m_dir / "icon.png", std::ios::binary) << std::string(kPng, sizeof kPng - 1);
  struct Case {
    std::string script;
    int line;
    std::string message;
  } cases[] = {
      {"STRING 1 \"one\"\nSTRING 1 \"again\"\n", 2, "STRING 1 is already defined on line 1"},
      {"ICON 7 icon.png\n\nICON 7 icon.png\n", 3, "ICON 7 is already defined on line 1"},
      {"STRING x \"a\"\n", 1, "not a decimal number"},
      {"STRING -1 \"a\"\n", 1, "not a decimal number"},
      {"STRING 65536 \"a\"\n", 1, "out of range"},
      {"# comment\n\n  STRING\n", 3, "missing id"},
      {"STRING 1 unquoted\n", 1, "expected a text in double quotes"},
      {"STRING 1 \"no end\n", 1, "no closing double quote"},
      {"STRING 1 \"ends in escape\\", 1, "no closing double quote"},
      {"STRING 1 \"a\\qb\"\n", 1, "unknown escape \\q"},
      {"STRING 1 \"\\x4\"\n", 1, "two hexadecimal digits"},
      {"STRING 1 \"\\x00\"\n", 1, "\\x00"},
      {"STRING 1 \"caf\\xE9\"\n", 1, "not valid UTF-8"},
      {"STRING 1 \"caf\xE9\"\n", 1, "not valid UTF-8"},
      {"STRING 1 \"a\" trailing\n", 1, "unexpected text after the item"},
      {"ICON 2 missing.png\n", 1, "cannot read icon file"},
      {"ICON 2 not.png\n", 1, "is not a PNG image"},
      {"ICON 2\n", 1, "ICON needs a file name"},
      {"string 1 \"lower case\"\n", 1, "unknown item 'string'"},
      {"STRING 1 \"ok\"\r\nBITMAP 2 x.bmp\r\n", 2, "unknown item 'BITMAP'"},
  };
  for (const auto& c : cases) {
    // The output is removed first, so the check at the end of the loop proves that this run wrote
    // nothing.
    fs::remove(Out());
    std::string errors;
    EXPECT_EQ(Run(c.script, errors), 1) << c.script;
    std::string where = (m_dir / "res.txt").string() + ":" + std::to_string(c.line) + ": error: ";
    EXPECT_NE(errors.find(where), std::string::npos) << c.script << "\n" << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << c.script << "\n" << errors;
    EXPECT_FALSE(fs::exists(Out())) << c.script;
  }
}

TEST_F(RvrcTest, GoodScriptGivesTableAndDepfile) {
  fs::create_directory(m_dir / "icons dir");
  std::ofstream(m_dir / "icons dir" / "a.png", std::ios::binary) << std::string(kPng, sizeof kPng - 1);
  std::string errors;
  // The script starts with a UTF-8 byte order mark, has a trailing comment and a tab-indented
  // line, covers every escape, has an empty string, and names an icon whose quoted path contains a
  // space.
  int rc = Run(
      "\xEF\xBB\xBF# The table.\n"
      "STRING 3 \"B32E02E1\"   # the GUID\n"
      "\tSTRING 1 \"Tab\\tquote\\\" back\\\\ \\r\\n \\xC3\\xA9 \xE2\x82\xAC ?\?=\"\n"
      "STRING 2 \"\"\n"
      "ICON 120 \"icons dir/a.png\"\n",
      errors);
  ASSERT_EQ(rc, 0) << errors;
  std::string cpp = ReadFile(Out());
  EXPECT_NE(cpp.find("extern \"C\" __attribute__((visibility(\"default\"))) const win::ResourceTable "
                     "rv_module_resources"),
            std::string::npos);
  // Sorted by id, with every byte spelled so that no trigraph or hex run can form.
  EXPECT_NE(cpp.find("{1u, \"Tab\\011quote\\\" back\\\\ \\015\\012 \\303\\251 \\342\\202\\254 "
                     "\\077\\077=\"},\n    {2u, \"\"},\n    {3u, \"B32E02E1\"}"),
            std::string::npos)
      << cpp;
  // The icon's bytes go into their own array, and the table refers to it with its size.
  EXPECT_NE(cpp.find("{120u, kIcon120, sizeof kIcon120}"), std::string::npos);
  EXPECT_NE(cpp.find("kStrings, 3,"), std::string::npos);
  EXPECT_NE(cpp.find("kIcons, 1,"), std::string::npos);
  std::string dep = ReadFile(m_dir / "out.cpp.d");
  // The dependency file is one make rule from the output to each icon. The space in the folder
  // name is escaped with a backslash, and strings add nothing to it.
  EXPECT_EQ(dep, Out().string() + ": " + m_dir.string() + "/icons\\ dir/a.png\n");

  // A script with only a comment still gives a table, with both lists null and counts of 0.
  rc = Run("# nothing but a comment\n", errors);
  ASSERT_EQ(rc, 0) << errors;
  cpp = ReadFile(Out());
  EXPECT_NE(cpp.find("nullptr, 0,\n    nullptr, 0,"), std::string::npos) << cpp;
}

TEST_F(RvrcTest, DefinitionsFillTheirPlaceholders) {
  std::string errors;
  const std::string script = m_dir.string() + "/res.txt";
  const std::string out = Out().string();
  const std::string dep = (m_dir / "out.cpp.d").string();
  // Definitions of the form NAME=value come after the three paths. "EMPTY=", an empty value, is
  // accepted even though no placeholder uses it.
  ASSERT_EQ(Run("STRING 1 \"@RV_VERSION@\"\nSTRING 2 \"Ravensight @RV_VERSION@ @OTHER@ a@b @\"\n", errors,
                {script, out, dep, "RV_VERSION=3.5.7", "EMPTY="}),
            0)
      << errors;
  const std::string cpp = ReadFile(Out());
  EXPECT_NE(cpp.find("{1u, \"3.5.7\"}"), std::string::npos) << cpp;
  // Names not given, and other at signs, stay as they are.
  EXPECT_NE(cpp.find("{2u, \"Ravensight 3.5.7 @OTHER@ a@b @\"}"), std::string::npos) << cpp;
  // A definition needs a name and an equals sign.
  EXPECT_EQ(Run("", errors, {script, out, dep, "=3.5.7"}), 2);
  // A definition with no equals sign is a usage error (exit code 2), the same as one with no name.
  EXPECT_EQ(Run("", errors, {script, out, dep, "RV_VERSION"}), 2);
  EXPECT_NE(errors.find("usage: rvrc"), std::string::npos);
}

TEST_F(RvrcTest, UsageAndUnreadableScript) {
  std::string errors;
  // With a single argument rvrc prints its usage and exits with 2.
  EXPECT_EQ(Run("", errors, {"only-one-argument"}), 2);
  EXPECT_NE(errors.find("usage: rvrc"), std::string::npos);
  // A script path that does not exist is exit code 1, not a usage error. Run still writes res.txt,
  // but rvrc is pointed at none.txt.
  EXPECT_EQ(Run("", errors, {(m_dir / "none.txt").string(), Out().string(), (m_dir / "d").string()}),
            1);
  EXPECT_NE(errors.find("cannot read the resource script"), std::string::npos);
}
