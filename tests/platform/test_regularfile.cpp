// Files a user names: only a regular file is opened, never waited on, and
// read up to its bound; a file to be written over is made or emptied.
#include "support/TempDir.h"

#include "win/regularfile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using Problem = win::RegularFile::Problem;

namespace {

// The loop checks four things for each case: the returned Problem, that Why() reports the same
// Problem, the text Kind() gives, and the content. Kind() is empty except for entries that are not
// regular. The content starts as "old", so every case shows whether ReadAll replaced it; every
// failing case expects it left empty.
TEST(RegularFileTest, OnlyARegularFileIsReadAndUpToItsBound) {
  TempDir dir{"rvregular"};
  ASSERT_TRUE(dir.Ok());
  // The socket is made before the table so the socket case's maker can bind it to that case's
  // path; it is closed only after the loop.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    Problem problem;
    const char* kind;
    std::string content;
  } cases[] = {
      {"a regular file", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "a\r\nb"; }, Problem::None, "",
       "a\r\nb"},
      {"a link to a regular file",
       [&](const fs::path& p) {
         // The link's target has a fixed name outside the f0, f1, ... numbering, so it never
         // collides with a case's own path.
         std::ofstream(dir / "target") << "t";
         fs::create_symlink(dir / "target", p);
       },
       Problem::None, "", "t"},
      {"at the bound", [](const fs::path& p) { std::ofstream(p) << std::string(1024, 'x'); }, Problem::None, "",
       std::string(1024, 'x')},
      {"past the bound", [](const fs::path& p) { std::ofstream(p) << std::string(1025, 'x'); }, Problem::TooLarge, "",
       ""},
      {"sparse and huge",
       [](const fs::path& p) {
         std::ofstream(p).close();
         // 20 << 30 is 20 × 2^30 bytes, made by resizing with no data written, so TooLarge is
         // expected for a file far past the bound that holds no written bytes.
         fs::resize_file(p, std::uintmax_t{20} << 30);
       },
       Problem::TooLarge, "", ""},
      {"missing", [](const fs::path&) {}, Problem::NotFound, "", ""},
      {"a broken link", [&](const fs::path& p) { fs::create_symlink(dir / "gone", p); }, Problem::NotFound, "", ""},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, Problem::NotRegular,
       "a named pipe", ""},
      {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       Problem::NotRegular, "a device", ""},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, Problem::NotRegular, "a folder", ""},
      {"a socket",
       [&](const fs::path& p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
         ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       },
       Problem::NotRegular, "a socket", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own fresh name, so an entry left by one case cannot change the next.
    const fs::path path = dir / ("f" + std::to_string(n++));
    c.make(path);
    win::RegularFile file(path.string());
    std::string content = "old";
    // With a bound of 1024, the 1024-byte case reads whole and the 1025-byte case gives TooLarge
    // with nothing kept.
    EXPECT_EQ(file.ReadAll(1024, content), c.problem);
    EXPECT_EQ(file.Why(), c.problem);
    EXPECT_STREQ(file.Kind(), c.kind);
    EXPECT_EQ(content, c.content);
  }
  close(sock);
}

// The 1 MiB file is under the 2 MiB bound, so size is never the reason to stop; the callback
// returns true on its fourth call, and ReadAll then reports Stopped with no partial content handed
// back.
TEST(RegularFileTest, ReadingStopsWhenAsked) {
  TempDir dir{"rvregular"};
  std::ofstream(dir / "long") << std::string(1 << 20, 'x');
  int asked = 0;
  win::RegularFile file((dir / "long").string());
  std::string content;
  EXPECT_EQ(file.ReadAll(2 << 20, content, [&] { return ++asked > 3; }), Problem::Stopped);
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(content.empty());
}

// A page written over: made when missing, emptied when there, refused when
// the name is a named pipe (writing into it would wait for a reader).
TEST(RegularFileTest, AFileToWriteOverIsMadeOrEmptiedOnlyWhenRegular) {
  TempDir dir{"rvregular"};
  std::ofstream(dir / "old") << "a longer old page";
  for (const char* name : {"new", "old"}) {
    SCOPED_TRACE(name);
    // Both the missing name and the file holding a longer old text must end up as exactly "page",
    // so a shorter write cannot leave the old tail behind.
    std::FILE* page = win::OpenRegularFileEmptied((dir / name).string());
    ASSERT_NE(page, nullptr);
    std::fputs("page", page);
    std::fclose(page);
    std::ifstream in(dir / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "page");
  }
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(win::OpenRegularFileEmptied((dir / "pipe").string()), nullptr);
  fs::create_directory(dir / "folder");
  // A folder is refused like the named pipe: the call gives nullptr instead of a stream.
  EXPECT_EQ(win::OpenRegularFileEmptied((dir / "folder").string()), nullptr);
}

}  // namespace
