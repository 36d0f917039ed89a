#include "win/sound.h"

#include "win/codemark.h"
#include "win/regularfile.h"
#include "win/shell.h"
#include "win/spawn.h"
#include "win/text.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <set>
#include <system_error>
#include <thread>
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

// Empty when the file can be read, else why not. Never waits on what the
// path names: a FIFO or a device is refused unopened.
std::wstring Unreadable(const std::wstring& path) {
  RegularFile file(WideToUtf8(path));
  switch (file.Probe()) {
    case RegularFile::Problem::None: return {};
    case RegularFile::Problem::NotFound: return L"the file was not found.";
    case RegularFile::Problem::NotRegular:
      return L"it is " + Utf8ToWide(file.Kind()) +
             L", not a sound file; choose a wave file in the server's Alerts settings.";
    default: return L"the file could not be read (" + ErrnoText(file.Error()) + L").";
  }
}

std::wstring Ended(const wchar_t* player, int status) {
  if (WIFSIGNALED(status)) return std::wstring(player) + L" was ended by " + Utf8ToWide(SignalText(WTERMSIG(status)));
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

// The check and the players' starts run on a thread of their own, in the
// order asked: the caller is the GUI thread (alerts), and a path may lie on a
// mount that does not answer. A sound already waiting is not queued twice,
// so a thread held that way collects no more than one entry per file. Never
// destroyed, like the reports: the thread waits on it to the process's end.
class SoundQueue {
 public:
  void Add(const std::wstring& path) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (std::find(m_waiting.begin(), m_waiting.end(), path) != m_waiting.end()) return;
      if (m_started || Start()) {
        m_waiting.push_back(path);
        m_changed.notify_all();
        return;
      }
    }
    ReportOnce(path, L"no thread could be started to play it (" + ErrnoText(EAGAIN) + L").");
  }

  void WaitUntilEmpty() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_waiting.empty() && !m_busy; });
  }

 private:
  // The caller holds m_lock.
  bool Start() {
    try {
      // Ours, whatever plug-in asked for the sound.
      const ProgramCode own;
      std::thread([this] { Run(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    m_started = true;
    return true;
  }

  [[noreturn]] void Run() {
    for (;;) {
      std::wstring path;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_busy = false;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_waiting.empty(); });
        path = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_busy = true;
      }
      const std::wstring unreadable = Unreadable(path);
      if (unreadable.empty())
        PlayFrom(0, path, L"");
      else
        ReportOnce(path, unreadable);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::wstring> m_waiting;
  bool m_started = false;
  bool m_busy = false;
};

SoundQueue& TheQueue() {
  static auto* queue = new SoundQueue;
  return *queue;
}

class PlayerSink : public SoundSink {
 public:
  void Play(const std::wstring& path) override { TheQueue().Add(path); }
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

void WaitForSoundChecks() { TheQueue().WaitUntilEmpty(); }

void RecordingSoundSink::Play(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_played.push_back(path);
}

std::vector<std::wstring> RecordingSoundSink::Played() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_played;
}

}  // namespace win
