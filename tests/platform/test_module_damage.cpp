// Damaged library files: a header the system loader trusts that points
// outside the file or the image is refused before the file is mapped, with
// the reason; random damage to the headers never kills the process. Valid
// libraries of every linker and layout load; a file changing while it is
// checked is refused, never a fault.
#include "ElfImage.h"
#include "support/ElfFile.h"
#include "support/TempDir.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_module_damage {

using namespace win;

namespace {

std::string FixturePath(const std::wstring& name) { return WideToUtf8(GetProgramFolder() + L"/fixtures/" + name); }
const std::wstring kModuleName = L"RVTestModule.rvplugin";
constexpr std::uint64_t kFar = 0x7fff00000000;

// Edits a field of a header found through the file's own headers.
template <typename T, typename Change>
void EditAt(ElfFile& file, std::uint64_t offset, Change change) {
  ASSERT_NE(offset, UINT64_MAX) << "the fixture lacks the field";
  file.Edit<T>(offset, change);
}

void EditSegment(ElfFile& file, std::uint64_t at, const std::function<void(Elf64_Phdr&)>& change) {
  EditAt<Elf64_Phdr>(file, at, change);
}

void SetDynamic(ElfFile& file, std::int64_t tag, std::uint64_t value) {
  EditAt<Elf64_Dyn>(file, file.DynamicEntry(tag), [value](Elf64_Dyn& d) { d.d_un.d_val = value; });
}

}  // namespace

TEST(ModuleDamage, HeadersPointingOutsideTheFileOrImageAreRefusedWithTheReason) {
  ElfFile whole(FixturePath(kModuleName));
  ASSERT_TRUE(whole.Ok());
  TempDir dir("rvmoduledamage");
  ASSERT_TRUE(dir.Ok());
  struct Case {
    const char* what;
    std::function<void(ElfFile&)> damage;
    const wchar_t* says;
  } cases[] = {
      {"dynamic segment far outside the image",
       [](ElfFile& f) { EditSegment(f, f.FirstSegment(PT_DYNAMIC), [](Elf64_Phdr& s) { s.p_vaddr = kFar; }); },
       L"the dynamic section at 0x7fff00000000 lies outside the image"},
      {"dynamic segment running past its segment",
       [](ElfFile& f) { EditSegment(f, f.FirstSegment(PT_DYNAMIC), [](Elf64_Phdr& s) { s.p_memsz = kFar; }); },
       L"the dynamic section"},
      {"dynamic section without its end",
       [](ElfFile& f) {
         EditSegment(f, f.FirstSegment(PT_DYNAMIC), [](Elf64_Phdr& s) { s.p_memsz = sizeof(Elf64_Dyn); });
       },
       L"the dynamic section has no end"},
      {"segment past the file's end",
       [](ElfFile& f) {
         const auto size = f.Bytes().size();
         EditSegment(f, f.FirstSegment(PT_LOAD), [size](Elf64_Phdr& s) { s.p_offset = size; });
       },
       L"cut short"},
      {"last segment far from the others",
       [](ElfFile& f) { EditSegment(f, f.LastSegment(PT_LOAD), [](Elf64_Phdr& s) { s.p_vaddr += kFar; }); },
       L"the image would span"},
      {"segments out of order",
       [](ElfFile& f) { EditSegment(f, f.LastSegment(PT_LOAD), [](Elf64_Phdr& s) { s.p_vaddr %= 4096; }); },
       L"the segments overlap or are out of order"},
      {"segment holding more file than memory",
       [](ElfFile& f) { EditSegment(f, f.FirstSegment(PT_LOAD), [](Elf64_Phdr& s) { s.p_memsz = 0; }); },
       L"more of the file than of memory"},
      {"65535 program headers",
       [](ElfFile& f) { EditAt<Elf64_Ehdr>(f, 0, [](Elf64_Ehdr& h) { h.e_phnum = 0xffff; }); },
       L"the library has 65535 program headers"},
      {"note running past its segment",
       [](ElfFile& f) {
         const auto note = f.Read<Elf64_Phdr>(f.FirstSegment(PT_NOTE));
         EditAt<Elf64_Nhdr>(f, note.p_offset, [](Elf64_Nhdr& n) { n.n_descsz = 0xffffff; });
       },
       L"a note runs past its segment"},
      {"read-only-after-relocation pages over the next segment's",
       [](ElfFile& f) {
         EditSegment(f, f.FirstSegment(PT_GNU_RELRO), [](Elf64_Phdr& s) { s.p_memsz += 0x3000; });
       },
       L"the read-only-after-relocation segment at"},
      {"read-only-after-relocation pages past the image",
       [](ElfFile& f) { EditSegment(f, f.FirstSegment(PT_GNU_RELRO), [](Elf64_Phdr& s) { s.p_memsz = kFar; }); },
       L"the read-only-after-relocation segment at"},
      {"string table far outside", [](ElfFile& f) { SetDynamic(f, DT_STRTAB, kFar); }, L"the string table at 0x7fff"},
      {"string table larger than the image",
       [](ElfFile& f) { SetDynamic(f, DT_STRSZ, kFar); }, L"the string table"},
      {"needed library named outside the strings",
       [](ElfFile& f) { SetDynamic(f, DT_NEEDED, kFar); }, L"a library it needs names no string"},
      {"symbol table far outside", [](ElfFile& f) { SetDynamic(f, DT_SYMTAB, kFar); }, L"the symbol table"},
      {"symbol entries of another size",
       [](ElfFile& f) { SetDynamic(f, DT_SYMENT, 7); }, L"the symbols have an unknown size"},
      {"hash table without buckets",
       [](ElfFile& f) {
         EditAt<std::uint32_t>(f, f.OffsetOf(f.DynamicValue(DT_GNU_HASH)), [](std::uint32_t& n) { n = 0; });
       },
       L"the symbol hash table is malformed"},
      {"hash bucket past the symbols",
       [](ElfFile& f) {
         const std::uint64_t at = f.OffsetOf(f.DynamicValue(DT_GNU_HASH));
         const auto words = f.Read<std::uint32_t>(at + 8);
         EditAt<std::uint32_t>(f, at + 16 + std::uint64_t{words} * 8, [](std::uint32_t& b) { b = 0x7fffffff; });
       },
       L"the symbol hash table"},
      {"no hash table",
       [](ElfFile& f) {
         EditAt<Elf64_Dyn>(f, f.DynamicEntry(DT_GNU_HASH), [](Elf64_Dyn& d) { d.d_tag = DT_DEBUG; });
       },
       L"the library has no symbol hash table"},
      {"imported function bound to the library itself",
       [](ElfFile& f) {
         EditAt<Elf64_Sym>(f, f.OffsetOf(f.DynamicValue(DT_SYMTAB)) + sizeof(Elf64_Sym),
                           [](Elf64_Sym& s) { s.st_other = STV_PROTECTED; });
       },
       L"an imported symbol is bound to the library itself"},
      {"relocation table far outside", [](ElfFile& f) { SetDynamic(f, DT_RELA, kFar); }, L"a relocation table"},
      {"relocation table larger than the image",
       [](ElfFile& f) { SetDynamic(f, DT_RELASZ, 0x7fff0000 * sizeof(Elf64_Rela)); }, L"a relocation table"},
      {"relocation writing far outside",
       [](ElfFile& f) {
         EditAt<Elf64_Rela>(f, f.OffsetOf(f.DynamicValue(DT_RELA)), [](Elf64_Rela& r) { r.r_offset = kFar; });
       },
       L"a relocation at 0x7fff00000000 lies outside the image's data"},
      {"relocation writing into the code",
       [](ElfFile& f) {
         const auto init = f.DynamicValue(DT_INIT);
         EditAt<Elf64_Rela>(f, f.OffsetOf(f.DynamicValue(DT_RELA)), [init](Elf64_Rela& r) { r.r_offset = init; });
       },
       L"lies outside the image's data"},
      {"relocation naming a symbol the table lacks",
       [](ElfFile& f) {
         EditAt<Elf64_Rela>(f, f.OffsetOf(f.DynamicValue(DT_JMPREL)),
                            [](Elf64_Rela& r) { r.r_info = ELF64_R_INFO(0xffffff, ELF64_R_TYPE(r.r_info)); });
       },
       L"a relocation names no symbol of the library"},
      {"start-up function outside the code", [](ElfFile& f) { SetDynamic(f, DT_INIT, kFar); },
       L"the start-up function at 0x7fff00000000 is not in the library's code"},
      {"start-up function table far outside", [](ElfFile& f) { SetDynamic(f, DT_INIT_ARRAY, kFar); },
       L"a table of start-up functions"},
      {"symbol version the library lacks",
       [](ElfFile& f) {
         EditAt<std::uint16_t>(f, f.OffsetOf(f.DynamicValue(DT_VERSYM)) + 2, [](std::uint16_t& v) { v = 0x7ffe; });
       },
       L"a symbol has a version the library lacks"},
      {"version need naming no string",
       [](ElfFile& f) {
         EditAt<Elf64_Verneed>(f, f.OffsetOf(f.DynamicValue(DT_VERNEED)), [](Elf64_Verneed& v) { v.vn_next = 0; });
         EditAt<Elf64_Verneed>(f, f.OffsetOf(f.DynamicValue(DT_VERNEED)),
                               [](Elf64_Verneed& v) { v.vn_file = 0x7fffffff; });
       },
       L"a version names no string"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElfFile copy = whole;
    c.damage(copy);
    if (testing::Test::HasFatalFailure()) return;
    const std::string path = (dir / ("Damaged" + std::to_string(n++) + ".rvplugin")).string();
    ASSERT_TRUE(copy.Save(path));
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(Utf8ToWide(path)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_NE(GetLoadError().find(Utf8ToWide(path) + L": "), std::wstring::npos) << WideToUtf8(GetLoadError());
    EXPECT_NE(GetLoadError().find(c.says), std::wstring::npos) << WideToUtf8(GetLoadError());
  }
  // The undamaged copy loads.
  const std::string sound = (dir / "Sound.rvplugin").string();
  ASSERT_TRUE(whole.Save(sound));
  HMODULE h = LoadLibrary(Utf8ToWide(sound));
  EXPECT_NE(h, nullptr) << WideToUtf8(GetLoadError());
  if (h) FreeLibrary(h);
}

// Eight random bytes changed in the first KB (the ELF header, the program
// headers, the notes, the hash and the first symbols), each copy loaded in a
// child process: the child must end by itself, the copy loaded or refused.
// The test module as GNU ld links it, and as lld does with thread-local data.
TEST(ModuleDamage, RandomDamageToTheHeadersNeverKillsTheProcess) {
  TempDir dir("rvmodulerandom");
  ASSERT_TRUE(dir.Ok());
  for (const std::wstring& fixture : {kModuleName, std::wstring(L"linked/RVLinked-lld-tls-8192.rvplugin")}) {
    SCOPED_TRACE(WideToUtf8(fixture));
    ElfFile whole(FixturePath(fixture));
    ASSERT_TRUE(whole.Ok());
    ASSERT_GT(whole.Bytes().size(), 1024u);
    constexpr unsigned kCopies = 300;
    unsigned refused = 0;
    for (unsigned seed = 1; seed <= kCopies; ++seed) {
      ElfFile copy = whole;
      std::mt19937 random(seed);
      for (int i = 0; i < 8; ++i) {
        const std::size_t at = random() % 1024;
        copy.Bytes()[at] = static_cast<char>(random());
      }
      const std::string path = (dir / ("Random" + std::to_string(seed) + ".rvplugin")).string();
      ASSERT_TRUE(copy.Save(path));
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        alarm(30);
        HMODULE h = LoadLibrary(Utf8ToWide(path));
        if (h) FreeLibrary(h);
        _exit(h ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << "seed " << seed << ": the load killed the process (signal "
                                     << WTERMSIG(status) << ")";
      if (WEXITSTATUS(status) == 1) ++refused;
      std::remove(path.c_str());
    }
    // Most damage there is refused; what is left changed nothing the loader uses.
    EXPECT_GT(refused, kCopies / 4);
  }
}

namespace {

struct Variant {
  std::string file, symbol, linker, options;
};

// The valid libraries the build linked (tests/fixtures/CMakeLists.txt).
std::vector<Variant> LinkedVariants() {
  std::ifstream list(FixturePath(L"linked/variants.txt"));
  std::vector<Variant> variants;
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    Variant v;
    fields >> v.file >> v.symbol >> v.linker;
    std::getline(fields, v.options);
    if (!v.file.empty()) variants.push_back(v);
  }
  return variants;
}

}  // namespace

// What the system loader takes must load, and tells its strings unloaded
// too: the test module linked by GNU ld,
// gold and lld, with immediate binding, without RELRO, with packed relative
// relocations, the older hash table, 2 MB and 64 KB pages, separate segments
// and thread-local data aligned 8192, and the POP3 plug-in relinked by lld.
TEST(ModuleDamage, ValidLibrariesOfEveryLinkerAndLayoutLoad) {
  const std::vector<Variant> variants = LinkedVariants();
  for (const char* linker : {"bfd", "gold", "lld"}) {
    const bool built = std::any_of(variants.begin(), variants.end(), [&](const Variant& v) { return v.linker == linker; });
    EXPECT_TRUE(built) << "no library linked by " << linker << " (scripts/install-deps installs the linkers)";
  }
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.file + " (" + v.linker + v.options + ")");
    const std::wstring path = Utf8ToWide(FixturePath(L"linked/" + Utf8ToWide(v.file)));
    // Read from the file before it is loaded (relocations with addends or
    // packed ones), as the loaded module gives it.
    std::wstring fromFile;
    EXPECT_TRUE(LoadFileString(path, 3, fromFile));
    HMODULE h = LoadLibrary(path);
    EXPECT_NE(h, nullptr) << WideToUtf8(GetLoadError());
    if (!h) continue;
    EXPECT_NE(GetProcAddress(h, v.symbol.c_str()), nullptr);
    std::wstring loaded;
    EXPECT_TRUE(LoadString(h, 3, loaded));
    EXPECT_EQ(fromFile, loaded);
    if (auto attaches = reinterpret_cast<int (*)()>(GetProcAddress(h, "rvtest_attach_count"))) {
      EXPECT_EQ(attaches(), 1);
    }
    // Each thread's copy of the thread-local data at its alignment.
    if (auto sound = reinterpret_cast<int (*)()>(GetProcAddress(h, "rvtest_tls_sound"))) {
      EXPECT_EQ(sound(), 1);
      int other = 0;
      std::thread([&] { other = sound(); }).join();
      EXPECT_EQ(other, 1);
    }
    FreeLibrary(h);
  }
}

// Thread-local segments the loader cannot place: with no alignment it
// divides by zero placing initial-exec data; beyond any real alignment each
// thread's copy cannot be allocated.
TEST(ModuleDamage, ThreadLocalSegmentsTheLoaderCannotPlaceAreRefused) {
  TempDir dir("rvmoduletls");
  ASSERT_TRUE(dir.Ok());
  struct Case {
    const wchar_t* fixture;
    std::function<void(Elf64_Phdr&)> damage;
    const wchar_t* says;
  } cases[] = {
      {L"linked/RVLinked-bfd-tls-initial-exec.rvplugin", [](Elf64_Phdr& s) { s.p_align = 0; },
       L"the thread-local segment has no alignment"},
      {L"linked/RVLinked-lld-tls-8192.rvplugin", [](Elf64_Phdr& s) { s.p_align = std::uint64_t{1} << 40; },
       L"the thread-local segment has an alignment of 0x10000000000"},
      {L"linked/RVLinked-gold-tls-8192.rvplugin", [](Elf64_Phdr& s) { s.p_align = 3; },
       L"the thread-local segment is malformed"},
      {L"linked/RVLinked-bfd-tls-8192.rvplugin", [](Elf64_Phdr& s) { s.p_vaddr = kFar; },
       L"the thread-local segment at 0x7fff00000000 lies outside the image"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.fixture));
    ElfFile copy(FixturePath(c.fixture));
    ASSERT_TRUE(copy.Ok());
    EditSegment(copy, copy.FirstSegment(PT_TLS), c.damage);
    if (testing::Test::HasFatalFailure()) return;
    const std::string path = (dir / ("Tls" + std::to_string(n++) + ".rvplugin")).string();
    ASSERT_TRUE(copy.Save(path));
    EXPECT_EQ(LoadLibrary(Utf8ToWide(path)), nullptr);
    EXPECT_NE(GetLoadError().find(c.says), std::wstring::npos) << WideToUtf8(GetLoadError());
  }
}

// A plug-in replaced while the check reads it: cut short and written again
// over and over by another thread. Each check ends with a verdict (the
// whole file, or refused as cut short or changed), never with a fault (a
// mapped file faults on the first page past its new end). In a child, so
// that a fault fails the test instead of ending it.
TEST(ModuleDamage, AFileCutShortWhileItIsCheckedIsRefusedNeverAFault) {
  ElfFile whole(FixturePath(kModuleName));
  ASSERT_TRUE(whole.Ok());
  TempDir dir("rvmodulecut");
  ASSERT_TRUE(dir.Ok());
  const std::string path = (dir / "Replaced.rvplugin").string();
  ASSERT_TRUE(whole.Save(path));
  const std::string& bytes = whole.Bytes();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(120);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) _exit(3);
      for (std::size_t cut = 0; !stop; cut = (cut + 4093) % bytes.size()) {
        if (ftruncate(fd, static_cast<off_t>(cut)) != 0) _exit(3);
        if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) _exit(3);
      }
      close(fd);
    });
    unsigned accepted = 0, refused = 0;
    for (unsigned i = 0; i < 20000; ++i) (win::detail::ElfImage::FaultOfFile(path).empty() ? accepted : refused)++;
    stop = true;
    writer.join();
    _exit(accepted > 0 && refused > 0 ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the check killed the process (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the file was never seen both whole and changing";
}

}  // namespace test_module_damage
