#include "win/sound.h"

#include "win/shell.h"

#include <cerrno>

namespace win {
namespace {

std::mutex g_sinkLock;
std::shared_ptr<SoundSink> g_sink;

// "--" ends the options, so a file whose name starts with '-' stays a file.
class PlayerSink : public SoundSink {
 public:
  void Play(const std::wstring& path) override {
    if (StartProcess({L"paplay", L"--", path}, L"") > 0) return;
    if (errno != ENOENT && errno != EACCES) return;
    StartProcess({L"aplay", L"-q", L"--", path}, L"");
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
