// Sounds: a wave file played asynchronously through a replaceable sink. The
// default sink checks the file and starts an installed player with argv
// (paplay, else or when paplay fails aplay) on a thread of its own and waits
// for neither; a file it cannot play (not found, not a regular file,
// unreadable, no player, every player failed) goes to the failure reporter,
// once for each file and reason. Tests install a RecordingSoundSink.
//
// PlaySoundFile(path) hands the file to the installed SoundSink and returns at
// once. The default sink queues the file for a thread of its own (started at
// the first sound, never ended; a file already waiting is not queued twice), as
// alerts ask from the GUI thread and a path may lie on a mount that does not
// answer. There it checks that the file is a regular file that can be read
// (RegularFile: a named pipe or a device is refused unopened), then starts
// paplay -- <path> with StartProcess (reaped on a thread of its own, not waited
// for); when paplay is not installed or ends with a failure (no sound server),
// aplay -q -- <path>. -- keeps a file name that starts with '-' a file. A file
// not found, not a regular file or unreadable, no player, or every player
// failing is told to the reporter of SetSoundFailureReporter (the program's
// error window, "Sound Error"), once for each file and reason, in a sentence
// that names the file and the players' exit statuses. An empty path plays
// nothing. scripts/install-deps installs alsa-utils: aplay plays with or
// without a sound server. Tests install a RecordingSoundSink with SetSoundSink
// and read Played(); WaitForSoundChecks waits until the queue has been worked
// off.
#pragma once

#include <functional>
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

// Told, on any thread, why a sound could not be played, in a sentence that
// names the file. Each file and reason is told once (again after a new
// reporter is set); null: nothing is told. Returns only when no report is
// running, so a reporter removed is never called again.
using SoundFailureReporter = std::function<void(const std::wstring& text)>;
void SetSoundFailureReporter(SoundFailureReporter reporter);

// Plays the wave file at path and returns at once. An empty path plays
// nothing.
void PlaySoundFile(const std::wstring& path);

// Returns once every sound the installed players were asked for has been
// checked and its first player started (or its failure told): for tests,
// which see the order of reports through it.
void WaitForSoundChecks();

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
