// Command lines, starting programs and opening documents.
#include "support/TempDir.h"
#include "win/module.h"
#include "win/shell.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_shell {

using namespace win;
namespace fs = std::filesystem;

// Only space and tab split arguments. Backslashes count only before a quote: 2n of them give n and
// a quote that toggles quoting, and 2n+1 give n and a literal quote. For example, a\\\"b has three
// backslashes before the quote, so n is 1, giving a\"b. Inside quotes, a doubled quote gives one
// literal quote.
TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    std::wstring line;
    std::vector<std::wstring> args;
  } cases[] = {
      {L"", {}},
      {L"   \t ", {}},
      {L"a b\tc", {L"a", L"b", L"c"}},
      {L"  a   b  ", {L"a", L"b"}},
      {L"\"a b\" c", {L"a b", L"c"}},
      {L"a\"b c\"d e", {L"ab cd", L"e"}},
      {L"\"\"", {L""}},
      {L"a \"\" b", {L"a", L"", L"b"}},
      {L"C:\\Games\\hl2.exe", {L"C:\\Games\\hl2.exe"}},      // backslashes alone are literal
      {L"\"C:\\Program Files\\\\\" x", {L"C:\\Program Files\\", L"x"}},  // 2n: n and a quote
      {L"a\\\"b", {L"a\"b"}},                               // 2n+1: n and a literal quote
      {L"a\\\\\\\"b", {L"a\\\"b"}},
      {L"a\\\\\"b c\"", {L"a\\b c"}},
      {L"\"a\"\"b\"", {L"a\"b"}},                           // "" inside quotes
      {L"\"a\"\"b c\"", {L"a\"b", L"c"}},                   // ... which ends the quoted part
      {L"\"\"\"a\"", {L"\"a"}},
      {L"\"unterminated quote", {L"unterminated quote"}},
      {L"-game  \"cstrike\"  -applaunch 240 +name \"Bob \"The\" Builder\" +connect 1.2.3.4:27015",
       {L"-game", L"cstrike", L"-applaunch", L"240", L"+name", L"Bob The Builder", L"+connect",
        L"1.2.3.4:27015"}},
      {L"\u00e9t\u00e9 \"\U0001D11E x\"", {L"\u00e9t\u00e9", L"\U0001D11E x"}},
      {L"a\nb", {L"a\nb"}},  // only space and tab separate
  };
  // The line is streamed as UTF-8 so a failing case names its input.
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << WideToUtf8(c.line);
}

// With true, the first argument has its own rule: when it starts with a quote it runs to the next
// quote with no escapes ("prog"next gives prog and next). Otherwise it runs to the first blank,
// keeping quotes as letters. The rest is split as usual, so in C:\dir\"a b" x the leftover b" x
// opens an unterminated quote and becomes the single argument "b x". A leading blank gives an
// empty program name.
TEST(SplitCommandLine, ProgramPathRule) {
  struct Case {
    std::wstring line;
    std::vector<std::wstring> args;
  } cases[] = {
      {L"\"C:\\Program Files\\a.exe\" x", {L"C:\\Program Files\\a.exe", L"x"}},
      {L"C:\\dir\\\"a b\" x", {L"C:\\dir\\\"a", L"b x"}},  // no escapes, ends at a blank
      {L"\"C:\\a\\\" x", {L"C:\\a\\", L"x"}},                    // a backslash does not escape
      {L"\"prog\"next y", {L"prog", L"next", L"y"}},
      {L" leading", {L"", L"leading"}},
      {L"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitCommandLine(c.line, true), c.args) << WideToUtf8(c.line);
}

// QuoteArgument must round-trip through SplitCommandLine both for each argument alone and for all
// of them joined with spaces. This covers the empty argument, quotes, and trailing backslashes,
// which must be doubled before a closing quote so they do not escape it.
TEST(QuoteArgument, SplitGivesItBack) {
  const std::wstring args[] = {L"",
                               L"plain",
                               L"two words",
                               L"tab\there",
                               L"quote\"inside",
                               L"\"",
                               L"\"\"",
                               L"trailing\\",
                               L"trailing space\\",
                               L"\\\\server\\share\\",
                               L"back\\\"quote",
                               L"C:\\Program Files\\",
                               L"\u00e9 \U0001D11E"};
  std::wstring line;
  std::vector<std::wstring> expected;
  for (const auto& a : args) {
    EXPECT_EQ(SplitCommandLine(QuoteArgument(a)), std::vector<std::wstring>{a}) << WideToUtf8(a);
    line += (line.empty() ? L"" : L" ") + QuoteArgument(a);
    expected.push_back(a);
  }
  EXPECT_EQ(SplitCommandLine(line), expected);
  // A string with no blank, tab or quote comes back as it was, backslashes untouched.
  EXPECT_EQ(QuoteArgument(L"C:\\dir\\file"), L"C:\\dir\\file");  // needs no quotes
}

namespace {

// The fixtures folder sits beside the test program; the recorder is a helper program in it.
std::wstring Fixtures() { return GetProgramFolder() + L"/fixtures"; }
std::wstring Recorder() { return Fixtures() + L"/rvtest_record_args"; }

// The fields follow the recorder's file in order: working folder, stdin target, then an integer
// field. inherited stays -1 until a record is parsed.
struct Record {
  std::string cwd;
  std::string stdinTarget;
  int inherited = -1;
  std::vector<std::string> argv;
};

// A temporary folder and the file that the recorder writes.
class ShellTest : public testing::Test {
 protected:
  // RVTEST_RECORD tells the recorder where to write, and each test has its own temporary folder,
  // so records never mix between tests.
  void SetUp() override {
    ASSERT_TRUE(m_temp.Ok());
    m_dir = m_temp.Path();
    m_record = m_dir / "record";
    setenv("RVTEST_RECORD", m_record.c_str(), 1);
  }
  // Both variables are unset so no later test inherits the record path or an opener.
  void TearDown() override {
    unsetenv("RVTEST_RECORD");
    unsetenv("RAVENSIGHT_OPENER");
  }

  // Waits for the recorder to finish (it renames its file into place).
  bool WaitForRecord(Record& r) {
    // The 60-second limit makes a recorder that never runs fail the test instead of hanging it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(m_record)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(m_record, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> fields;
    // Fields end with NUL bytes; a trailing piece with no NUL is not taken. Fewer than four fields
    // (working folder, stdin, the integer, argv[0]) counts as a failed record.
    for (std::size_t start = 0, end; (end = data.find('\0', start)) != std::string::npos;
         start = end + 1)
      fields.push_back(data.substr(start, end - start));
    if (fields.size() < 4) return false;
    r.cwd = fields[0];
    r.stdinTarget = fields[1];
    r.inherited = std::stoi(fields[2]);
    r.argv.assign(fields.begin() + 3, fields.end());
    // Removing the file lets a second WaitForRecord in the same test wait for a new record instead
    // of reading the old one.
    fs::remove(m_record);
    return true;
  }

  std::wstring Dir() const { return Utf8ToWide(m_dir.string()); }

  TempDir m_temp{"rvshell"};
  fs::path m_dir;
  fs::path m_record;
};

// On Linux, /proc/<pid> stays while a child is a zombie, so its disappearance shows the child was
// reaped and not left behind.
bool ExitedAndReaped(int pid) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string proc = "/proc/" + std::to_string(pid);
  while (fs::exists(proc)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Permissions are set after writing, so the text is written even when the permissions given leave
// out write.
void WriteFile(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

}  // namespace

TEST_F(ShellTest, StartProcessPassesArgumentsAndFolder) {
  fs::create_directory(m_dir / "work dir");
  // The argv holds an empty argument, non-ASCII text and shell characters; each must reach the
  // program byte for byte as UTF-8, with nothing expanded.
  std::vector<std::wstring> argv = {Recorder(), L"two words", L"\"quoted\"", L"", L"\u00e9\u20ac",
                                    L"$HOME;|`x`"};
  int pid = StartProcess(argv, Dir() + L"/work dir");
  ASSERT_GT(pid, 0);
  Record r;
  ASSERT_TRUE(WaitForRecord(r));
  EXPECT_EQ(r.cwd, (m_dir / "work dir").string());
  ASSERT_EQ(r.argv.size(), argv.size());
  for (std::size_t i = 0; i < argv.size(); ++i) EXPECT_EQ(r.argv[i], WideToUtf8(argv[i]));
  // A started program reads from /dev/null, and the recorder's integer field must be 0.
  EXPECT_EQ(r.stdinTarget, "/dev/null");
  EXPECT_EQ(r.inherited, 0);
  EXPECT_TRUE(ExitedAndReaped(pid)) << "child " << pid << " left as a zombie";
}

TEST_F(ShellTest, StartProcessLooksNamesUpOnPath) {
  // The fixtures folder is put first on PATH and the old PATH is restored right after the two
  // calls, before any assertion could return early and leave it changed.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (WideToUtf8(Fixtures()) + ":" + oldPath).c_str(), 1);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  int pid = StartProcess({L"rvtest_record_args", L"x"}, L"");
  int missing = StartProcess({L"rvtest_no_such_program"}, L"");
  // errno is read at once, before setenv could overwrite it.
  int missingErrno = errno;
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_GT(pid, 0);
  Record r;
  ASSERT_TRUE(WaitForRecord(r));
  // An empty folder argument leaves the child in the caller's working folder.
  EXPECT_EQ(r.cwd, cwd);
  EXPECT_EQ(r.argv, (std::vector<std::string>{"rvtest_record_args", "x"}));
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(missingErrno, ENOENT);
}

TEST_F(ShellTest, StartProcessFailures) {
  // The script can be read but not run, so starting it must fail with EACCES.
  WriteFile(m_dir / "noexec", "#!/bin/sh\n", fs::perms::owner_read);
  struct Case {
    std::vector<std::wstring> argv;
    std::wstring dir;
    int err;
  } cases[] = {
      {{}, L"", EINVAL},
      {{Dir() + L"/missing"}, L"", ENOENT},
      {{Dir() + L"/noexec"}, L"", EACCES},
      {{Recorder()}, Dir() + L"/no such folder", ENOENT},
  };
  for (const auto& c : cases) {
    // errno is cleared so a value left by an earlier call cannot pass the check.
    errno = 0;
    EXPECT_EQ(StartProcess(c.argv, c.dir), -1);
    EXPECT_EQ(errno, c.err);
  }
}

TEST_F(ShellTest, ShellExecuteStartsAProgramInItsFolder) {
  // The join launcher's form: the file name, with its folder as the directory.
  fs::copy_file(WideToUtf8(Recorder()), m_dir / "game client");
  // A relative name with a space is found in the given directory, and argv[0] arrives as the full
  // path. The parameters are split by the Windows rules: the doubled blank separates, and \"
  // inside quotes becomes a literal quote, so "A \"B\"" gives A "B".
  auto r = ShellExecute(nullptr, L"open", L"game client",
                        L"-game  \"cstrike\" +name \"A \\\"B\\\"\" +connect 127.0.0.1:27015",
                        Dir().c_str(), SW_SHOWNORMAL);
  EXPECT_EQ(r, SE_OK);
  Record rec;
  ASSERT_TRUE(WaitForRecord(rec));
  EXPECT_EQ(rec.cwd, m_dir.string());
  EXPECT_EQ(rec.argv, (std::vector<std::string>{(m_dir / "game client").string(), "-game",
                                                 "cstrike", "+name", "A \"B\"", "+connect",
                                                 "127.0.0.1:27015"}));
  // A null verb is "open" too.
  EXPECT_EQ(ShellExecute(nullptr, nullptr, Recorder().c_str(), nullptr, nullptr, SW_SHOW), SE_OK);
  // With no parameters, only argv[0] is recorded.
  ASSERT_TRUE(WaitForRecord(rec));
  EXPECT_EQ(rec.argv.size(), 1u);
}

TEST_F(ShellTest, ShellExecuteFailureCodes) {
  // The script is readable but not executable, the program copy is made read-only, and "not an
  // elf" starts with the ELF magic bytes followed by junk, so each fails in its own way.
  WriteFile(m_dir / "script", "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  fs::copy_file(WideToUtf8(Recorder()), m_dir / "program");
  fs::permissions(m_dir / "program", fs::perms::owner_read);
  WriteFile(m_dir / "unreadable.txt", "text", fs::perms::none);
  WriteFile(m_dir / "not an elf", "\x7f" "ELF junk", fs::perms::owner_all);
  // The opener is set to the recorder, so a case wrongly handed to the opener would leave a
  // record, which the last check looks for.
  setenv("RAVENSIGHT_OPENER", WideToUtf8(Recorder()).c_str(), 1);
  bool root = geteuid() == 0;  // root reads files without read permission

  struct Case {
    const wchar_t* verb;
    std::wstring file;
    std::wstring dir;
    std::intptr_t result;
    DWORD lastError;
  } cases[] = {
      {L"open", L"", L"", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {L"open", Dir() + L"/missing", L"", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {L"open", L"missing", Dir(), SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {L"open", L"rvtest_record_args", Dir() + L"/no such folder", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
      {L"open", Dir() + L"/script/x", L"", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
      {L"open", L"script", Dir(), SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED},
      {L"open", Dir() + L"/program", L"", SE_ERR_ACCESSDENIED, ERROR_ACCESS_DENIED},
      {L"open", Dir() + L"/not an elf", L"", SE_ERR_BADFORMAT, ERROR_BAD_FORMAT},
      {L"print", Recorder(), L"", SE_ERR_NOASSOC, 1155},
  };
  for (const auto& c : cases) {
    // Clearing the last error first ties each code to its own case.
    SetLastError(0);
    EXPECT_EQ(ShellExecute(nullptr, c.verb, c.file.c_str(), nullptr,
                           c.dir.empty() ? nullptr : c.dir.c_str(), SW_SHOWNORMAL),
              c.result)
        << WideToUtf8(c.file);
    EXPECT_EQ(GetLastError(), c.lastError) << WideToUtf8(c.file);
  }
  // This case is skipped for root, since root would read the file anyway.
  if (!root) {
    EXPECT_EQ(ShellExecute(nullptr, L"open", (Dir() + L"/unreadable.txt").c_str(), nullptr, nullptr,
                           SW_SHOWNORMAL),
              SE_ERR_ACCESSDENIED);
  }
  EXPECT_FALSE(fs::exists(m_record));  // nothing was started
}

// Each target is handed to the opener as a single argument and the parameters are dropped. A
// relative name is resolved against the directory.
TEST_F(ShellTest, UrlsAndDocumentsGoToTheOpenerAsOneArgument) {
  setenv("RAVENSIGHT_OPENER", WideToUtf8(Recorder()).c_str(), 1);
  EXPECT_EQ(DocumentOpener(), Recorder());
  WriteFile(m_dir / "index page.html", "<html></html>", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(m_dir / "a folder");
  // The URL holds spaces, quotes and shell characters, all of which must arrive in one unchanged
  // argument.
  const std::wstring url = L"http://127.0.0.1:8080/a b?x=1&y=\"2\";rm -rf $HOME";
  struct Case {
    std::wstring file;
    std::wstring dir;
    std::string opened;
  } cases[] = {
      {url, L"", WideToUtf8(url)},
      {L"mailto:someone@example.org?subject=Server down", L"",
       "mailto:someone@example.org?subject=Server down"},
      {Dir() + L"/index page.html", L"", (m_dir / "index page.html").string()},
      {L"index page.html", Dir(), (m_dir / "index page.html").string()},
      {Dir() + L"/a folder", L"", (m_dir / "a folder").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellExecute(nullptr, L"open", c.file.c_str(), L"--ignored",
                           c.dir.empty() ? nullptr : c.dir.c_str(), SW_SHOWNORMAL),
              SE_OK);
    Record r;
    ASSERT_TRUE(WaitForRecord(r)) << WideToUtf8(c.file);
    EXPECT_EQ(r.argv, (std::vector<std::string>{WideToUtf8(Recorder()), c.opened}));
  }

  // An opener that does not exist gives SE_ERR_NOASSOC; once the variable is unset, DocumentOpener
  // falls back to xdg-open.
  setenv("RAVENSIGHT_OPENER", (m_dir / "no opener").c_str(), 1);
  EXPECT_EQ(ShellExecute(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL),
            SE_ERR_NOASSOC);
  unsetenv("RAVENSIGHT_OPENER");
  EXPECT_EQ(DocumentOpener(), L"xdg-open");
}

}  // namespace test_shell
