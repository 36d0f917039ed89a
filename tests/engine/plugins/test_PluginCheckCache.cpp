// The kept verdicts' way back: forgetting the refusals (the program's own and
// the trials' failed verdicts) keeps every pass, with its libraries and the
// helper's files, and writes the file whole in one rename; a file that
// cannot be written is said, and the kept one stays as it was.
#include "plugins/PluginCheckCache.h"
#include "plugins/PluginFileCheck.h"
#include "support/HelpCommand.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_PluginCheckCache {

namespace {

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class CheckCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.Ok());
    for (const char* name : {"helper", "lib.so", "Good.rvplugin", "Crashed.rvplugin", "Threw.rvplugin", "Failed.rvplugin"})
      std::ofstream(folder / name) << name;
  }
  std::string Path(const char* name) const { return (folder / name).string(); }
  std::string Id(const char* name) const { return PluginCheckCache::Identity(Path(name)); }
  // A cache as a start leaves it: a pass with a library, two trials' failed
  // verdicts (one of a file that is gone since), two refusals of the
  // program's own.
  std::string Kept() const {
    return "rvplugincheck 2\n"
           "H\t" + Id("helper") + "\t" + Path("helper") + "\n"
           "F\t1\t" + Id("Good.rvplugin") + "\t" + Path("Good.rvplugin") + "\t\n"
           "L\t" + Id("lib.so") + "\t" + Path("lib.so") + "\n"
           "F\t0\t" + Id("Failed.rvplugin") + "\t" + Path("Failed.rvplugin") + "\ta trial load ended with SIGSEGV\n"
           "L\t" + Id("lib.so") + "\t" + Path("lib.so") + "\n"
           "F\t0\t1:2:3:4.5:6.7\t" + Path("Gone.rvplugin") + "\ta trial load ended with SIGBUS\n"
           "P\t" + Id("Crashed.rvplugin") + "\t" + Path("Crashed.rvplugin") + "\tit crashed in its ping (SIGSEGV)\n"
           "P\t" + Id("Threw.rvplugin") + "\t" + Path("Threw.rvplugin") + "\tit threw X while loading\n";
  }
  // The pass alone, as the forgetting leaves it.
  std::string PassOnly() const {
    return "rvplugincheck 2\n"
           "H\t" + Id("helper") + "\t" + Path("helper") + "\n"
           "F\t1\t" + Id("Good.rvplugin") + "\t" + Path("Good.rvplugin") + "\t\n"
           "L\t" + Id("lib.so") + "\t" + Path("lib.so") + "\n";
  }

  TempDir folder{"rvcheckcache"};
};

TEST_F(CheckCacheTest, ForgettingTheRefusalsKeepsThePasses) {
  PluginCheckCache cache;
  cache.Parse(Kept());
  EXPECT_EQ(cache.Refused(), (std::vector<std::string>{Path("Crashed.rvplugin"), Path("Failed.rvplugin"),
                                                        Path("Gone.rvplugin"), Path("Threw.rvplugin")}));
  EXPECT_EQ(cache.ForgetRefusals().size(), 4u);
  EXPECT_TRUE(cache.Changed());
  EXPECT_TRUE(cache.Refused().empty());
  EXPECT_EQ(cache.Text(), PassOnly());
  // Each file as it is now: no kept verdict refuses it any more.
  for (const char* name : {"Crashed.rvplugin", "Threw.rvplugin", "Failed.rvplugin"})
    EXPECT_EQ(cache.Find(Path(name), Id(name)), nullptr) << name;
  ASSERT_NE(cache.Find(Path("Good.rvplugin"), Id("Good.rvplugin")), nullptr);
  // Nothing refused: nothing changes.
  PluginCheckCache passes;
  passes.Parse(PassOnly());
  EXPECT_TRUE(passes.ForgetRefusals().empty());
  EXPECT_FALSE(passes.Changed());
}

// The program's way: the kept file read, the refusals of files still there
// named, the file written anew in one rename (no temporary left), and read
// back with the passes whole.
TEST_F(CheckCacheTest, TheFileKeepsThePassesAndNamesTheFilesTriedAgain) {
  const std::wstring file = (folder / "plugin-checks").wstring();
  std::ofstream(folder / "plugin-checks") << Kept();
  const std::vector<std::wstring> refused{(folder / "Crashed.rvplugin").wstring(),
                                          (folder / "Failed.rvplugin").wstring(), (folder / "Threw.rvplugin").wstring()};
  EXPECT_EQ(PluginFileCheck::KeptRefusals(file), refused);
  std::vector<std::wstring> forgotten;
  std::wstring why;
  ASSERT_TRUE(PluginFileCheck::ForgetRefusals(forgotten, why, file)) << why.size();
  EXPECT_EQ(forgotten, refused);
  EXPECT_EQ(Read(folder / "plugin-checks"), PassOnly());
  EXPECT_TRUE(PluginFileCheck::KeptRefusals(file).empty());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names.size(), 7u) << "a temporary was left";
  // Asked again: nothing left to forget, the file as it was.
  ASSERT_TRUE(PluginFileCheck::ForgetRefusals(forgotten, why, file));
  EXPECT_TRUE(forgotten.empty());
  EXPECT_EQ(Read(folder / "plugin-checks"), PassOnly());
}

// A file that cannot be written (its temporary's place taken by a folder,
// which fails root too): the failure is said with the system's words, no
// file is claimed forgotten, and the kept file stays whole.
TEST_F(CheckCacheTest, AFileThatCannotBeWrittenIsSaidAndLeftAsItWas) {
  std::ofstream(folder / "plugin-checks") << Kept();
  std::filesystem::create_directory(folder / ("plugin-checks.new" + std::to_string(getpid())));
  std::vector<std::wstring> forgotten;
  std::wstring why;
  EXPECT_FALSE(PluginFileCheck::ForgetRefusals(forgotten, why, (folder / "plugin-checks").wstring()));
  EXPECT_EQ(why, L"Is a directory");
  EXPECT_TRUE(forgotten.empty());
  EXPECT_EQ(Read(folder / "plugin-checks"), Kept());
}

// The help's way back, for when the window menu cannot be reached: with
// Ravensight not running it removes what is kept of the plug-in files beside
// the settings file, wherever the variables put that, and nothing else; while
// a start holds the instance's lock it stops and changes nothing.
TEST(PluginCheckCacheHelp, TheHelpsCommandHasEveryFileTriedAgain) {
  const std::string command = HelpCommand(BinDir(), "plugins-retry");
  ASSERT_FALSE(command.empty());
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "XDG_CONFIG_HOME" : "the usual place");
    TempDir home{"rvhome"};
    const std::filesystem::path folder =
        home.Path() / (elsewhere ? "elsewhere" : ".config") / "ravensight", runtime = home.Path() / "run";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(runtime / "ravensight");
    for (const char* name : {"registry.db", "plugin-checks", "plugin-loads"}) std::ofstream(folder / name) << name;
    const std::string variables = "export XDG_RUNTIME_DIR='" + runtime.string() + "'\n" +
                                  (elsewhere ? "export XDG_CONFIG_HOME='" + (home.Path() / "elsewhere").string() +
                                                   "'\n"
                                             : std::string());
    // A start that holds the lock.
    const std::filesystem::path lock = runtime / "ravensight" / "Ravensight-3-Startup-Mutex.lock";
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    std::string output;
    EXPECT_NE(RunAsUser(variables + command, home.Path(), output), 0);
    EXPECT_EQ(output, "Stopped: Ravensight is running (or a start of it does not answer): quit it, or end that "
                      "process, first. Nothing was changed.\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "plugin-checks"));
    close(held);
    // Ended: the kept verdicts and marks go, the settings stay.
    EXPECT_EQ(RunAsUser(variables + command, home.Path(), output), 0) << output;
    EXPECT_EQ(output, "Removed " + folder.string() + "/plugin-checks and " + folder.string() +
                          "/plugin-loads: every plugin file is tried again at the next start of Ravensight.\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "plugin-checks"));
    EXPECT_FALSE(std::filesystem::exists(folder / "plugin-loads"));
    EXPECT_EQ(Read(folder / "registry.db"), "registry.db");
  }
}

}  // namespace

}  // namespace test_PluginCheckCache
