// Pages and the folders they go to: a folder the user may not write (a web
// server's, holding page files the user may write) still gets its pages,
// written in place from a complete text; a sticky folder that refuses the
// rename over another owner's page likewise; temporaries a killed program
// left are removed at the next pass, and no one a writer may still use.
// Root writes past permission bits, so the writing runs as "nobody" in a
// child process when the tests run as root, in this process otherwise.
#include "engine/web/WebJobFixture.h"
#include "engine/web/WebServerFixture.h"
#include "support/ChildProcess.h"
#include "support/RequirePeer.h"

#include "web/PageFile.h"
#include "web/WebOutputPass.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace page_file_test {

namespace fs = std::filesystem;
using webtest::ReadFile;
using webtest::WriteFile;

constexpr uid_t kNobody = 65534;

bool Root() { return geteuid() == 0; }

// The child's text: a line per report of a pass.
std::string ToldText() {
  std::string told;
  for (const auto& error : ErrorEntries()) told += win::WideToUtf8(error.title + L": " + error.text) + "\n";
  return told;
}


// A pass held by something fails the test instead of holding it.
std::string InChild(const std::function<std::string()>& body) { return RunInChild(body, 120); }

std::string AsUnprivilegedUser(const std::function<std::string()>& body) { return ::AsUnprivilegedUser(body, 120); }

// The file belongs to the user the writing runs as.
void GiveToWriter(const fs::path& path) {
  if (!Root()) return;
  ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
}

// A pid no process has: a child that has ended and was waited for.
pid_t EndedPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

void SetAge(const fs::path& path, std::time_t seconds) {
  const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ino_t Inode(const fs::path& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Gives a folder its mode back at the end, so that it can be removed.
struct ModeBack {
  fs::path folder;
  ~ModeBack() { chmod(folder.c_str(), 0755); }
};

class PageFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    webtest::FillJob(job);
    job.templateFolder = templates.Path().wstring();
    job.localFolder = served.Path().wstring();
    job.localOn = true;
    WriteFile(templates / "CSSTemplate.css", "p{}");
    chmod((templates / "CSSTemplate.css").c_str(), 0644);
    // Readable by the user the writing runs as.
    chmod(templates.Path().c_str(), 0755);
    chmod(served.Path().c_str(), 0755);
  }

  void AddTemplate(const std::string& name, const std::string& text) {
    WriteFile(templates / name, text);
    chmod((templates / name).c_str(), 0644);
  }

  // One pass; what it told, a line for each report.
  std::string Pass() {
    ClearErrorLog();
    WebOutputPass::Run(job, {});
    return ToldText();
  }

  TempRegistry registry;
  TempDir templates{"rvtemplates"};
  TempDir served{"rvserved"};
  WebJob job;
};

// The common set-up of a web server's folder: the folder is not the user's,
// the page files in it are. Pages are written in place, from their complete
// text (a page past its bound leaves the old page), a shorter page is cut to
// its size, the page keeps its file and mode; what cannot be written is told
// with its reason, a named pipe is refused unopened, and a temporary left
// there that cannot be removed is told.
TEST_F(PageFolderTest, PagesInAFolderTheUserMayNotWriteAreWrittenInPlaceFromTheirWholeText) {
  AddTemplate("a.html", "<insert servername>");
  std::string heads;
  for (int i = 0; i < 100; ++i) heads += "<head>\n";
  AddTemplate("b.html", heads);
  WriteFile(templates / "CSSTemplate.css", std::string(1 << 20, 's'));  // b's page would pass 64 MB
  chmod((templates / "CSSTemplate.css").c_str(), 0644);
  AddTemplate("c.html", "no page file for it");
  AddTemplate("d.htm", "d");
  AddTemplate("f.html", "f");

  const std::string oldA = "the old page a, longer than the new one";
  WriteFile(served / "a.html", oldA);
  chmod((served / "a.html").c_str(), 0640);
  WriteFile(served / "b.html", "old b");
  ASSERT_EQ(mkfifo((served / "d.htm").c_str(), 0666), 0);
  WriteFile(served / "f.html", "old f");  // the user may not write it either
  chmod((served / "f.html").c_str(), 0444);
  const std::string left = ".a.html.part-" + std::to_string(EndedPid()) + "-0";
  WriteFile(served / left, "cut off");
  for (const char* name : {"a.html", "b.html", "d.htm", left.c_str()}) GiveToWriter(served / name);
  SetAge(served / left, 3600);
  const ino_t inode = Inode(served / "a.html");
  ModeBack back{served.Path()};
  ASSERT_EQ(chmod(served.Path().c_str(), 0555), 0);

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const std::string told = AsUnprivilegedUser([this] { return Pass(); });
    const std::string folder = served.Path().string();
    EXPECT_EQ(told,
              "Web Parser Error: " + folder + "/" + left +
                  " was left by a page being written when the program was killed, and could not be removed "
                  "(Permission denied).\n"
                  "Web Parser Error: " + folder + "/b.html would hold more than 64 MB, the most a page may hold, so "
                  "it was neither written nor uploaded and the previous page stays (its template copies too much, "
                  "such as a large CSSTemplate.css at many \"<head>\" tags).\n"
                  "Web Parser Error: " + folder + "/c.html could not be opened for output (Permission denied).\n"
                  "Web Parser Error: " + folder + "/f.html could not be opened for output (Permission denied).\n"
                  "Web Parser Error: " + folder + "/d.htm could not be opened for output.\n");
    EXPECT_EQ(ReadFile(served / "a.html"), "A&amp;B\r\n");
    EXPECT_EQ(Inode(served / "a.html"), inode);
    EXPECT_EQ(fs::status(served / "a.html").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(ReadFile(served / "b.html"), "old b");
    EXPECT_EQ(ReadFile(served / "f.html"), "old f");
    EXPECT_EQ(Names(served.Path()), (std::vector<std::string>{left, "a.html", "b.html", "d.htm", "f.html"}));
  }
}

// A sticky folder (as /tmp is) takes the user's temporary but refuses its
// rename over a page of another owner that the user may write: the page is
// written in place and the temporary goes. Only root can make such a page.
TEST_F(PageFolderTest, APageAStickyFolderWillNotLetBeReplacedIsWrittenInPlace) {
  RV_REQUIRE_ROOT(Root() ? "" : "a page of another owner needs root");
  AddTemplate("a.html", "<insert servername>");
  WriteFile(served / "a.html", "old");
  chmod((served / "a.html").c_str(), 0666);
  const ino_t inode = Inode(served / "a.html");
  ModeBack back{served.Path()};
  ASSERT_EQ(chmod(served.Path().c_str(), 01777), 0);
  EXPECT_EQ(AsUnprivilegedUser([this] { return Pass(); }), "");
  EXPECT_EQ(ReadFile(served / "a.html"), "A&amp;B\r\n");
  EXPECT_EQ(Inode(served / "a.html"), inode);
  EXPECT_EQ(Names(served.Path()), std::vector<std::string>{"a.html"});
}

// A write that fails for another reason than a refused folder keeps the old
// page and says why: a full disk, for the temporary and for a page written in
// place (its room is taken before it is touched), and a rename refused
// because the page is a mount point. Mounts of a child's own need root.
TEST_F(PageFolderTest, AFailedWriteOfAnotherKindKeepsTheOldPageAndIsTold) {
  RV_REQUIRE_ROOT(Root() ? "" : "a file system of the test's own needs root");
  TempDir bigTemplates{"rvbig"};
  WriteFile(bigTemplates / "a.html", std::string(100 * 1024, 'x'));
  AddTemplate("b.html", "b");
  WriteFile(served / "b.html", "old b");
  WriteFile(served / "over-b", "mounted over b");
  const fs::path small = served / "small";
  fs::create_directory(small);
  chmod(bigTemplates.Path().c_str(), 0755);
  chmod((bigTemplates / "a.html").c_str(), 0644);
  const std::string told = InChild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0 ||
        mount((served / "over-b").c_str(), (served / "b.html").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return "no mount";
    std::string out = "busy: " + Pass();
    WriteFile(small / "a.html", "old a");
    if (chown((small / "a.html").c_str(), kNobody, kNobody) != 0) return "no chown";
    {
      std::ofstream fill(small / "fill", std::ios::binary);
      const std::string block(4096, 'f');
      while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
      }
    }
    job.templateFolder = bigTemplates.Path().wstring();
    job.localFolder = small.wstring();
    out += "full: " + Pass();
    chmod(small.c_str(), 0555);
    if (!GiveRootUp()) return "could not give root up";
    out += "full, in place: " + Pass();
    out += "a.html: " + ReadFile(small / "a.html") + "\n";
    out += "names:";
    for (const auto& name : Names(small)) out += " " + name;
    return out;
  });
  const std::string a = small.string() + "/a.html";
  EXPECT_EQ(told, "busy: Web Parser Error: " + served.Path().string() +
                      "/b.html could not be written completely (Device or resource busy); the previous page stays.\n"
                      "full: Web Parser Error: " + a +
                      " could not be written completely (No space left on device); the previous page stays.\n"
                      "full, in place: Web Parser Error: " + a +
                      " could not be written completely (No space left on device); the previous page stays.\n"
                      "a.html: old a\n"
                      "names: a.html fill");
  EXPECT_EQ(ReadFile(served / "b.html"), "old b");
  EXPECT_EQ(Names(served.Path()), (std::vector<std::string>{"b.html", "over-b", "small"}));
}

// Which names the pass removes from the folders pages go to (the local
// folder, and the folder a linked page points into): only temporaries of
// our pattern for a page, regular files of this user, untouched for a
// while, whose writer is gone or that were abandoned long ago.
TEST_F(PageFolderTest, TemporariesLeftByAKilledWriterAreRemovedAtTheNextPassAndNoOthers) {
  AddTemplate("a.html", "<insert servername>");
  AddTemplate("l.html", "linked");
  TempDir elsewhere{"rvelsewhere"};
  WriteFile(elsewhere / "l.html", "old");
  fs::create_symlink(elsewhere / "l.html", served / "l.html");

  // A writer that lives: a child of ours, waiting to be ended.
  const pid_t live = fork();
  if (live == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(live, 0);
  const std::string dead = std::to_string(EndedPid());
  const std::string alive = std::to_string(live);
  const std::string self = std::to_string(getpid());
  enum Kind { File, Link, Folder, OthersFile };
  const struct {
    const char* what;
    std::string name;
    std::time_t age;
    Kind kind;
    bool removed;
    const TempDir* folder;
  } cases[] = {
      {"writer gone", ".a.html.part-" + dead + "-0", 120, File, true, &served},
      {"writer gone, any case of extension", ".A.HTM.part-" + dead + "-3", 120, File, true, &served},
      {"writer gone, in a linked page's folder", ".l.html.part-" + dead + "-0", 120, File, true, &elsewhere},
      {"our pid, not ours (an earlier process)", ".a.html.part-" + self + "-999999", 120, File, true, &served},
      {"writer lives, abandoned an hour ago", ".a.html.part-" + alive + "-1", 2 * 3600, File, true, &served},
      {"writer lives", ".a.html.part-" + alive + "-0", 120, File, false, &served},
      {"writer gone but just written (another machine's?)", ".a.html.part-" + dead + "-1", 0, File, false, &served},
      {"not a page's", ".notes.txt.part-" + dead + "-0", 120, File, false, &served},
      {"no leading dot", "a.html.part-" + dead + "-0", 120, File, false, &served},
      {"more after the number", ".a.html.part-" + dead + "-0x", 120, File, false, &served},
      {"no number", ".a.html.part-" + dead + "-", 120, File, false, &served},
      {"pid 0", ".a.html.part-0-0", 120, File, false, &served},
      {"a link", ".b.html.part-" + dead + "-0", 120, Link, false, &served},
      {"a folder", ".c.html.part-" + dead + "-0", 120, Folder, false, &served},
      {"another user's", ".d.html.part-" + dead + "-0", 120, OthersFile, false, &served},
  };
  WriteFile(elsewhere / "target", "kept");
  for (const auto& c : cases) {
    const fs::path path = *c.folder / c.name;
    switch (c.kind) {
      case File: WriteFile(path, "part"); break;
      case Link: fs::create_symlink(elsewhere / "target", path); break;
      case Folder: fs::create_directory(path); break;
      case OthersFile:
        if (!Root()) continue;  // only root makes another user's file
        WriteFile(path, "part");
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
        break;
    }
    SetAge(path, c.age);
  }
  // A temporary this process is writing, however old, is kept.
  PageFile writing(served / "w.html");
  ASSERT_NE(writing.Stream(), nullptr);
  fs::path ours;
  for (const auto& name : Names(served.Path()))
    if (name.rfind(".w.html.part-", 0) == 0) ours = served / name;
  ASSERT_FALSE(ours.empty());
  SetAge(ours, 2 * 3600);

  EXPECT_EQ(Pass(), "");
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.kind == OthersFile && !Root()) continue;
    std::error_code ec;
    EXPECT_EQ(fs::exists(fs::symlink_status(*c.folder / c.name, ec)), !c.removed);
  }
  EXPECT_EQ(ReadFile(elsewhere / "target"), "kept");
  EXPECT_EQ(ReadFile(served / "a.html"), "A&amp;B\r\n");
  EXPECT_EQ(ReadFile(elsewhere / "l.html"), "linked\r\n");
  std::fputs("x", writing.Stream());
  ASSERT_TRUE(writing.Publish());
  EXPECT_EQ(ReadFile(served / "w.html"), "x");
}

}  // namespace page_file_test
