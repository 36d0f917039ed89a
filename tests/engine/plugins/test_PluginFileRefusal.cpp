// Plug-in files whose code or dependencies crash or hang whatever loads
// them: each is tried in a helper process first and refused with one report
// that names it and why, while the other plug-ins of the folder load. A crash
// is remembered until the file or a library it loads changes; a time-out or
// the helper's own failure only for this start. Entries named as plug-ins
// that are no files are named once. The crafted files are copies of a real
// plug-in with one field changed.
#include "PluginHostFixture.h"
#include "support/ElfFile.h"
#include "support/RunProgram.h"

#include "plugins/MultiplePluginManager.h"
#include "plugins/PluginCheckCache.h"
#include "plugins/PluginFileCheck.h"
#include "plugins/PluginLoadMark.h"
#include "plugins/RefusalText.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/modulecheck.h"
#include "win/spawn.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <regex>
#include <sstream>
#include <thread>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_PluginFileRefusal {

namespace {

const std::string kValid = "RVTestValid.rvplugin";

// Kyanite's GUID (plugins/Kyanite/data), and one of no plug-in here.
constexpr const char* kRealGuid = "f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca";
constexpr const char* kOtherGuid = "5a1d0c2e-0000-4000-8000-0000000000ff";

std::filesystem::path RealPlugin() { return std::filesystem::path(BinDir()) / "plugins" / "Kyanite.rvplugin"; }

class PluginFileRefusalTest : public PluginHostTest {
 protected:
  void TearDown() override {
    MultiplePluginManager::DestroyInstance();
    PluginHostTest::TearDown();
  }
  std::vector<std::wstring> Scan(const ScratchFolder& folder) {
    MultiplePluginManager::DestroyInstance();
    MultiplePluginManager* manager = MultiplePluginManager::GetInstance();
    manager->LoadPluginsFromFolder(folder.Folder(), false);
    std::vector<std::wstring> files;
    for (ServerPlugin* plugin : manager->GetPlugins()) files.push_back(plugin->GetFileName());
    return files;
  }
};

// The verdicts kept beside the settings store.
std::string KeptVerdicts() {
  std::ifstream in(std::filesystem::path(win::RegStoreFile()).parent_path() / "plugin-checks");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool KeptAsRefused(const std::string& path) {
  std::istringstream lines(KeptVerdicts());
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("F\t0\t", 0) == 0 && line.find("\t" + path + "\t") != std::string::npos) return true;
  return false;
}

// What a crafted copy changes, and what it does to whatever loads it.
struct Craft {
  const char* what;
  std::function<bool(ElfFile&, const std::filesystem::path& folder)> make;
  const wchar_t* why;
  bool kept;  // remembered as refused
};

bool Rename(ElfFile& elf, const char* name) {
  const std::uint64_t at = elf.LongestNeededName();
  if (at == UINT64_MAX || std::strlen(elf.Bytes().c_str() + at) < std::strlen(name)) return false;
  std::memcpy(elf.Bytes().data() + at, name, std::strlen(name) + 1);
  return true;
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitized helper's fault is caught by the sanitizer's handler, which ends it with status 1.
constexpr const char* kFault = "exit status 1 before it finished";
#else
constexpr const char* kFault = "SIGSEGV (Segmentation fault)";
#endif
// The trial's reason in the report's words.
const std::wstring kFaultWhy = RefusalText::TrialWords(L"a trial load ended with " + win::Utf8ToWide(kFault));

const Craft kCrafts[] = {
    {"the init export marked as an indirect function: its code runs inside the symbol lookup",
     [](ElfFile& elf, const std::filesystem::path&) {
       const std::uint64_t symbol = elf.DynamicSymbol("initRavensight_Protocol_3_5");
       if (symbol == UINT64_MAX) return false;
       elf.Edit<Elf64_Sym>(symbol, [](Elf64_Sym& s) { s.st_info = ELF64_ST_INFO(ELF64_ST_BIND(s.st_info), STT_GNU_IFUNC); });
       return true;
     },
     nullptr, true},
    {"a dependency that is a FIFO beside it: the loader's open blocks",
     [](ElfFile& elf, const std::filesystem::path& folder) {
       return Rename(elf, "fifo.so") && mkfifo((folder / "fifo.so").c_str(), 0600) == 0;
     },
     nullptr, false},
    {"a dependency that is a damaged library beside it: the loader faults",
     [](ElfFile& elf, const std::filesystem::path& folder) {
       ElfFile damaged((FixturePluginDir() / kValid).string());
       const std::uint64_t dynamic = damaged.FirstSegment(PT_DYNAMIC);
       if (!damaged.Ok() || dynamic == UINT64_MAX) return false;
       damaged.Edit<Elf64_Phdr>(dynamic, [](Elf64_Phdr& s) { s.p_vaddr = 0x7fff00000000; });
       return Rename(elf, "damaged.so") && damaged.Save((folder / "damaged.so").string());
     },
     kFaultWhy.c_str(), true},
    {"DT_INIT one byte further into the code: the init faults",
     [](ElfFile& elf, const std::filesystem::path&) {
       const std::uint64_t init = elf.DynamicEntry(DT_INIT);
       if (init == UINT64_MAX) return false;
       elf.Edit<Elf64_Dyn>(init, [](Elf64_Dyn& d) { d.d_un.d_ptr += 1; });
       return true;
     },
     nullptr, true},
};

}  // namespace

TEST_F(PluginFileRefusalTest, ACraftedPluginIsRefusedWithItsReasonAndTheOthersLoad) {
  for (const Craft& craft : kCrafts) {
    SCOPED_TRACE(craft.what);
    ClearErrorLog();
    ScratchFolder folder;
    folder.Copy(kValid, "good.rvplugin");
    ElfFile elf(RealPlugin().string());
    ASSERT_TRUE(elf.Ok());
    ASSERT_TRUE(craft.make(elf, folder.Path()));
    ASSERT_TRUE(elf.Save((folder.Path() / "crafted.rvplugin").string()));

    EXPECT_EQ(Scan(folder), std::vector<std::wstring>{L"good.rvplugin"});
    // The refused file still tells whose it is: servers of that plug-in
    // keep it, those of any other not.
    EXPECT_TRUE(MultiplePluginManager::GetInstance()->MayBeRefused(RVHandle(kRealGuid)));
    EXPECT_FALSE(MultiplePluginManager::GetInstance()->MayBeRefused(RVHandle(kOtherGuid)));
    std::vector<ErrorEntry> entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u) << win::WideToUtf8(RVError::GetInstance()->GetLog());
    EXPECT_EQ(entries[0].title, L"Plugin Error");
    // Named by its full path.
    const std::wstring head = L"The plugin file " + win::Utf8ToWide((folder.Path() / "crafted.rvplugin").string()) +
                              (craft.kept ? L" is refused. " : L" is not loaded at this start. ");
    EXPECT_EQ(entries[0].text.substr(0, head.size()), head);
    EXPECT_GT(entries[0].text.size(), head.size());
    if (craft.why) {
      EXPECT_NE(entries[0].text.find(L", and there " + std::wstring(craft.why) + L".\r\n"), std::wstring::npos)
          << win::WideToUtf8(entries[0].text);
    }
    // A time-out names the limit that applied: 5 s and the helper's waits
    // for a processor.
    if (!craft.kept) {
      EXPECT_TRUE(std::regex_match(win::WideToUtf8(entries[0].text.substr(head.size())),
                                   std::regex("Ravensight tried it in a separate process before loading it, and "
                                              "there it did not end within [0-9]+ seconds\\.\r\n[^\r]*\r\n"
                                              "It is tried again at the next start\\.")))
          << win::WideToUtf8(entries[0].text);
    }

    // Remembered beside the store (a time-out is not), and refused the same
    // way at the next start.
    EXPECT_EQ(KeptAsRefused((folder.Path() / "crafted.rvplugin").string()), craft.kept) << KeptVerdicts();
    const std::wstring first = entries[0].text;
    ClearErrorLog();
    EXPECT_EQ(Scan(folder), std::vector<std::wstring>{L"good.rvplugin"});
    entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u);
    if (craft.kept) {
      EXPECT_EQ(entries[0].text, first);
    } else {
      EXPECT_EQ(entries[0].text.substr(0, head.size()), head);
    }
  }
}

// The verdict holds until the file changes: the crafted file replaced by a
// sound one loads at the next scan.
TEST_F(PluginFileRefusalTest, ARefusedFileReplacedBySoundOneLoads) {
  ScratchFolder folder;
  ElfFile elf(RealPlugin().string());
  ASSERT_TRUE(elf.Ok());
  ASSERT_TRUE(kCrafts[3].make(elf, folder.Path()));
  ASSERT_TRUE(elf.Save((folder.Path() / "Kyanite.rvplugin").string()));
  EXPECT_TRUE(Scan(folder).empty());
  std::filesystem::copy_file(RealPlugin(), folder.Path() / "Kyanite.rvplugin",
                             std::filesystem::copy_options::overwrite_existing);
  ClearErrorLog();
  EXPECT_EQ(Scan(folder), std::vector<std::wstring>{L"Kyanite.rvplugin"});
  EXPECT_TRUE(ErrorEntries().empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());
}

// Entries named as plug-ins that are no files: each named once, and the scan
// goes on.
TEST_F(PluginFileRefusalTest, AFifoAFolderOrABrokenLinkNamedAsAPluginIsNamedOnce) {
  ScratchFolder folder;
  folder.Copy(kValid, "good.rvplugin");
  ASSERT_EQ(mkfifo((folder.Path() / "a-fifo.rvplugin").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.Path() / "b-folder.rvplugin");
  std::filesystem::create_symlink(folder.Path() / "nowhere", folder.Path() / "c-link.rvplugin");
  EXPECT_EQ(Scan(folder), std::vector<std::wstring>{L"good.rvplugin"});
  std::vector<std::wstring> texts;
  for (const ErrorEntry& entry : ErrorEntries()) texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::wstring>{
                       L"The plugin a-fifo.rvplugin is not a valid Ravensight plugin.\r\n"
                       L"It is a named pipe (FIFO), not a file.",
                       L"The plugin b-folder.rvplugin is not a valid Ravensight plugin.\r\nIt is a folder, not a file.",
                       L"The plugin c-link.rvplugin is not a valid Ravensight plugin.\r\n"
                       L"It is a link to a file that does not exist.",
                   }));
  // A link's target may come back (a disk not mounted): any server whose
  // plug-in is not loaded may be its. A pipe or a folder never was a plug-in.
  EXPECT_TRUE(MultiplePluginManager::GetInstance()->MayBeRefused(RVHandle(kOtherGuid)));
  std::filesystem::remove(folder.Path() / "c-link.rvplugin");
  Scan(folder);
  EXPECT_FALSE(MultiplePluginManager::GetInstance()->MayBeRefused(RVHandle(kOtherGuid)));
}

// A file the host refuses after loading it (no name) is known by its GUID.
TEST_F(PluginFileRefusalTest, AFileRefusedByTheHostIsKnownByItsGuid) {
  ScratchFolder folder;
  folder.Copy("RVTestNoName.rvplugin", "noname.rvplugin");
  EXPECT_TRUE(Scan(folder).empty());
  EXPECT_TRUE(MultiplePluginManager::GetInstance()->MayBeRefused(RVHandle("5a1d0c2e-0000-4000-8000-00000000000c")));
  EXPECT_FALSE(MultiplePluginManager::GetInstance()->MayBeRefused(RVHandle(kOtherGuid)));
}

// A quit while a file is being tried ends its helper at once: the file is
// neither loaded nor remembered as refused (it is tried again next time).
TEST_F(PluginFileRefusalTest, AQuitDuringTheTrialEndsItAndRemembersNothing) {
  ScratchFolder folder;
  ElfFile elf(RealPlugin().string());
  ASSERT_TRUE(elf.Ok());
  ASSERT_TRUE(kCrafts[1].make(elf, folder.Path()));  // its trial blocks until killed
  ASSERT_TRUE(elf.Save((folder.Path() / "held.rvplugin").string()));
  std::thread quit([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    win::BeginShutdown();
  });
  const std::vector<std::wstring> loaded = Scan(folder);
  quit.join();
  win::EndShutdown();
  EXPECT_TRUE(loaded.empty());
  EXPECT_TRUE(ErrorEntries().empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());
  EXPECT_EQ(KeptVerdicts().find("held.rvplugin"), std::string::npos) << KeptVerdicts();
}

// A quit that comes once a file was judged, while another is still tried:
// neither is loaded, and no verdict is written, so the next start tries
// both again. The splash's progress counts from 0.
TEST_F(PluginFileRefusalTest, AQuitAfterAFileWasJudgedRemembersNoVerdict) {
  ScratchFolder folder;
  folder.Copy(kValid, "good.rvplugin");
  ElfFile elf(RealPlugin().string());
  ASSERT_TRUE(elf.Ok());
  ASSERT_TRUE(kCrafts[1].make(elf, folder.Path()));  // its trial blocks until killed
  ASSERT_TRUE(elf.Save((folder.Path() / "held.rvplugin").string()));
  PluginFileCheck::Options options;
  options.cacheFile = win::Utf8ToWide((folder.Path() / "plugin-checks").string());
  std::vector<std::size_t> judged;
  options.progress = [&judged](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, 2u);
    judged.push_back(done);
    if (done == 1) win::BeginShutdown();
  };
  const std::vector<PluginFileCheck::Verdict> verdicts =
      PluginFileCheck::Check({win::Utf8ToWide((folder.Path() / "good.rvplugin").string()),
                              win::Utf8ToWide((folder.Path() / "held.rvplugin").string())},
                             options);
  win::EndShutdown();
  EXPECT_EQ(judged, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(verdicts.size(), 2u);
  for (const PluginFileCheck::Verdict& verdict : verdicts)
    EXPECT_EQ(verdict.kind, PluginFileCheck::Verdict::kNotChecked);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "plugin-checks"));
  EXPECT_TRUE(ErrorEntries().empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());
}

namespace {

using Verdict = PluginFileCheck::Verdict;

// A folder with a sound plug-in and one whose init faults, and the verdicts
// file of its checks.
struct CheckFolder {
  CheckFolder() {
    folder.Copy(kValid, "good.rvplugin");
    ElfFile elf(RealPlugin().string());
    made = elf.Ok() && kCrafts[3].make(elf, folder.Path()) && elf.Save((folder.Path() / "crafted.rvplugin").string());
  }
  std::vector<Verdict> Check(const std::wstring& helper = {}, int timeLimitMs = 5000,
                             std::vector<std::wstring> fallback = {}) const {
    PluginFileCheck::Options options;
    options.helper = helper;
    options.fallback = std::move(fallback);
    options.cacheFile = win::Utf8ToWide(Cache().string());
    options.timeLimitMs = timeLimitMs;
    return PluginFileCheck::Check(Files(), options);
  }
  std::vector<std::wstring> Files() const {
    return {win::Utf8ToWide((folder.Path() / "good.rvplugin").string()),
            win::Utf8ToWide((folder.Path() / "crafted.rvplugin").string())};
  }
  std::filesystem::path Cache() const { return folder.Path() / "plugin-checks"; }
  std::string CacheText() const {
    std::ifstream in(Cache());
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // A helper that is a shell script.
  std::wstring Script(const std::string& body, const std::string& name = "helper.sh") const {
    const std::filesystem::path path = folder.Path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return win::Utf8ToWide(path.string());
  }
  ScratchFolder folder;
  bool made = false;
};

std::string Narrow(const std::wstring& text) { return win::WideToUtf8(text); }

// The output of a shell command line.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  return out;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A plug-in whose trial is held in the loader's open of a FIFO: its file.
std::string HeldPlugin(const ScratchFolder& folder) {
  ElfFile elf(RealPlugin().string());
  const std::string file = (folder.Path() / "held.rvplugin").string();
  return elf.Ok() && kCrafts[1].make(elf, folder.Path()) && elf.Save(file) ? file : std::string();
}

}  // namespace

// A helper that cannot run says nothing about the plug-ins: with none that
// can start, they are not loaded (one report, never loaded untried); with
// one that fails in a trial, the file is refused for this start only.
// Nothing is remembered, and the next check with the real helper judges
// each file.
TEST_F(PluginFileRefusalTest, TheHelpersOwnFailureIsReportedForThisStartOnly) {
  struct Case {
    const char* what;
    const char* script;  // null: no helper file
    bool unchecked;      // no helper began: none is tried
    const char* why;
  };
  const Case cases[] = {
      {"exits 127 at once, as one missing a library does", "exit 127", true,
       "ended before it began, with exit status 127"},
      {"is missing", nullptr, true, "could not be started: No such file or directory"},
      {"is killed from outside", "echo B >&3; kill -KILL $$", false,
       "a trial load was ended from outside, by SIGKILL (Killed)"},
      {"runs out of memory", "echo B >&3; printf 'X\\tit ran out of memory\\n' >&3; exit 1", false,
       "it ran out of memory"},
      // Held before it said it began: the helper's, not the files'.
      {"never reports", "exec sleep 1000", true, "helper.sh did not begin within"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearErrorLog();
    CheckFolder check;
    ASSERT_TRUE(check.made);
    const std::wstring helper =
        c.script ? check.Script(c.script) : win::Utf8ToWide((check.folder.Path() / "no-helper").string());
    const std::vector<Verdict> verdicts = check.Check(helper);
    ASSERT_EQ(verdicts.size(), 2u);
    for (const Verdict& verdict : verdicts) {
      EXPECT_EQ(verdict.kind, c.unchecked ? Verdict::kNotTried : Verdict::kRefused);
      EXPECT_FALSE(verdict.lasting);
      if (!c.unchecked) {
        EXPECT_NE(Narrow(verdict.why).find(c.why), std::string::npos) << Narrow(verdict.why);
        const std::string report = Narrow(PluginFileCheck::RefusalReport(L"/p/x.rvplugin", verdict));
        EXPECT_NE(report.find(Narrow(verdict.why)), std::string::npos) << report;
        EXPECT_EQ(report.substr(report.rfind('\n') + 1), "It is tried again at the next start.");
      }
    }
    std::vector<ErrorEntry> entries = ErrorEntries();
    if (c.unchecked) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].title, L"Plugin Error");
      EXPECT_NE(Narrow(entries[0].text).find(c.why), std::string::npos) << Narrow(entries[0].text);
      EXPECT_NE(entries[0].text.find(L"). Those not checked before are not loaded; they are checked again at the "
                                     L"next start."),
                std::string::npos)
          << Narrow(entries[0].text);
    } else {
      EXPECT_TRUE(entries.empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());
    }
    EXPECT_EQ(check.CacheText().find("\nF\t"), std::string::npos) << check.CacheText();

    // The real helper at the next start: each file's own verdict.
    const std::vector<Verdict> next = check.Check();
    EXPECT_EQ(next[0].kind, Verdict::kLoad);
    EXPECT_FALSE(next[0].fromCache);
    EXPECT_EQ(next[1].kind, Verdict::kRefused);
    EXPECT_TRUE(next[1].lasting);
    EXPECT_FALSE(next[1].fromCache);
  }
}

// Where the helper cannot run, the fallback (the program as its own helper,
// given its argument first) tries the files: each gets its own verdict, kept
// with the helper that gave it. Only where neither can run are the files
// left unloaded, told once with both reasons.
TEST_F(PluginFileRefusalTest, WhereTheHelperCannotRunTheFallbackTriesTheFiles) {
  const std::string realHelper = win::WideToUtf8(win::GetProgramFolder() + L"/rvplugcheck");
  CheckFolder check;
  ASSERT_TRUE(check.made);
  const std::wstring missing = win::Utf8ToWide((check.folder.Path() / "no-helper").string());
  // As the program is started: its own argument first, then what the helper gets.
  const std::wstring program =
      check.Script("[ \"$1\" = --rv-plugin-trial ] || exit 3\nshift\nexec " + Quoted(realHelper) + " \"$@\"",
                   "program.sh");
  struct Case {
    const char* what;
    std::wstring helper;
    std::vector<std::wstring> fallback;
    const char* why;  // null: the files are tried
  };
  const Case cases[] = {
      {"the helper is missing", missing, {program, L"--rv-plugin-trial"}, nullptr},
      {"the helper exits 127", check.Script("exit 127"), {program, L"--rv-plugin-trial"}, nullptr},
      {"neither can run", missing, {check.Script("exit 127", "program127.sh"), L"--rv-plugin-trial"},
       "no-helper could not be started: No such file or directory; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearErrorLog();
    std::filesystem::remove(check.Cache());
    const std::vector<Verdict> verdicts = check.Check(c.helper, 5000, c.fallback);
    ASSERT_EQ(verdicts.size(), 2u);
    std::vector<ErrorEntry> entries = ErrorEntries();
    if (c.why) {
      for (const Verdict& verdict : verdicts) EXPECT_EQ(verdict.kind, Verdict::kNotTried);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_NE(Narrow(entries[0].text).find(c.why), std::string::npos) << Narrow(entries[0].text);
      EXPECT_NE(Narrow(entries[0].text).find("program127.sh ended before it began, with exit status 127"),
                std::string::npos)
          << Narrow(entries[0].text);
      EXPECT_EQ(check.CacheText().find("\nF\t"), std::string::npos) << check.CacheText();
      continue;
    }
    EXPECT_EQ(verdicts[0].kind, Verdict::kLoad) << Narrow(verdicts[0].why);
    EXPECT_EQ(verdicts[1].kind, Verdict::kRefused);
    EXPECT_TRUE(verdicts[1].lasting);
    EXPECT_TRUE(entries.empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());
    EXPECT_NE(check.CacheText().find("\t" + Narrow(program) + "\n"), std::string::npos) << check.CacheText();
  }
}

// The verdicts hold for the helper that gave them: once the helper or one
// of its own libraries is another file, every file is tried again.
TEST_F(PluginFileRefusalTest, VerdictsOfAnotherHelperAreNotUsed) {
  CheckFolder check;
  ASSERT_TRUE(check.made);
  check.Check();
  std::vector<Verdict> kept = check.Check();
  EXPECT_TRUE(kept[0].fromCache && kept[1].fromCache);
  // The first of the helper's files as another file would be.
  std::string text = check.CacheText();
  const std::size_t helper = text.find("\nH\t");
  ASSERT_NE(helper, std::string::npos) << text;
  text.insert(helper + 3, "0");
  std::ofstream(check.Cache()) << text;
  const std::vector<Verdict> again = check.Check();
  EXPECT_FALSE(again[0].fromCache);
  EXPECT_FALSE(again[1].fromCache);
  EXPECT_EQ(again[0].kind, Verdict::kLoad);
  EXPECT_EQ(again[1].kind, Verdict::kRefused);
  EXPECT_TRUE(again[1].lasting);
}

// A load the program's marks say never returned, with no verdict (the
// process was ended from outside, or a quit cut it short before its bound),
// gets the file tried again; the same file left so at two starts in a row is
// refused, and so is a load that threw (or crashed, or hung: the lines the
// fault handler and the watch write), with that reason, kept beside the
// verdicts whatever helper tries the others, until the file changes. Marks
// cut short count as far as they are whole; marks of a file changed since
// count for nothing; the files a start was repeated for are refused even
// where nothing could be kept.
TEST_F(PluginFileRefusalTest, AFileWhoseLoadEndedOrThrewInTheProgramIsRefusedUntilItChanges) {
  CheckFolder check;
  ASSERT_TRUE(check.made);
  const std::vector<std::wstring> files = check.Files();
  const std::string good = Narrow(files[0]), marks = (check.folder.Path() / "plugin-loads").string();
  ASSERT_EQ(check.Check()[0].kind, Verdict::kLoad);
  struct Off {
    ~Off() { PluginLoadMark::Enable(""); }
  } off;
  // Refused for what the program saw, and told so (never as a trial's).
  const auto Refused = [&](const std::wstring& why,
                           RefusalText::Ground ground = RefusalText::Ground::kEarlierStart) {
    const std::vector<Verdict> v = check.Check();
    return v[0].kind == Verdict::kRefused && v[0].lasting && v[0].why == why && v[0].ground == ground;
  };
  const std::wstring twice = win::Utf8ToWide(PluginLoadMark::kEndedTwice);

  // A load under way as the process ended: tried again at the next start,
  // which loads it; left again at a later start, it is a first time again.
  PluginLoadMark::Enable(marks);
  PluginLoadMark::Begin(good);
  PluginLoadMark::Enable(marks);  // the next start
  EXPECT_EQ(check.Check()[0].kind, Verdict::kLoad);
  PluginLoadMark::Begin(good);
  PluginLoadMark::End(good);
  PluginLoadMark::Begin(good);
  PluginLoadMark::Enable(marks);
  EXPECT_EQ(check.Check()[0].kind, Verdict::kLoad);
  // A start that ends before it reaches the file keeps the doubt.
  PluginLoadMark::Enable(marks);
  EXPECT_EQ(check.Check()[0].kind, Verdict::kLoad);
  // Left under way at two starts in a row: refused.
  PluginLoadMark::Begin(good);
  PluginLoadMark::Enable(marks);
  EXPECT_TRUE(Refused(twice));
  EXPECT_NE(check.CacheText().find("P\t"), std::string::npos) << check.CacheText();
  // Another helper: the trials' verdicts go, this refusal stays.
  std::string text = check.CacheText();
  text.insert(text.find("\nH\t") + 3, "0");
  std::ofstream(check.Cache()) << text;
  EXPECT_TRUE(Refused(twice));
  // Changed: tried again.
  std::filesystem::last_write_time(good, std::filesystem::last_write_time(good) + std::chrono::seconds(5));
  EXPECT_EQ(check.Check()[0].kind, Verdict::kLoad);

  // A load that returned leaves nothing; one that threw leaves its reason.
  PluginLoadMark::Enable(marks);
  PluginLoadMark::Begin(good);
  PluginLoadMark::End(good);
  PluginLoadMark::Enable(marks);
  EXPECT_EQ(check.Check()[0].kind, Verdict::kLoad);
  PluginLoadMark::Begin(good);
  PluginLoadMark::Threw(good, "it threw X while loading", false);
  PluginLoadMark::End(good);
  PluginLoadMark::Enable(marks);
  EXPECT_TRUE(Refused(L"it threw X while loading"));
  // The way back forgets the kept refusal and this process's own throw, still
  // only in its marks: the next start loads the file as it is.
  PluginLoadMark::Begin(good);
  PluginLoadMark::Threw(good, "it threw X while loading", false);
  PluginLoadMark::End(good);
  const auto Names = [&files](const std::vector<std::wstring>& list) {
    return std::count(list.begin(), list.end(), files[0]) == 1;
  };
  EXPECT_TRUE(Names(PluginFileCheck::KeptRefusals(check.Cache().wstring())));
  std::vector<std::wstring> forgotten;
  std::wstring why;
  ASSERT_TRUE(PluginFileCheck::ForgetRefusals(forgotten, why, check.Cache().wstring()));
  EXPECT_TRUE(Names(forgotten));
  EXPECT_TRUE(PluginFileCheck::KeptRefusals(check.Cache().wstring()).empty());
  PluginLoadMark::Enable(marks);
  EXPECT_EQ(check.Check()[0].kind, Verdict::kLoad) << "refused again after the way back";
  PluginLoadMark::Begin(good);
  PluginLoadMark::Threw(good, "it threw X while loading", false);
  PluginLoadMark::End(good);
  PluginLoadMark::Enable(marks);
  EXPECT_TRUE(Refused(L"it threw X while loading"));
  std::filesystem::last_write_time(good, std::filesystem::last_write_time(good) + std::chrono::seconds(5));

  // Marks cut short or damaged, of the older format, and marks of the file
  // as it was before.
  const std::string identity = PluginCheckCache::Identity(good);
  const std::string L = "L\t" + identity + "\t" + good + "\n", D = "D\t" + identity + "\t" + good + "\n",
                    R = "R\t" + identity + "\t" + good + "\tit crashed in its ping (SIGSEGV)\n";
  const struct {
    const char* what;
    std::string text;
    bool refused;
  } cases[] = {
      {"left under way once", "rvpluginloads 2\n" + L + "E\n", false},
      {"left under way twice in a row", "rvpluginloads 2\n" + D + L + "E\n", true},
      {"twice, cut short after the mark", "rvpluginloads 2\n" + D + L + "L\t" + identity, true},
      {"twice, damaged between", "rvpluginloads 2\n" + D + "Z\n" + L + "E\n", false},
      {"a crash", "rvpluginloads 2\n" + R + "E\n", true},
      {"a crash appended past a load under way", "rvpluginloads 2\n" + L + R + "E\n", true},
      {"the older format's load under way", "rvpluginloads 1\n" + L + "E\n", false},
      {"the older format's throw", "rvpluginloads 1\nR\t" + identity + "\t" + good + "\tit threw Z\nE\n", true},
      {"another header", "rvpluginloads 9\n" + R + "E\n", false},
      {"after its end", "rvpluginloads 2\nE\n" + R, false},
      {"of the file as it was", "rvpluginloads 2\nR\t1:2:3\t" + good + "\tit threw Z\nE\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(check.Cache());
    PluginLoadMark::Enable("");
    std::ofstream(marks, std::ios::trunc) << c.text;
    PluginLoadMark::Enable(marks);
    const std::vector<Verdict> v = check.Check();
    EXPECT_EQ(v[0].kind, c.refused ? Verdict::kRefused : Verdict::kLoad);
  }

  // A file in the marks' place that is not ours is kept aside, not cut, and
  // said; the marks go on in a new file.
  for (const std::string& stranger : {std::string("someone else's notes\n"), std::string((1 << 20) + 1, 'x')}) {
    PluginLoadMark::Enable("");
    std::filesystem::remove(marks + ".not-ours");
    std::ofstream(marks, std::ios::trunc) << stranger;
    testing::internal::CaptureStderr();
    PluginLoadMark::Enable(marks);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is not a file of Ravensight's"), std::string::npos) << said;
    std::ifstream aside(marks + ".not-ours", std::ios::binary);
    const std::string kept(std::istreambuf_iterator<char>(aside), {});
    EXPECT_TRUE(kept == stranger) << kept.size() << " bytes kept aside of " << stranger.size();
    std::ifstream now(marks);
    std::string header;
    EXPECT_TRUE(std::getline(now, header) && header == "rvpluginloads 2");
  }

  // What is no file in the marks' place (a folder, a FIFO, links) is kept
  // aside too, never opened, and told once for the window with what it is;
  // where it cannot be kept aside, the window says that the marks cannot be
  // kept and what to do.
  const std::string target = marks + ".target";
  std::ofstream(target) << "a file of the user's\n";
  const struct {
    const char* what;
    std::function<void()> make;
    const char* told;
  } places[] = {
      {"a folder", [&] { std::filesystem::create_directory(marks); }, "(a folder); it was kept as"},
      {"a FIFO", [&] { mkfifo(marks.c_str(), 0600); }, "(a FIFO); it was kept as"},
      {"a link to a file", [&] { std::filesystem::create_symlink(target, marks); }, "(a symbolic link); it was kept as"},
      {"a link to /dev/null", [&] { std::filesystem::create_symlink("/dev/null", marks); },
       "(a symbolic link); it was kept as"},
      {"a folder, and its place aside taken",
       [&] {
         std::filesystem::create_directory(marks);
         std::ofstream(marks + ".not-ours") << "taken\n";
       },
       "cannot be marked"},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.what);
    PluginLoadMark::Enable("");
    PluginLoadMark::TakeNotices();
    std::filesystem::remove_all(marks);
    std::filesystem::remove_all(marks + ".not-ours");
    p.make();
    testing::internal::CaptureStderr();
    PluginLoadMark::Enable(marks);
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> notices = PluginLoadMark::TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(p.told), std::string::npos) << notices[0];
    EXPECT_TRUE(PluginLoadMark::TakeNotices().empty()) << "told twice";
    const bool asideTaken = std::string(p.told) == "cannot be marked";
    EXPECT_EQ(std::filesystem::is_regular_file(std::filesystem::symlink_status(marks)), !asideTaken);
    if (asideTaken) {
      EXPECT_NE(notices[0].find("start Ravensight again"), std::string::npos) << notices[0];
    }
  }
  std::ifstream user(target);
  std::string line;
  EXPECT_TRUE(std::getline(user, line) && line == "a file of the user's") << "a file a link led to was written";
  PluginLoadMark::Enable("");
  std::filesystem::remove_all(marks);
  std::filesystem::remove_all(marks + ".not-ours");

  // The files a start was repeated for, with no marks file at all, also
  // once they changed; told as this start's (the user made one), and as an
  // earlier start's at the next launch.
  std::filesystem::remove(check.Cache());
  PluginLoadMark::Enable("");
  setenv(PluginLoadMark::kRestartedFor, (good + "\tit threw Y while loading\n").c_str(), 1);
  PluginLoadMark::Enable("");
  EXPECT_EQ(std::getenv(PluginLoadMark::kRestartedFor), nullptr) << "passed on to the programs it starts";
  EXPECT_TRUE(Refused(L"it threw Y while loading", RefusalText::Ground::kRestart));
  std::filesystem::last_write_time(good, std::filesystem::last_write_time(good) + std::chrono::seconds(5));
  EXPECT_TRUE(Refused(L"it threw Y while loading", RefusalText::Ground::kRestart));
  setenv(PluginLoadMark::kRestartedFor, (good + "\tit hung in AddServer\n").c_str(), 1);
  PluginLoadMark::Enable("");
  EXPECT_TRUE(Refused(L"it hung in AddServer", RefusalText::Ground::kRestart));
  PluginLoadMark::Enable("");
  EXPECT_TRUE(Refused(L"it hung in AddServer"));
}

// A plug-in that ends the process quietly as it loads, faults in the first
// ping of a server, ends it in the call made when the server is no longer
// monitored, or throws out of a static constructor, is refused and
// remembered: success is what the helper says once it has made every call
// the program makes, in the program's order, and unloaded the file.
TEST_F(PluginFileRefusalTest, APluginThatEndsTheProcessOrThrowsInAnyCallIsRefused) {
  struct Case {
    const char* fixture;
    std::string why;
  };
  const Case cases[] = {
      {"crashing/RVTestExitsAtLoad.rvplugin", "a trial load ended with exit status 0 before it finished"},
      {"crashing/RVTestPingFault.rvplugin", std::string("a trial load ended with ") + kFault},
      {"crashing/RVTestUnmonitoredFault.rvplugin", std::string("a trial load ended with ") + kFault},
      {"crashing/RVTestUnmonitoredAbort.rvplugin", "a trial load ended with SIGABRT (Aborted)"},
      {"crashing/RVTestUnmonitoredExit.rvplugin", "a trial load ended with exit status 0 before it finished"},
      {"crashing/RVTestThrowsAtLoad.rvplugin",
       "it threw std::runtime_error (\"a static constructor failed\") while loading"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    ClearErrorLog();
    ScratchFolder folder;
    folder.Copy(kValid, "good.rvplugin");
    folder.Copy(c.fixture, "ends.rvplugin");
    EXPECT_EQ(Scan(folder), std::vector<std::wstring>{L"good.rvplugin"});
    std::vector<ErrorEntry> entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u) << win::WideToUtf8(RVError::GetInstance()->GetLog());
    EXPECT_EQ(entries[0].text, RefusalText::Text(win::Utf8ToWide((folder.Path() / "ends.rvplugin").string()),
                                                 RefusalText::Ground::kTrial, win::Utf8ToWide(c.why)));
    EXPECT_TRUE(KeptAsRefused((folder.Path() / "ends.rvplugin").string())) << KeptVerdicts();
  }
}

// A static constructor's throw leaves the loader of the helper that tried it
// locked (the exception unwinds through it, past its unlocking): the helper
// ends with the file's refusal and the files after it go to a new helper,
// never to one where other threads can no longer load, look a symbol up or
// make a thread_local: there each would hang until its limit, and pass only
// when tried again alone. The helper here writes the files it is given, then
// is the real one.
TEST_F(PluginFileRefusalTest, AThrowAtLoadEndsItsHelperAndTheFilesAfterItPassInANewOne) {
  ScratchFolder folder;
  std::vector<std::string> files;
  for (const auto& [fixture, name] :
       {std::pair<std::string, std::string>{"crashing/RVTestThrowsAtLoad.rvplugin", "b.rvplugin"},
        {kValid, "c.rvplugin"},
        {kValid, "d.rvplugin"}}) {
    folder.Copy(fixture, name);
    files.push_back((folder.Path() / name).string());
  }
  const std::filesystem::path helper = folder.Path() / "helper.sh", batches = folder.Path() / "batches";
  std::ofstream(helper) << "#!/bin/sh\nparent=$1\nshift\nnames=\nfor f in \"$@\"; do names=\"$names $(basename "
                           "\"$f\")\"; done\necho \"$names\" >> "
                        << Quoted(batches.string()) << "\nexec "
                        << Quoted(win::WideToUtf8(win::GetProgramFolder() + L"/rvplugcheck")) << " \"$parent\" \"$@\"\n";
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  win::ModuleTrialOptions options;
  options.helper = helper.string();
  options.parallel = 1;
  const std::vector<win::ModuleTrial> trials = win::RunModuleTrials(files, options);
  ASSERT_EQ(trials.size(), 3u);
  EXPECT_EQ(trials[0].outcome, win::ModuleTrial::kFailed);
  EXPECT_EQ(trials[0].why, "it threw std::runtime_error (\"a static constructor failed\") while loading");
  for (std::size_t i : {1u, 2u})
    EXPECT_EQ(trials[i].outcome, win::ModuleTrial::kPassed) << files[i] << ": " << trials[i].why;
  // One helper at a time: the first ended with the throw, one more took the rest.
  std::ifstream in(batches);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}),
            " b.rvplugin c.rvplugin d.rvplugin\n c.rvplugin d.rvplugin\n");
}

// A plug-in that makes the process deaf to a termination, or to be ended by
// one more or by a timer, in any call of its life, is refused and
// remembered: the program would set it back after every such call.
TEST_F(PluginFileRefusalTest, APluginThatChangesTheSignalHandlingOrArmsATimerIsRefused) {
  struct Case {
    const char* fixture;
    const char* why;
  };
  const Case cases[] = {
      {"crashing/RVTestIgnoresTerm.rvplugin", "it changed the handling of SIGTERM"},
      {"crashing/RVTestArmsAlarm.rvplugin", "it armed a timer (alarm or setitimer)"},
      {"crashing/RVTestBlocksTerm.rvplugin", "it blocked SIGTERM on the thread that called it"},
      {"crashing/RVTestResetHandAdd.rvplugin", "it changed the handling of SIGTERM"},
      {"crashing/RVTestResetHandPing.rvplugin", "it changed the handling of SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    ClearErrorLog();
    ScratchFolder folder;
    folder.Copy(kValid, "good.rvplugin");
    folder.Copy(c.fixture, "leaves.rvplugin");
    EXPECT_EQ(Scan(folder), std::vector<std::wstring>{L"good.rvplugin"});
    std::vector<ErrorEntry> entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u) << win::WideToUtf8(RVError::GetInstance()->GetLog());
    EXPECT_EQ(entries[0].text, RefusalText::Text(win::Utf8ToWide((folder.Path() / "leaves.rvplugin").string()),
                                                 RefusalText::Ground::kTrial, win::Utf8ToWide(c.why)));
    EXPECT_TRUE(KeptAsRefused((folder.Path() / "leaves.rvplugin").string())) << KeptVerdicts();
  }
}

// A helper tries many files in turn: each file gets its own verdict and its
// own libraries, whatever the file before it did to the helper (a crash, an
// exit, a changed signal handling, a hang until its time limit), and the
// files after one that ended its helper are tried in another.
TEST_F(PluginFileRefusalTest, OneHelperTriesManyFilesAndEachGetsItsOwnVerdict) {
  ScratchFolder folder;
  struct File {
    const char* fixture;
    win::ModuleTrial::Outcome outcome;
    std::string why;
  };
  const File kFiles[] = {
      {"RVTestValid.rvplugin", win::ModuleTrial::kPassed, ""},
      {"crashing/RVTestPingFault.rvplugin", win::ModuleTrial::kFailed, std::string("a trial load ended with ") + kFault},
      {"RVTestValid.rvplugin", win::ModuleTrial::kPassed, ""},
      {"crashing/RVTestExitsAtLoad.rvplugin", win::ModuleTrial::kFailed,
       "a trial load ended with exit status 0 before it finished"},
      {"crashing/RVTestIgnoresTerm.rvplugin", win::ModuleTrial::kFailed,
       "it changed the handling of SIGTERM"},
      {"RVTestValid.rvplugin", win::ModuleTrial::kPassed, ""},
      {"crashing/RVTestArmsAlarm.rvplugin", win::ModuleTrial::kFailed,
       "it armed a timer (alarm or setitimer)"},
      {nullptr, win::ModuleTrial::kTimedOut, ""},  // held in the loader's open of a FIFO
      {"RVTestValid.rvplugin", win::ModuleTrial::kPassed, ""},
  };
  std::vector<std::string> files;
  for (const File& f : kFiles) {
    const std::string name = "f" + std::to_string(files.size()) + ".rvplugin";
    if (f.fixture) {
      folder.Copy(f.fixture, name);
      files.push_back((folder.Path() / name).string());
    } else {
      files.push_back(HeldPlugin(folder));
      ASSERT_FALSE(files.back().empty());
    }
  }
  for (const int parallel : {1, 3}) {
    SCOPED_TRACE("helpers at once: " + std::to_string(parallel));
    win::ModuleTrialOptions options;
    options.helper = BinDir() + "/rvplugcheck";
    options.parallel = parallel;
    std::vector<std::size_t> judged;
    options.progress = [&judged, &files](std::size_t done, std::size_t total) {
      EXPECT_EQ(total, files.size());
      judged.push_back(done);
    };
    const std::vector<win::ModuleTrial> trials = win::RunModuleTrials(files, options);
    ASSERT_EQ(trials.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i]);
      EXPECT_EQ(trials[i].outcome, kFiles[i].outcome) << trials[i].why;
      if (kFiles[i].outcome == win::ModuleTrial::kTimedOut) {
        EXPECT_TRUE(std::regex_match(trials[i].why, std::regex("a trial load did not end within [0-9]+ seconds")))
            << trials[i].why;
      } else {
        EXPECT_EQ(trials[i].why, kFiles[i].why);
      }
      EXPECT_FALSE(trials[i].helperLibraries.empty());
      // No other plug-in file is among the libraries it loaded.
      for (const std::string& other : files) EXPECT_EQ(std::count(trials[i].libraries.begin(), trials[i].libraries.end(), other), 0);
    }
    // From 0 as the trials begin, so that the splash says so at once.
    std::vector<std::size_t> counted(files.size() + 1);
    std::iota(counted.begin(), counted.end(), 0);
    EXPECT_EQ(judged, counted);
  }
}

// A helper's batch as its report tells it: a file it finished is judged by
// how the helper then goes on (a fault before the next file falls on the
// finished one, not on the next); a helper that ends or is held without
// having begun a file is its own failure, told with the next file, and a
// new helper goes on with the files after it.
TEST_F(PluginFileRefusalTest, AHelpersBatchIsJudgedFileByFileFromItsReport) {
  using Trial = win::ModuleTrial;
  struct Case {
    const char* what;
    const char* script;  // run for each helper, its first file being "T\t0"
    Trial::Outcome outcomes[2];
    const char* whys[2];  // each a part of the reason; "" for a pass
  };
  const Case cases[] = {
      {"faults after the file it finished", "echo B >&3; printf 'T\\t0\\nF\\nS\\t11\\t1\\n' >&3; kill -SEGV $$",
       {Trial::kFailed, Trial::kFailed},
       {"a trial load ended with SIGSEGV (Segmentation fault) after its unload",
        "a trial load ended with SIGSEGV (Segmentation fault) after its unload"}},
      // An exit with files left is no pass; the next is tried in a new helper.
      {"exits before its next file", "echo B >&3; printf 'T\\t0\\nF\\n' >&3; exit 0",
       {Trial::kFailed, Trial::kPassed}, {"a trial load ended with exit status 0 after its unload", ""}},
      {"names a file out of turn", "echo B >&3; printf 'T\\t1\\n' >&3; exit 3",
       {Trial::kHelperFailed, Trial::kHelperFailed},
       {"ended with exit status 3 before it tried the file", "ended with exit status 3 before it tried the file"}},
      {"is held after the file it finished", "echo B >&3; printf 'T\\t0\\nF\\n' >&3; exec sleep 1000",
       {Trial::kTimedOut, Trial::kTimedOut},
       {" seconds after its unload", " seconds after its unload"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckFolder check;
    win::ModuleTrialOptions options;
    options.helper = Narrow(check.Script(c.script));
    options.parallel = 1;
    options.timeLimitMs = 1000;
    std::vector<std::string> files;
    for (const std::wstring& file : check.Files()) files.push_back(Narrow(file));
    const std::vector<Trial> trials = win::RunModuleTrials(files, options);
    ASSERT_EQ(trials.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(trials[i].outcome, c.outcomes[i]) << i << ": " << trials[i].why;
      if (*c.whys[i] == 0) {
        EXPECT_EQ(trials[i].why, "") << i;
      } else {
        EXPECT_NE(trials[i].why.find(c.whys[i]), std::string::npos) << i << ": " << trials[i].why;
      }
    }
  }
}

// A trial that does not end in time is refused for this start, not
// remembered, and its reason names the limit that applied (at least the one
// asked for: waits for a processor or the disk extend it).
TEST_F(PluginFileRefusalTest, ATimeOutIsNotRememberedAndNamesTheLimitApplied) {
  ScratchFolder folder;
  const std::string file = HeldPlugin(folder);
  ASSERT_FALSE(file.empty());
  PluginFileCheck::Options options;
  options.cacheFile = win::Utf8ToWide((folder.Path() / "plugin-checks").string());
  options.timeLimitMs = 2000;
  for (int start = 0; start < 2; ++start) {
    const Verdict verdict = PluginFileCheck::Check({win::Utf8ToWide(file)}, options).front();
    EXPECT_EQ(verdict.kind, Verdict::kRefused);
    EXPECT_FALSE(verdict.lasting);
    EXPECT_FALSE(verdict.fromCache);
    std::smatch match;
    const std::string why = Narrow(verdict.why);
    ASSERT_TRUE(std::regex_match(why, match, std::regex("a trial load did not end within ([0-9]+) seconds"))) << why;
    EXPECT_GE(std::stoi(match[1]), 2);
    EXPECT_LE(std::stoi(match[1]), 8);
  }
}

// The helper ends with the program that started it: at once when that had
// ended before the helper began, and when it ends while the helper is held
// (here in the loader's open of a FIFO).
TEST_F(PluginFileRefusalTest, AHelperWhoseParentIsGoneEnds) {
  ScratchFolder folder;
  const std::string file = HeldPlugin(folder);
  ASSERT_FALSE(file.empty());
  const std::string helper = BinDir() + "/rvplugcheck";
  const std::string store = "RAVENSIGHT_REGISTRY=" + Quoted((folder.Path() / "store.db").string()) + " ";

  // A process id that is gone.
  win::SpawnRequest gone;
  gone.path = "/bin/true";
  gone.argv = {"true"};
  const pid_t dead = win::Spawn(gone);
  ASSERT_GT(dead, 0);
  int status = 0;
  ASSERT_TRUE(win::ReapWithin(dead, status, std::chrono::seconds(30)));
  EXPECT_EQ(Shell(store + "timeout 60 " + Quoted(helper) + " " + std::to_string(dead) + " " + Quoted(file) +
                  " 3>/dev/null; echo $?"),
            "1\n");

  // Its parent ends while it is held.
  const std::string started = Shell(store + "sh -c '\"$0\" $$ \"$1\" >/dev/null 2>&1 3>&- & echo $!; sleep 0.5' " +
                                    Quoted(helper) + " " + Quoted(file));
  const pid_t pid = std::atoi(started.c_str());
  ASSERT_GT(pid, 0) << started;
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {
    ended = kill(pid, 0) != 0 && errno == ESRCH;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended);
  if (!ended) kill(pid, SIGKILL);
}

// A file refused because a library it loads crashes is tried again once
// that library is mended.
TEST_F(PluginFileRefusalTest, ARefusalForADependencyIsTriedAgainOnceItIsMended) {
  ScratchFolder folder;
  ElfFile elf(RealPlugin().string());
  ASSERT_TRUE(elf.Ok());
  // The dependency: a small library, first with an init that faults.
  const std::filesystem::path library = FixturePluginDir().parent_path() / "RVTestPlain.rvplugin";
  ElfFile dependency(library.string());
  ASSERT_TRUE(dependency.Ok());
  const std::uint64_t init = dependency.DynamicEntry(DT_INIT);
  ASSERT_NE(init, UINT64_MAX);
  dependency.Edit<Elf64_Dyn>(init, [](Elf64_Dyn& d) { d.d_un.d_ptr += 1; });
  ASSERT_TRUE(dependency.Save((folder.Path() / "dep.so").string()));
  ASSERT_TRUE(Rename(elf, "dep.so"));
  ASSERT_TRUE(elf.Save((folder.Path() / "Kyanite.rvplugin").string()));

  EXPECT_TRUE(Scan(folder).empty());
  EXPECT_TRUE(KeptAsRefused((folder.Path() / "Kyanite.rvplugin").string())) << KeptVerdicts();
  EXPECT_NE(KeptVerdicts().find((folder.Path() / "dep.so").string()), std::string::npos) << KeptVerdicts();

  // Checked, not loaded here: this process may have the library's own copy.
  std::filesystem::copy_file(library, folder.Path() / "dep.so", std::filesystem::copy_options::overwrite_existing);
  const std::wstring plugin = win::Utf8ToWide((folder.Path() / "Kyanite.rvplugin").string());
  const Verdict mended = PluginFileCheck::Check({plugin}).front();
  EXPECT_EQ(mended.kind, Verdict::kLoad) << Narrow(mended.why);
  EXPECT_FALSE(mended.fromCache);
  EXPECT_TRUE(PluginFileCheck::Check({plugin}).front().fromCache);
}

// Store folders of trials left behind by a process that was killed go at the
// next check; those of a running check (their lock held) and one being made
// (no lock yet, new) stay, and the check leaves none of its own.
TEST_F(PluginFileRefusalTest, LeftOverTrialFoldersAreRemovedAtTheNextCheck) {
  TempDir temp("rvtmp");
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before ? before : "";
  setenv("TMPDIR", temp.Path().c_str(), 1);
  const std::filesystem::path left = temp / "rvmodulecheck-left", held = temp / "rvmodulecheck-held",
                              making = temp / "rvmodulecheck-making", old = temp / "rvmodulecheck-old";
  for (const auto& dir : {left, held, making, old}) std::filesystem::create_directory(dir);
  for (const auto& dir : {left, held}) std::ofstream(dir / "lock") << "";
  std::ofstream(left / "0.db") << "store";
  const int lock = open((held / "lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(old, longAgo);

  CheckFolder check;
  ASSERT_TRUE(check.made);
  check.Check();
  close(lock);
  if (before) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");

  std::vector<std::string> stayed;
  for (const auto& entry : std::filesystem::directory_iterator(temp.Path()))
    stayed.push_back(entry.path().filename().string());
  std::sort(stayed.begin(), stayed.end());
  EXPECT_EQ(stayed, (std::vector<std::string>{"rvmodulecheck-held", "rvmodulecheck-making"}));
}

}  // namespace test_PluginFileRefusal
