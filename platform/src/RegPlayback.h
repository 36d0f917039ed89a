// A store file whose rollback journal is left beside it, played back in
// memory: the check reads the file as it will be read, without writing it
// and without a copy on disk that a kill could leave behind.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace win::detail {

class PlayedBackImage {
 public:
  // Reads path and its journal into memory (none when there is no such
  // journal, SQLite would not play it back, or the two are past
  // MaxBytes()) and plays the journal back there, as the first connection
  // that may write would play it into the file.
  explicit PlayedBackImage(const std::string& path);
  ~PlayedBackImage();
  PlayedBackImage(const PlayedBackImage&) = delete;
  PlayedBackImage& operator=(const PlayedBackImage&) = delete;

  // The image played back, opened with Vfs(); empty when there is none.
  const std::string& Path() const { return m_path; }
  static const char* Vfs();
  // SQLite's code and words when the playback itself failed on what the
  // file and journal hold (not memory or the quit); SQLITE_OK otherwise.
  int Failed() const { return m_failed; }
  const std::string& Words() const { return m_words; }
  // A journal to play back is beside the file, but it, the file and their log are past
  // MaxBytes() together, or memory for them could not be had: the file is
  // not played back, here or by anyone, before a verdict. Their size then.
  bool TooLarge() const { return m_tooLarge; }
  std::size_t Size() const { return m_bytes; }

  // The file and its journal together: held in memory for the check's
  // length (the store of 100,000 servers is 120 MB).
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 30;
  // kMaxBytes, unless a test set another (RegSetCheckMemoryCap).
  static std::size_t MaxBytes();
  static void SetMaxBytes(std::size_t bytes);

 private:
  std::string m_name;  // the image's name in the VFS
  std::string m_path;  // m_name once played back
  int m_failed = SQLITE_OK;
  std::string m_words;
  bool m_tooLarge = false;
  std::size_t m_bytes = 0;
};

}  // namespace win::detail
