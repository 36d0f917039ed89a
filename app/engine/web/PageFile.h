// A page in the local folder written whole or not at all: the page is made in
// a temporary file beside it (same folder, so the rename is atomic) that
// replaces the page only on Publish. A page left unpublished (a quit, a page
// past its bound, a write that failed) is dropped, and whoever serves the
// folder keeps the last whole page. A link in the page's place is followed:
// the file it names is replaced. Something other than a regular file there
// (a folder, a named pipe, a device) is refused. The temporary's name starts
// with a dot and ends in no template extension; one left by a killed program
// is never served as a page or read as a template.
#pragma once

#include <cstdio>
#include <filesystem>

class PageFile {
 public:
  explicit PageFile(const std::filesystem::path& page);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // The temporary, open for reading and writing; null when it could not be
  // made or the page's place is no regular file.
  std::FILE* Stream() const { return m_stream; }
  // Flushes and renames the temporary over the page; the stream stays open
  // (an upload reads it back). False with Error() set when it failed.
  bool Publish();
  // errno of what failed.
  int Error() const { return m_error; }

 private:
  std::filesystem::path m_target;
  std::filesystem::path m_temp;
  std::FILE* m_stream = nullptr;
  int m_error = 0;
  bool m_published = false;
};
