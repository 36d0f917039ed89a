// The verdicts of plug-in trials (PluginFileCheck) kept between starts, in
// "plugin-checks" beside the settings store. A verdict is kept with the
// identity (device, inode, size, modification and change times) of its file
// and of every library the trial saw loaded with it, whether it loaded or
// crashed, and the whole cache with the identities of the helper and its own
// libraries: it holds while all of them are as they were, so a changed file,
// a mended dependency or another helper means a new trial. The program's own
// refusals (its code threw, crashed or hung in the program, or a load was
// left under way at two starts in a row: PluginLoadMark) are kept with the
// file's identity alone, whatever helper tries the others.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class PluginCheckCache {
 public:
  struct Entry {
    bool loads = false;
    bool program = false;  // the program's own refusal, not a trial's verdict
    std::string identity;
    std::string why;
    std::vector<std::pair<std::string, std::string>> libraries;  // path, identity
  };
  using Files = std::vector<std::pair<std::string, std::string>>;  // path, identity

  // What changes when the file is replaced, rewritten or touched; "-" when
  // it cannot be seen. `regular` tells whether it is a regular file.
  static std::string Identity(const std::string& path, bool* regular = nullptr);

  // The file's text (a regular file of bounded size, else nothing). A
  // damaged line ends the reading: the files after it are tried again.
  // Nothing is kept unless the helper's files are as they were.
  void Read(const std::string& cacheFile);
  void Parse(const std::string& text);
  std::string Text() const;
  // Whole under a temporary name, then renamed over the old file; one that
  // cannot be written only means the files are tried again. False, with the
  // system's words in `why` when given, where it was not written.
  bool Write(const std::string& cacheFile, std::string* why = nullptr) const;

  // The kept verdict when it still holds for the file as it is now.
  const Entry* Find(const std::string& path, const std::string& identity);
  void Keep(const std::string& path, Entry entry);
  // A refusal of the program's own (PluginLoadMark: `why` reads after "At an
  // earlier start, "): no trial made it, so it holds whatever helper tries
  // the others, until the file changes.
  void KeepLoadRefusal(const std::string& path, const std::string& identity, const std::string& why);
  void Forget(const std::string& path);
  // The files refused, by the program's own refusals and the trials' failed
  // verdicts, in path order.
  std::vector<std::string> Refused() const;
  // Forgets those refusals, so that the files are tried again (the user's
  // way back for a file that is not changed); gives their paths. The passes
  // are kept.
  std::vector<std::string> ForgetRefusals();
  // Entries of files that are gone.
  void ForgetMissing();
  // The helper and its own libraries, kept with the verdicts.
  void SetHelper(const std::vector<std::string>& files);
  // A library's identity, looked at once per check.
  const std::string& LibraryIdentity(const std::string& path);
  bool Changed() const { return m_changed; }

 private:
  bool HelperHolds();

  std::map<std::string, Entry> m_entries;
  std::map<std::string, Entry> m_loadRefusals;
  Files m_helper;
  std::map<std::string, std::string> m_seen;
  bool m_changed = false;
};
