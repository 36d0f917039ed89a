// Damaged library files: a header the system loader trusts that points
// outside the file or the image is refused before the file is mapped, with
// the reason; random damage to the headers never kills the process.
#include "support/ElfFile.h"
#include "support/TempDir.h"
#include "win/module.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>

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
TEST(ModuleDamage, RandomDamageToTheHeadersNeverKillsTheProcess) {
  ElfFile whole(FixturePath(kModuleName));
  ASSERT_TRUE(whole.Ok());
  ASSERT_GT(whole.Bytes().size(), 1024u);
  TempDir dir("rvmodulerandom");
  ASSERT_TRUE(dir.Ok());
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
