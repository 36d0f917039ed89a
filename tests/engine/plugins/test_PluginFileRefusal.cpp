// Plug-in files whose code or dependencies crash or hang whatever loads
// them: each is tried in a helper process first and refused with one report
// that names it and why, while the other plug-ins of the folder load; the
// verdict is remembered until the file changes. Entries named as plug-ins
// that are no files are named once. The crafted files are copies of a
// real plug-in with one field changed.
#include "PluginHostFixture.h"
#include "support/ElfFile.h"
#include "support/RunProgram.h"

#include "plugins/MultiplePluginManager.h"
#include "win/registry.h"
#include "win/shutdown.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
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
};

bool Rename(ElfFile& elf, const char* name) {
  const std::uint64_t at = elf.LongestNeededName();
  if (at == UINT64_MAX || std::strlen(elf.Bytes().c_str() + at) < std::strlen(name)) return false;
  std::memcpy(elf.Bytes().data() + at, name, std::strlen(name) + 1);
  return true;
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitized helper's fault is caught by the sanitizer's handler, which ends it with status 1.
constexpr const wchar_t* kFaultWhy =
    L"It was refused: a trial load ended with exit status 1. It is tried again once the file changes.";
#else
constexpr const wchar_t* kFaultWhy =
    L"It was refused: a trial load ended with SIGSEGV (Segmentation fault). It is tried again once the file changes.";
#endif

const Craft kCrafts[] = {
    {"the init export marked as an indirect function: its code runs inside the symbol lookup",
     [](ElfFile& elf, const std::filesystem::path&) {
       const std::uint64_t symbol = elf.DynamicSymbol("initRavensight_Protocol_3_5");
       if (symbol == UINT64_MAX) return false;
       elf.Edit<Elf64_Sym>(symbol, [](Elf64_Sym& s) { s.st_info = ELF64_ST_INFO(ELF64_ST_BIND(s.st_info), STT_GNU_IFUNC); });
       return true;
     },
     nullptr},
    {"a dependency that is a FIFO beside it: the loader's open blocks",
     [](ElfFile& elf, const std::filesystem::path& folder) {
       return Rename(elf, "fifo.so") && mkfifo((folder / "fifo.so").c_str(), 0600) == 0;
     },
     L"It was refused: a trial load did not end within 5 seconds. It is tried again once the file changes."},
    {"a dependency that is a damaged library beside it: the loader faults",
     [](ElfFile& elf, const std::filesystem::path& folder) {
       ElfFile damaged((FixturePluginDir() / kValid).string());
       const std::uint64_t dynamic = damaged.FirstSegment(PT_DYNAMIC);
       if (!damaged.Ok() || dynamic == UINT64_MAX) return false;
       damaged.Edit<Elf64_Phdr>(dynamic, [](Elf64_Phdr& s) { s.p_vaddr = 0x7fff00000000; });
       return Rename(elf, "damaged.so") && damaged.Save((folder / "damaged.so").string());
     },
     kFaultWhy},
    {"DT_INIT one byte further into the code: the init faults",
     [](ElfFile& elf, const std::filesystem::path&) {
       const std::uint64_t init = elf.DynamicEntry(DT_INIT);
       if (init == UINT64_MAX) return false;
       elf.Edit<Elf64_Dyn>(init, [](Elf64_Dyn& d) { d.d_un.d_ptr += 1; });
       return true;
     },
     nullptr},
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
    const std::wstring head = L"The plugin crafted.rvplugin is not a valid Ravensight plugin.\r\n";
    EXPECT_EQ(entries[0].text.substr(0, head.size()), head);
    EXPECT_GT(entries[0].text.size(), head.size());
    if (craft.why) {
      EXPECT_EQ(entries[0].text.substr(head.size()), craft.why);
    }

    // Remembered beside the store, and refused the same way at the next start.
    EXPECT_TRUE(KeptAsRefused((folder.Path() / "crafted.rvplugin").string())) << KeptVerdicts();
    const std::wstring first = entries[0].text;
    ClearErrorLog();
    EXPECT_EQ(Scan(folder), std::vector<std::wstring>{L"good.rvplugin"});
    entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, first);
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

}  // namespace test_PluginFileRefusal
