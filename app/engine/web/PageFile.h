// A page in the local folder, written whole where its folder allows: the
// page is made in a temporary file beside it (same folder, so the rename is
// atomic) that replaces the page only on Publish. A page left unpublished (a
// quit, a page past its bound, a write that failed) is dropped, and whoever
// serves the folder keeps the last whole page. A link in the page's place is
// followed: the file it names is replaced. Something other than a regular
// file there (a folder, a named pipe, a device) is refused. The temporary's
// name starts with a dot and ends in no template extension; one left by a
// killed program is never served as a page or read as a template, and
// RemoveLeftovers takes it away.
//
// A folder the user may not write (a web server's, holding a page file the
// user may write) takes no temporary, and a sticky folder may refuse the
// rename over a page of another owner: then the page is written in place.
// It is still made whole first (in an anonymous file), and the page is only
// opened, never emptied, until Publish, which takes the room first (a full
// disk leaves the page as it was); but a reader may meet it half written,
// and a write that fails part way for another reason leaves it incomplete.
//
// The temporary is ".<page>.part-<pid>-<n>" beside the page; the page keeps its
// permissions, and the upload reads the same file. Only a killed program leaves
// a temporary behind. Written in place (EACCES/EPERM on the temporary, or the
// sticky folder's refusal) the text is made whole in a tmpfile(), room taken
// with fallocate, then written over from the start and cut to size, silently.
// Other failures (a full disk, EXDEV, EBUSY) keep the old page and are told.
//
// RemoveLeftovers runs at the start of each pass, and for each folder a linked
// page points into. It removes temporaries of exactly the pattern (for a page
// of a template extension), regular files of this user, untouched for a minute,
// not one this process is writing (a process-wide set of names), and whose
// writer pid is no live process of ours or that are untouched for an hour; one
// it cannot remove is told.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

class PageFile {
 public:
  explicit PageFile(const std::filesystem::path& page);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Where the page is made, open for reading and writing; null when it could
  // not be made or the page's place is no regular file.
  std::FILE* Stream() const { return m_stream; }
  // Puts the complete page in place; the stream stays open (an upload reads
  // it back). False with Error() set when it failed.
  bool Publish();
  // errno of what failed.
  int Error() const { return m_error; }
  // After a failed Publish: the page itself was changed, not only a
  // temporary (a write in place that failed part way).
  bool PageChanged() const { return m_pageChanged; }
  // The page was named through a link; its folder is the one it points into.
  bool Linked() const { return m_linked; }
  std::filesystem::path Folder() const { return m_target.parent_path(); }

  // A temporary of ours that could not be removed, and why (errno).
  struct Leftover {
    std::filesystem::path path;
    int error = 0;
  };
  // Removes the temporaries in `folder` that writers which are gone left
  // behind: names of exactly our pattern for a page of a template
  // extension, regular files owned by this user, not one this process is
  // writing and untouched for kLeftAlone; and whose writer (the pid in the
  // name) is no live process of ours, or untouched for kAbandoned whatever
  // the pid says (the pid may be another program's by now). `stopped` is
  // asked before each name. Returns those that could not be removed.
  static std::vector<Leftover> RemoveLeftovers(const std::filesystem::path& folder,
                                               const std::function<bool()>& stopped = {});
  // A writer on another machine or in another pid namespace (a shared
  // folder) is not seen by its pid; its temporary is written all the time.
  static constexpr int kLeftAloneSeconds = 60;
  static constexpr int kAbandonedSeconds = 60 * 60;

 private:
  bool WriteInPlace(int page);

  std::filesystem::path m_target;
  std::filesystem::path m_temp;
  std::FILE* m_stream = nullptr;
  int m_page = -1;  // the page, open without a temporary
  int m_error = 0;
  bool m_published = false;
  bool m_pageChanged = false;
  bool m_linked = false;
};
