// The help's commands that need Ravensight ended (the settings file's and the
// plug-in files' ways back), run as printed while the program itself runs:
// each stops, says so and changes nothing; once it has ended, each works.
#include "StartupFixture.h"

#include "support/HelpCommand.h"
#include "support/RunProgram.h"

#include <sys/stat.h>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_StartupHelpCommands {

namespace {

constexpr const char* kNeedsItEnded[] = {"store-aside", "store-recover", "store-journal", "plugins-retry"};
constexpr char kRunning[] =
    "Stopped: Ravensight is running (or a start of it does not answer): quit it, or end that process, first. "
    "Nothing was changed.\n";

// The lines that tell whether Ravensight runs, as plugins-retry gives them.
std::string RunningCheck() {
  const std::string command = HelpCommand(BinDir(), "plugins-retry");
  const std::size_t from = command.find("r=${XDG_RUNTIME_DIR");
  const std::size_t to = command.find("\nfi\n", from);
  return from == std::string::npos || to == std::string::npos ? std::string() : command.substr(from, to + 4 - from);
}

std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ino_t Inode(const std::filesystem::path& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One check for all: a mend of it reaches every command that needs it.
TEST(HelpCommandsWhileRunning, EveryCommandThatNeedsRavensightEndedChecksTheSameWay) {
  const std::string check = RunningCheck();
  ASSERT_NE(check.find("flock"), std::string::npos) << check;
  for (const char* id : kNeedsItEnded) {
    SCOPED_TRACE(id);
    EXPECT_NE(HelpCommand(BinDir(), id).find(check), std::string::npos);
  }
}

// The settings file moved from under the running program would take its
// later writes with it, and a copy into the live file would race its own:
// while it runs, each command stops before it touches anything. Once it
// has quit, each goes on: the damaged copy taken back, the file moved
// aside, the plug-in files' verdicts removed.
TEST_F(Startup, TheHelpsCommandsThatNeedRavensightEndedStopWhileItRuns) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::filesystem::path store = m_folder / "registry.db", damaged = m_folder / "registry.db.damaged";
  // A copy to take back, there once the file could have been moved aside.
  const std::string damagedBytes = Bytes(store);
  ASSERT_TRUE(std::filesystem::exists(m_folder / "plugin-checks"));
  TempDir home{"rvhome"};
  const std::string exports = "export RAVENSIGHT_REGISTRY='" + store.string() + "'\nexport XDG_RUNTIME_DIR='" +
                              m_folder.Path().string() + "'\n";
  const auto Run = [&](const char* id, std::string& output) {
    return RunAsUser(exports + HelpCommand(BinDir(), id), home.Path(), output);
  };

  const pid_t pid = StartProgram();
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  ASSERT_TRUE(std::filesystem::exists(m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.sock"))
      << "the program did not claim its instance in time";
  const ino_t inUse = Inode(store);
  for (const char* id : kNeedsItEnded) {
    SCOPED_TRACE(id);
    if (std::string(id) == "store-recover") std::ofstream(damaged, std::ios::binary) << damagedBytes;
    std::string output;
    EXPECT_EQ(Run(id, output), 1) << output;
    EXPECT_EQ(output, kRunning);
  }
  EXPECT_EQ(Inode(store), inUse) << "the settings file was moved from under the program";
  EXPECT_TRUE(Bytes(damaged) == damagedBytes);
  for (const char* made : {"registry.db.damaged-wal", "registry.db.damaged-journal", "registry.db.kept"})
    EXPECT_FALSE(std::filesystem::exists(m_folder / made)) << made;
  EXPECT_TRUE(std::filesystem::exists(m_folder / "plugin-checks"));

  ASSERT_EQ(Terminate(pid), 0);
  win::RegCloseStore();
  std::string output;
  EXPECT_EQ(Run("store-recover", output), 0) << output;
  EXPECT_EQ(output.rfind("Copied from " + damaged.string() + " into " + store.string() + ": ", 0), 0u) << output;
  EXPECT_EQ(Run("store-journal", output), 1) << output;
  EXPECT_EQ(output, "Stopped: there is no file " + m_folder.Path().string() +
                        "/registry.db-journal. Nothing was changed.\n");
  std::filesystem::remove(damaged);
  EXPECT_EQ(Run("store-aside", output), 0) << output;
  EXPECT_EQ(output.rfind("Moved " + store.string() + " to " + damaged.string() + ".\n", 0), 0u) << output;
  EXPECT_EQ(Run("plugins-retry", output), 0) << output;
  EXPECT_EQ(output.rfind("Removed ", 0), 0u) << output;
  EXPECT_FALSE(std::filesystem::exists(m_folder / "plugin-checks"));
}

}  // namespace

}  // namespace test_StartupHelpCommands
