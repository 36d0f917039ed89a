// Sounds: the installed player started with argv (paplay first, aplay when
// paplay is missing or fails), a sound that cannot be played reported once
// for each file and reason, and the sink that tests use.
#include "support/TempDir.h"

#include "win/module.h"
#include "win/sound.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The recorder program stands in for the players: a link named like the
// player writes the argv it was started with. PATH holds nothing else.
class SoundTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_temp.Ok());
    const char* path = std::getenv("PATH");
    m_savedPath = path ? path : "";
    setenv("PATH", m_temp.Path().c_str(), 1);
    setenv("RVTEST_RECORD", (m_temp / "record").c_str(), 1);
    win::SetSoundFailureReporter([this](const std::wstring& text) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_reports.push_back(win::WideToUtf8(text));
    });
  }
  void TearDown() override {
    win::SetSoundFailureReporter(nullptr);
    setenv("PATH", m_savedPath.c_str(), 1);
    unsetenv("RVTEST_RECORD");
    win::SetSoundSink(nullptr);
  }

  void Install(const std::string& player) {
    fs::create_symlink(win::WideToUtf8(win::GetProgramFolder()) + "/fixtures/rvtest_record_args", m_temp / player);
  }
  // A player that fails as one without a sound server or a sound card does:
  // it counts its runs in "<player>.runs".
  void InstallFailing(const std::string& player, int status) {
    const fs::path script = m_temp / player;
    std::ofstream(script) << "#!/bin/sh\necho run >> '" << (m_temp / (player + ".runs")).string() << "'\nexit "
                          << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  void Uninstall(const std::string& player) { fs::remove(m_temp / player); }
  // A sound file in the test's folder.
  std::wstring Sound(const std::string& name) {
    std::ofstream(m_temp / name) << "RIFF";
    return win::Utf8ToWide((m_temp / name).string());
  }
  int Runs(const std::string& player) {
    std::ifstream in(m_temp / (player + ".runs"));
    int runs = 0;
    for (std::string line; std::getline(in, line);) ++runs;
    return runs;
  }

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
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reports;
  }
  // Waits (generously) until `until` holds.
  template <typename F>
  static bool WaitFor(F until) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!until()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  TempDir m_temp{"rvsound"};
  std::string m_savedPath;
  std::mutex m_lock;
  std::vector<std::string> m_reports;
};

TEST_F(SoundTest, ThePlayerThatIsInstalledPlaysTheFile) {
  const std::wstring joined = Sound("buddy joined.wav");
  const std::string joinedPath = win::WideToUtf8(joined);
  struct Case {
    std::vector<std::string> players;
    std::vector<std::string> argv;
  } cases[] = {
      {{"paplay", "aplay"}, {"paplay", "--", joinedPath}},
      {{"aplay"}, {"aplay", "-q", "--", joinedPath}},
  };
  for (const Case& c : cases) {
    for (const std::string& player : c.players) Install(player);
    win::PlaySoundFile(joined);
    EXPECT_EQ(NextArgv(), c.argv) << c.players.size();
    for (const std::string& player : c.players) Uninstall(player);
  }
  // A name that looks like an option stays a file name.
  const fs::path here = fs::current_path();
  fs::current_path(m_temp.Path());
  Sound("-rf.wav");
  Install("paplay");
  win::PlaySoundFile(L"-rf.wav");
  EXPECT_EQ(NextArgv(), (std::vector<std::string>{"paplay", "--", "-rf.wav"}));
  fs::current_path(here);
  Uninstall("paplay");

  // paplay without a sound server fails: aplay plays the file.
  InstallFailing("paplay", 1);
  Install("aplay");
  win::PlaySoundFile(joined);
  EXPECT_EQ(NextArgv(), (std::vector<std::string>{"aplay", "-q", "--", joinedPath}));
  EXPECT_EQ(Runs("paplay"), 1);
  EXPECT_TRUE(Reports().empty()) << Reports().front();
}

// Missing, unreadable, no player: told at once, once for each file and
// reason, however many alerts ask for it.
TEST_F(SoundTest, ASoundThatCannotBePlayedIsReportedOnceForEachFileAndReason) {
  const std::wstring silent = Sound("silent.wav");
  const std::wstring missing = win::Utf8ToWide((m_temp / "gone.wav").string());
  const std::wstring folder = win::Utf8ToWide((m_temp / "a folder.wav").string());
  fs::create_directory(m_temp / "a folder.wav");
  for (int round = 0; round < 3; ++round) {
    win::PlaySoundFile(silent);
    win::PlaySoundFile(missing);
    win::PlaySoundFile(folder);
    win::PlaySoundFile(L"");
  }
  win::WaitForSoundChecks();
  const auto quoted = [](const std::wstring& path) { return "The sound \"" + win::WideToUtf8(path) + "\""; };
  EXPECT_EQ(Reports(), (std::vector<std::string>{
                           quoted(silent) + " could not be played: no sound player was found (paplay of "
                                            "pulseaudio-utils, or aplay of alsa-utils).",
                           quoted(missing) + " could not be played: the file was not found.",
                           quoted(folder) + " could not be played: it is a folder, not a sound file; choose a wave "
                                            "file in the server's Alerts settings.",
                       }));

  // Once a player is there the file plays, and the file found again.
  Install("paplay");
  win::PlaySoundFile(silent);
  EXPECT_EQ(NextArgv(), (std::vector<std::string>{"paplay", "--", win::WideToUtf8(silent)}));
  std::ofstream(m_temp / "gone.wav") << "RIFF";
  win::PlaySoundFile(missing);
  EXPECT_EQ(NextArgv(), (std::vector<std::string>{"paplay", "--", win::WideToUtf8(missing)}));
  EXPECT_EQ(Reports().size(), 3u);

  // Without a reporter nothing is told, and a new one hears of it again.
  Uninstall("paplay");
  win::SetSoundFailureReporter(nullptr);
  win::PlaySoundFile(silent);
  win::WaitForSoundChecks();
  EXPECT_EQ(Reports().size(), 3u);
  win::SetSoundFailureReporter([this](const std::wstring& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_reports.push_back(win::WideToUtf8(text));
  });
  win::PlaySoundFile(silent);
  win::WaitForSoundChecks();
  EXPECT_EQ(Reports().size(), 4u);
}

// A sound path that names a named pipe or a device is refused without
// opening or reading it, on a thread of the sound's own: the caller (the GUI
// thread at an alert) returns at once, and no player is started for it.
TEST_F(SoundTest, APathThatWouldBlockIsRefusedWithoutHoldingTheCaller) {
  Install("paplay");
  const fs::path fifo = m_temp / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path device = m_temp / "zero.wav";
  fs::create_symlink("/dev/zero", device);
  std::thread::id reportedOn, caller;
  win::SetSoundFailureReporter([&](const std::wstring& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    reportedOn = std::this_thread::get_id();
    m_reports.push_back(win::WideToUtf8(text));
  });
  auto played = std::async(std::launch::async, [&] {
    caller = std::this_thread::get_id();
    win::PlaySoundFile(win::Utf8ToWide(fifo.string()));
    win::PlaySoundFile(win::Utf8ToWide(device.string()));
    win::WaitForSoundChecks();
  });
  // A guard against a hang only; a writer lets a check held in the open go.
  if (played.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "the check waited on the named pipe";
    std::ofstream(fifo) << "x";
  }
  played.wait();
  const auto refused = [](const fs::path& path, const char* kind) {
    return "The sound \"" + path.string() + "\" could not be played: it is " + kind +
           ", not a sound file; choose a wave file in the server's Alerts settings.";
  };
  EXPECT_EQ(Reports(), (std::vector<std::string>{refused(fifo, "a named pipe"), refused(device, "a device")}));
  EXPECT_NE(reportedOn, caller);
  EXPECT_FALSE(fs::exists(m_temp / "record"));
}

// Every player there is fails (no sound server, no sound card): told once,
// with what each player said of its end.
TEST_F(SoundTest, PlayersThatAllFailAreReportedOnce) {
  InstallFailing("paplay", 1);
  InstallFailing("aplay", 3);
  const std::wstring file = Sound("down.wav");
  win::PlaySoundFile(file);
  ASSERT_TRUE(WaitFor([&] { return !Reports().empty(); }));
  EXPECT_EQ(Reports(), (std::vector<std::string>{"The sound \"" + win::WideToUtf8(file) +
                                                 "\" could not be played: paplay ended with exit status 1; aplay "
                                                 "ended with exit status 3."}));
  // The next alert tries again, and says nothing new.
  win::PlaySoundFile(file);
  ASSERT_TRUE(WaitFor([&] { return Runs("aplay") == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Runs("paplay"), 2);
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
  const std::wstring c = Sound("c.wav");
  win::PlaySoundFile(c);
  EXPECT_EQ(NextArgv(), (std::vector<std::string>{"paplay", "--", win::WideToUtf8(c)}));
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
