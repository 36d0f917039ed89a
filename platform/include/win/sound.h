// Sounds: a wave file played asynchronously through a replaceable sink. The
// default sink starts an installed player with argv (paplay, else aplay) and
// does not wait for it; with neither installed nothing is heard and nothing
// is reported. Tests install a RecordingSoundSink.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win {

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // Called on the thread that asked for the sound; must not wait for it.
  virtual void Play(const std::wstring& path) = 0;
};

// Installs the sink (null: the installed players again).
void SetSoundSink(std::shared_ptr<SoundSink> sink);

// Plays the wave file at path and returns at once. An empty path plays
// nothing.
void PlaySoundFile(const std::wstring& path);

// Test double: keeps every path it was asked to play.
class RecordingSoundSink : public SoundSink {
 public:
  void Play(const std::wstring& path) override;
  std::vector<std::wstring> Played() const;

 private:
  mutable std::mutex m_lock;
  std::vector<std::wstring> m_played;
};

}  // namespace win
