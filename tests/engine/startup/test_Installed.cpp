// The program as a user has it once installed: `make install`'s rules into
// a staging DESTDIR of the test's own, the program started from PATH
// (offscreen, its own store and runtime folder), the desktop's files checked
// by their validators, and --help and --version beside a running instance.
#include "StartupFixture.h"

#include "host/ProgramFiles.h"
#include "support/RunProgram.h"

#include <array>
#include <cstdio>
#include <regex>

namespace test_Installed {

namespace fs = std::filesystem;

// Output and status of a shell command.
struct Shell {
  int status = -1;
  std::string out;
};
Shell RunShell(const std::string& command) {
  Shell result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) result.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// One installation for the test program: `cmake --install` of the build,
// prefix /usr, into a staging folder.
class Installation {
 public:
  static Installation& Get() {
    static Installation installation;
    return installation;
  }
  bool Ok() const { return m_ok; }
  const std::string& Log() const { return m_log; }
  fs::path Root() const { return m_root / "usr"; }
  fs::path ProgramFolder() const { return Root() / "lib/ravensight"; }

 private:
  Installation() {
    const fs::path build = fs::path(BinDir()).parent_path();
    const Shell install = RunShell("DESTDIR=" + Quoted(m_root.Path()) + " cmake --install " + Quoted(build) +
                                   " --prefix /usr");
    m_log = install.out;
    m_ok = m_root.Ok() && install.status == 0;
  }
  TempDir m_root{"rvinstall"};
  bool m_ok = false;
  std::string m_log;
};

class Installed : public Startup {
 protected:
  void SetUp() override {
    for (const char* name : kChanged)
      if (const char* value = std::getenv(name)) m_environment[name] = value;
    Startup::SetUp();
    ASSERT_TRUE(Installation::Get().Ok()) << Installation::Get().Log();
  }
  // The environment as the case found it.
  void TearDown() override {
    for (const char* name : kChanged) {
      const auto was = m_environment.find(name);
      if (was == m_environment.end())
        unsetenv(name);
      else
        setenv(name, was->second.c_str(), 1);
    }
    Startup::TearDown();
  }
  static fs::path Root() { return Installation::Get().Root(); }

 private:
  static constexpr const char* kChanged[] = {"PATH", "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  std::map<std::string, std::string> m_environment;
};

std::set<std::string> Names(const fs::path& folder, const std::string& ending) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      names.insert(name);
  }
  return names;
}

TEST_F(Installed, LaysTheProgramOutAsDebianDoesAndFindsNothingInTheBuildTree) {
  const fs::path program = Installation::Get().ProgramFolder(), share = Root() / "share/ravensight";
  // What a user runs: a relative link, so the tree may move as a whole.
  ASSERT_TRUE(fs::is_symlink(Root() / "bin/ravensight"));
  EXPECT_EQ(fs::read_symlink(Root() / "bin/ravensight"), "../lib/ravensight/ravensight");
  for (const char* file : {"ravensight", "rvplugcheck", "libRVServices.so", "libnodestore.so"})
    EXPECT_TRUE(fs::is_regular_file(program / file)) << file;
  // The developer's tool is not installed.
  EXPECT_FALSE(fs::exists(program / "rvprobe"));
  EXPECT_EQ(Names(program / "plugins", ".rvplugin"), Names(fs::path(BinDir()) / "plugins", ".rvplugin"));
  EXPECT_TRUE(fs::is_regular_file(share / "help/index.html"));
  EXPECT_TRUE(fs::is_regular_file(share / "icons/Default.rvi"));
  // The help and icons are where the installed program looks for them.
  EXPECT_EQ(ProgramFiles::DataFolderOf(win::Utf8ToWide(program.string())), win::Utf8ToWide(share.string()));
  // Every binary finds its libraries beside itself only.
  std::vector<fs::path> binaries = {program / "ravensight", program / "rvplugcheck", program / "libRVServices.so",
                                    program / "libnodestore.so"};
  for (const auto& entry : fs::directory_iterator(program / "plugins")) binaries.push_back(entry.path());
  const std::regex searchPath(R"(\((RPATH|RUNPATH)\)\s+Library (rpath|runpath): \[([^\]]*)\])");
  for (const fs::path& binary : binaries) {
    const Shell dynamic = RunShell("readelf -d " + Quoted(binary));
    ASSERT_EQ(dynamic.status, 0) << dynamic.out;
    for (std::sregex_iterator it(dynamic.out.begin(), dynamic.out.end(), searchPath), end; it != end; ++it) {
      std::stringstream paths((*it)[3].str());
      for (std::string path; std::getline(paths, path, ':');)
        EXPECT_EQ(path.rfind("$ORIGIN", 0), 0u) << binary << " searches " << path;
    }
  }
}

TEST_F(Installed, TheDesktopEntryAppStreamDataIconsAndManPagePassTheirChecks) {
  std::string missing;
  for (const char* checker : {"desktop-file-validate", "appstreamcli", "man"})
    if (RunShell(std::string("command -v ") + checker).status != 0) missing += std::string(" ") + checker;
  RV_REQUIRE_PEER(missing.empty() ? "" : "the checkers of installed files (scripts/install-deps --checks):" + missing);
  const fs::path entry = Root() / "share/applications/ravensight.desktop";
  const Shell desktop = RunShell("desktop-file-validate " + Quoted(entry));
  EXPECT_EQ(desktop.status, 0) << desktop.out;
  EXPECT_EQ(desktop.out, "") << "warnings or hints of desktop-file-validate";
  const fs::path metainfo = Root() / "share/metainfo/example.ravensight.Ravensight.metainfo.xml";
  ASSERT_TRUE(fs::is_regular_file(metainfo));
  const Shell appstream = RunShell("appstreamcli validate --no-net " + Quoted(metainfo));
  EXPECT_EQ(appstream.status, 0) << appstream.out;
  EXPECT_EQ(appstream.out.find("W:"), std::string::npos) << appstream.out;
  EXPECT_EQ(appstream.out.find("E:"), std::string::npos) << appstream.out;
  // The entry's program and icon are what is installed, and the release
  // AppStream names is the program's version.
  const std::string entryText = ReadAll(entry), metainfoText = ReadAll(metainfo);
  EXPECT_NE(entryText.find("\nExec=ravensight\n"), std::string::npos);
  EXPECT_NE(entryText.find("\nIcon=ravensight\n"), std::string::npos);
  EXPECT_NE(metainfoText.find("<launchable type=\"desktop-id\">ravensight.desktop</launchable>"), std::string::npos);
  const ProgramResult version = ::RunProgram((Root() / "bin/ravensight").string(), {"--version"});
  const std::string number = version.out.substr(version.out.find(' ') + 1, version.out.find('\n') - version.out.find(' ') - 1);
  EXPECT_NE(metainfoText.find("<release version=\"" + number + "\""), std::string::npos) << version.out;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const fs::path icon = Root() / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) /
                          "apps/ravensight.png";
    // A PNG's width and height are big-endian words at bytes 16 and 20.
    std::ifstream png(icon, std::ios::binary);
    unsigned char header[24] = {};
    ASSERT_TRUE(png.read(reinterpret_cast<char*>(header), sizeof header)) << icon;
    EXPECT_EQ((header[18] << 8) | header[19], size) << icon;
    EXPECT_EQ((header[22] << 8) | header[23], size) << icon;
  }
  // man reads it without a warning, and it has the sections a man page has.
  const fs::path page = Root() / "share/man/man1/ravensight.1.gz";
  const Shell man = RunShell("(MANWIDTH=80 man --warnings -l " + Quoted(page) + " 2>&1 >/dev/null)");
  EXPECT_EQ(man.status, 0) << man.out;
  EXPECT_EQ(man.out, "");
  const Shell text = RunShell("MANWIDTH=80 man -l " + Quoted(page));
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS",
                              "SIGNALS", "RAVENSIGHT_REGISTRY", "XDG_CONFIG_HOME", "plugin-checks", "plugin-loads"})
    EXPECT_NE(text.out.find(section), std::string::npos) << section;
}

TEST_F(Installed, TheProgramStartedFromPathLoadsEveryPluginKeepsTheUsersServerAndWritesNothingInstalled) {
  const auto installedBefore = FolderState(Installation::Get().Root());
  // As a user has it: the store in the configuration folder, the program
  // found through PATH.
  const fs::path config = m_folder / "config", store = config / "ravensight/registry.db";
  unsetenv("RAVENSIGHT_REGISTRY");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string path = (Root() / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  setenv("PATH", path.c_str(), 1);
  win::RegCloseStore();

  // The first start tries every plug-in file; its verdicts are kept once all
  // trials have ended.
  pid_t pid = StartProgram({}, "ravensight");
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  const fs::path verdicts = config / "ravensight/plugin-checks";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(verdicts); }, kTrialsBound)) << "no verdicts kept";
  EXPECT_TRUE(WaitForStored(L"RegistryVersion", 2));
  win::RegCloseStore();
  ASSERT_EQ(Terminate(pid), 0);
  EXPECT_TRUE(fs::is_regular_file(store));

  // Every installed plug-in file passed its trial in the installed helper,
  // and none was refused.
  const std::string checks = ReadAll(verdicts);
  const fs::path program = Installation::Get().ProgramFolder();
  EXPECT_NE(checks.find("H\t"), std::string::npos) << checks;
  EXPECT_NE(checks.find((program / "rvplugcheck").string()), std::string::npos) << checks;
  for (const std::string& plugin : Names(program / "plugins", ".rvplugin"))
    EXPECT_TRUE(std::regex_search(checks, std::regex("\nF\t1\t[^\t]*\t" + (program / "plugins" / plugin).string() + "\t")))
        << plugin << " did not pass:\n" << checks;
  EXPECT_EQ(checks.find("\nP\t"), std::string::npos) << checks;
  EXPECT_EQ(checks.find("\nF\t0"), std::string::npos) << checks;

  // A server of an installed plug-in (Epidote, Quake-engine status) in the
  // user's store: the next start loads it and queries it, and the quit
  // keeps it.
  ScriptedUdpPeer quake3(ScriptedUdpPeer::Silent());
  const std::string server = StoreServer("cd0618d4-c496-43b5-889d-41bfa6f3df60", quake3.Port(), 600);
  win::RegCloseStore();
  pid = StartProgram({}, "ravensight");
  ASSERT_GT(pid, 0);
  Reaped again{pid};
  EXPECT_TRUE(quake3.WaitForRequests(1, kStartBound)) << "the installed plug-in never queried the user's server";
  EXPECT_EQ(Terminate(pid), 0);
  win::RegCloseStore();
  EXPECT_TRUE(ServerStored(server));
  win::RegCloseStore();
  EXPECT_EQ(ReadAll(config / "ravensight/plugin-loads").find("\nL\t"), std::string::npos);
  EXPECT_EQ(FolderState(Installation::Get().Root()), installedBefore) << "the program wrote into its installed tree";
}

// This process as the running instance: later starts that tell it are
// counted as its messages are handled.
std::atomic<int> g_told{0};
win::LRESULT CountingProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  if (msg == win::RegisterWindowMessage(L"Ravensight 3 Startup Message")) ++g_told;
  return win::DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(Installed, HelpAndVersionPrintAndEndWithoutDisplayStoreOrInstance) {
  const std::string program = (Root() / "bin/ravensight").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string begins;
  };
  const Case cases[] = {
      {{"--version"}, "ravensight 3.5.7\n"},
      {{"-plgpath=/nowhere", "--version", "--help"}, "ravensight 3.5.7\n"},
      {{"--help"}, "Usage: ravensight"},
      {{"/plgpath=x", "--help", "--version"}, "Usage: ravensight"},
  };
  // No display: a program that made its QApplication would end at once.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  const auto Run = [&](const Case& c) {
    SCOPED_TRACE(c.arguments.back());
    const ProgramResult result = ::RunProgram(program, c.arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind(c.begins, 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
    if (c.begins.rfind("Usage", 0) == 0) {
      for (const char* named : {"--version", "-plgpath=", "RAVENSIGHT_REGISTRY", "XDG_CONFIG_HOME",
                                "~/.config/ravensight/registry.db"})
        EXPECT_NE(result.out.find(named), std::string::npos) << named;
    }
  };
  // None running: no store made, no instance claimed (its folder is made by a claim).
  for (const Case& c : cases) Run(c);
  EXPECT_TRUE(FolderContents().empty());
  EXPECT_FALSE(fs::exists(m_folder / "ravensight"));

  // One running: it is not told.
  win::WNDCLASS wc;
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = L"InstalledCountingWindow";
  win::RegisterClass(&wc);
  const win::HWND window = win::CreateWindow(wc.lpszClassName, L"", nullptr);
  {
    win::SingleInstance first(kName);
    ASSERT_EQ(first.Claim(), win::InstanceClaim::First);
    ASSERT_TRUE(first.Listen(window, win::RegisterWindowMessage(L"Ravensight 3 Startup Message")));
    for (const Case& c : cases) Run(c);
    // A plain start tells it, after anything the runs before did.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const pid_t plain = StartProgram({}, program);
    int status = -1;
    EXPECT_TRUE(win::PumpMessagesUntil([&] { return waitpid(plain, &status, WNOHANG) == plain; },
                                       std::chrono::seconds(60)));
    EXPECT_EQ(g_told, 1) << "--help or --version told the running instance";
    EXPECT_TRUE(FolderContents().empty());
  }
  win::DestroyWindow(window);
}

}  // namespace test_Installed
