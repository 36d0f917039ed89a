// Sounds: the installed player started with argv (paplay first, aplay when
// paplay is missing, silence when both are), and the sink that tests use.
#include "support/TempDir.h"

#include "win/module.h"
#include "win/sound.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The recorder program stands in for the players: a link named like the
// player writes the argv it was started with.
class SoundTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_temp.Ok());
    const char* path = std::getenv("PATH");
    m_savedPath = path ? path : "";
    setenv("PATH", m_temp.Path().c_str(), 1);
    setenv("RVTEST_RECORD", (m_temp / "record").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_savedPath.c_str(), 1);
    unsetenv("RVTEST_RECORD");
    win::SetSoundSink(nullptr);
  }

  void Install(const std::string& player) {
    fs::create_symlink(win::WideToUtf8(win::GetProgramFolder()) + "/fixtures/rvtest_record_args", m_temp / player);
  }
  void Uninstall(const std::string& player) { fs::remove(m_temp / player); }

  // The argv of the next player started.
  std::vector<std::string> NextArgv() {
    fs::path record = m_temp / "record";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(record)) {
      if (std::chrono::steady_clock::now() > until) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    fs::remove(record);
    std::vector<std::string> fields;
    for (std::size_t start = 0, end; (end = data.find('\0', start)) != std::string::npos; start = end + 1)
      fields.push_back(data.substr(start, end - start));
    // Working folder, standard input, inherited descriptors, then argv.
    return fields.size() > 3 ? std::vector<std::string>(fields.begin() + 3, fields.end()) : fields;
  }

  TempDir m_temp{"rvsound"};
  std::string m_savedPath;
};

TEST_F(SoundTest, ThePlayerThatIsInstalledPlaysTheFile) {
  struct Case {
    std::vector<std::string> players;
    std::wstring file;
    std::vector<std::string> argv;
  } cases[] = {
      {{"paplay", "aplay"}, L"/snd/buddy joined.wav", {"paplay", "--", "/snd/buddy joined.wav"}},
      {{"aplay"}, L"/snd/left.wav", {"aplay", "-q", "--", "/snd/left.wav"}},
      // A name that looks like an option stays a file name.
      {{"paplay"}, L"-rf.wav", {"paplay", "--", "-rf.wav"}},
  };
  for (const Case& c : cases) {
    for (const std::string& player : c.players) Install(player);
    win::PlaySoundFile(c.file);
    EXPECT_EQ(NextArgv(), c.argv) << win::WideToUtf8(c.file);
    for (const std::string& player : c.players) Uninstall(player);
  }
}

TEST_F(SoundTest, WithoutAPlayerNothingIsStartedOrReported) {
  win::PlaySoundFile(L"/snd/silent.wav");
  win::PlaySoundFile(L"");
  // The first player started afterwards is the first record there is.
  Install("paplay");
  win::PlaySoundFile(L"/snd/heard.wav");
  EXPECT_EQ(NextArgv(), (std::vector<std::string>{"paplay", "--", "/snd/heard.wav"}));
}

TEST_F(SoundTest, AnInstalledSinkTakesEverySoundInOrder) {
  Install("paplay");
  auto sink = std::make_shared<win::RecordingSoundSink>();
  win::SetSoundSink(sink);
  win::PlaySoundFile(L"a.wav");
  win::PlaySoundFile(L"b.wav");
  EXPECT_EQ(sink->Played(), (std::vector<std::wstring>{L"a.wav", L"b.wav"}));
  // Removing it brings the player back.
  win::SetSoundSink(nullptr);
  win::PlaySoundFile(L"c.wav");
  EXPECT_EQ(NextArgv(), (std::vector<std::string>{"paplay", "--", "c.wav"}));
}

}  // namespace
