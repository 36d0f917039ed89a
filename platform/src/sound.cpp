#include "win/sound.h"

#include "win/shell.h"
#include "win/text.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace win {
namespace {

std::mutex g_sinkLock;
std::shared_ptr<SoundSink> g_sink;

// Never destroyed: a player's reaper thread may report while the process
// exits.
struct Failures {
  std::recursive_mutex lock;
  SoundFailureReporter reporter;
  std::set<std::pair<std::wstring, std::wstring>> told;
};
Failures& TheFailures() {
  static auto* failures = new Failures;
  return *failures;
}

void ReportOnce(const std::wstring& path, const std::wstring& reason) {
  Failures& f = TheFailures();
  // Under the lock, so that no report runs once the reporter is removed.
  std::lock_guard<std::recursive_mutex> guard(f.lock);
  if (!f.reporter || !f.told.emplace(path, reason).second) return;
  f.reporter(L"The sound \"" + path + L"\" could not be played: " + reason);
}

std::wstring ErrnoText(int e) { return Utf8ToWide(std::strerror(e)); }

// Empty when the file can be read, else why not.
std::wstring Unreadable(const std::wstring& path) {
  const int fd = open(WideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return L"the file was not found.";
    return L"the file could not be read (" + ErrnoText(e) + L").";
  }
  char byte;
  const bool readable = read(fd, &byte, 1) >= 0;
  const int e = errno;
  close(fd);
  return readable ? std::wstring() : L"the file could not be read (" + ErrnoText(e) + L").";
}

std::wstring Ended(const wchar_t* player, int status) {
  if (WIFSIGNALED(status)) return std::wstring(player) + L" was ended by signal " + std::to_wstring(WTERMSIG(status));
  return std::wstring(player) + L" ended with exit status " + std::to_wstring(WEXITSTATUS(status));
}

// The players in the order they are tried: paplay for a sound server, aplay
// where there is none (or paplay failed). "--" ends the options, so a file
// whose name starts with '-' stays a file.
struct Player {
  const wchar_t* name;
  const wchar_t* options[2];
};
constexpr Player kPlayers[] = {{L"paplay", {L"--", nullptr}}, {L"aplay", {L"-q", L"--"}}};
constexpr std::size_t kPlayerCount = sizeof kPlayers / sizeof kPlayers[0];

// Starts player `first` or a later one; each that fails hands the file to
// the next. `failed` says why the earlier ones did not play it.
void PlayFrom(std::size_t first, const std::wstring& path, const std::wstring& failed) {
  std::wstring why = failed;
  for (std::size_t i = first; i < kPlayerCount; ++i) {
    const Player& player = kPlayers[i];
    std::vector<std::wstring> argv{player.name};
    for (const wchar_t* option : player.options)
      if (option) argv.emplace_back(option);
    argv.push_back(path);
    const auto ended = [i, path, why](int status) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
      PlayFrom(i + 1, path, (why.empty() ? L"" : why + L"; ") + Ended(kPlayers[i].name, status));
    };
    if (StartProcess(argv, L"", ended) > 0) return;
    const int e = errno;
    if (e != ENOENT && e != EACCES)
      why += (why.empty() ? L"" : L"; ") + std::wstring(player.name) + L" could not be started (" + ErrnoText(e) + L")";
  }
  ReportOnce(path, why.empty() ? L"no sound player was found (paplay of pulseaudio-utils, or aplay of alsa-utils)."
                               : why + L".");
}

class PlayerSink : public SoundSink {
 public:
  void Play(const std::wstring& path) override {
    const std::wstring unreadable = Unreadable(path);
    if (!unreadable.empty()) {
      ReportOnce(path, unreadable);
      return;
    }
    PlayFrom(0, path, L"");
  }
};

std::shared_ptr<SoundSink> CurrentSink() {
  std::lock_guard<std::mutex> guard(g_sinkLock);
  if (!g_sink) g_sink = std::make_shared<PlayerSink>();
  return g_sink;
}

}  // namespace

void SetSoundSink(std::shared_ptr<SoundSink> sink) {
  std::lock_guard<std::mutex> guard(g_sinkLock);
  g_sink = std::move(sink);
}

void SetSoundFailureReporter(SoundFailureReporter reporter) {
  Failures& f = TheFailures();
  std::lock_guard<std::recursive_mutex> guard(f.lock);
  f.reporter = std::move(reporter);
  f.told.clear();
}

void PlaySoundFile(const std::wstring& path) {
  if (path.empty()) return;
  CurrentSink()->Play(path);
}

void RecordingSoundSink::Play(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_played.push_back(path);
}

std::vector<std::wstring> RecordingSoundSink::Played() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_played;
}

}  // namespace win
