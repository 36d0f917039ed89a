#include "ElfImage.h"

#include "ElfMachine.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace win::detail {
namespace {

using elf::kCopy;
using elf::kIRelative;
using elf::kMachine;
using elf::kRelative;

#ifndef DT_RELRSZ
constexpr std::int64_t DT_RELRSZ = 35, DT_RELR = 36, DT_RELRENT = 37;
#endif

// Far beyond any real library; bounds what a damaged field can make us walk.
constexpr std::uint64_t kMaxImageSpan = std::uint64_t{1} << 32;
constexpr std::uint64_t kMaxTlsSize = std::uint64_t{1} << 24;
constexpr unsigned kMaxProgramHeaders = 128;  // the loader copies them onto its stack
constexpr unsigned kMaxVersionEntries = 4096;
// The smallest page the loader may use: what it maps and protects is
// judged at this granularity, which holds for larger pages too.
constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kMaxAlignment = std::uint64_t{1} << 30;
// Each thread's copy of the thread-local data is allocated at its alignment.
constexpr std::uint64_t kMaxTlsAlignment = kMaxTlsSize;
// What is read of a file to check it: its headers and the part of it that
// is mapped, far beyond any plug-in's code and data.
constexpr std::uint64_t kMaxRead = std::uint64_t{512} << 20;

struct Refusal {
  std::string why;
};

[[noreturn]] void Refuse(std::string why) { throw Refusal{std::move(why)}; }

bool Fits(std::uint64_t offset, std::uint64_t count, std::uint64_t unit, std::uint64_t size) {
  if (offset > size) return false;
  if (unit != 0 && count > (size - offset) / unit) return false;
  return true;
}

bool PowerOfTwo(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

std::uint64_t PageDown(std::uint64_t address) { return address & ~(kPage - 1); }
std::uint64_t PageUp(std::uint64_t address) { return PageDown(address + kPage - 1); }

std::string Hex(std::uint64_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[n & 15]);
    n >>= 4;
  } while (n);
  return "0x" + text;
}

class Checker {
 public:
  // `size` bytes of `data` may be read; the file holds `fileSize`.
  Checker(const unsigned char* data, std::size_t size, std::uint64_t fileSize)
      : m_data(data), m_size(size), m_fileSize(fileSize) {}

  void Run() {
    if (!ReadHeader()) return;
    ReadSegments();
    ReadDynamic();
    CheckStrings();
    CountSymbols();
    CheckVersions();
    CheckSymbols();
    CheckRelocations();
    CheckCode();
  }

 private:
  template <typename T>
  T Read(std::uint64_t offset) const {
    T value;
    std::memcpy(&value, m_data + offset, sizeof value);
    return value;
  }

  [[noreturn]] void CutShort(std::uint64_t needed) const {
    Refuse("the file is cut short (" + std::to_string(m_fileSize) + " bytes, the library needs " +
           std::to_string(needed) + ")");
  }

  // The segment whose memory holds [address, address + length).
  const Elf64_Phdr* LoadOf(std::uint64_t address, std::uint64_t length) const {
    for (const Elf64_Phdr& load : m_loads)
      if (address >= load.p_vaddr && length <= load.p_memsz && address - load.p_vaddr <= load.p_memsz - length)
        return &load;
    return nullptr;
  }

  // Whether [address, address + length) comes from the file (not the
  // zeroed tail of a segment).
  bool FileBacked(std::uint64_t address, std::uint64_t length) const {
    const Elf64_Phdr* load = LoadOf(address, length);
    return load && address - load->p_vaddr <= load->p_filesz && length <= load->p_filesz - (address - load->p_vaddr);
  }

  // The file offset of [address, address + length), which must come from
  // the file.
  std::uint64_t FileOf(std::uint64_t address, std::uint64_t length, const char* what) const {
    if (!FileBacked(address, length)) Refuse(std::string(what) + " at " + Hex(address) + " lies outside the image");
    return LoadOf(address, length)->p_offset + (address - LoadOf(address, length)->p_vaddr);
  }

  void InsideImage(std::uint64_t address, std::uint64_t length, const char* what) const {
    if (!LoadOf(address, length)) Refuse(std::string(what) + " at " + Hex(address) + " lies outside the image");
  }

  bool Executable(std::uint64_t address) const {
    const Elf64_Phdr* load = LoadOf(address, 1);
    return load && (load->p_flags & PF_X) && address - load->p_vaddr < load->p_filesz;
  }

  void Code(std::uint64_t address, const char* what) const {
    if (!Executable(address)) Refuse(std::string(what) + " at " + Hex(address) + " is not in the library's code");
  }

  bool Writable(std::uint64_t address, std::uint64_t length) const {
    const Elf64_Phdr* load = LoadOf(address, length);
    return load && ((load->p_flags & PF_W) || m_textRelocations);
  }

  std::uint64_t Tag(std::int64_t tag) const {
    auto it = m_dynamic.find(tag);
    return it == m_dynamic.end() ? 0 : it->second;
  }
  bool Has(std::int64_t tag) const { return m_dynamic.count(tag) != 0; }

  void StringAt(std::uint64_t offset, const char* what) const {
    if (offset >= m_stringSize) Refuse(std::string(what) + " names no string of the library");
  }

  bool ReadHeader() {
    if (m_size < SELFMAG || std::memcmp(m_data, ELFMAG, SELFMAG) != 0) return false;
    if (m_size <= EI_CLASS || m_data[EI_CLASS] != ELFCLASS64) return false;
    if (m_size < sizeof(Elf64_Ehdr)) CutShort(sizeof(Elf64_Ehdr));
    m_header = Read<Elf64_Ehdr>(0);
    const Elf64_Ehdr& h = m_header;
    if (h.e_ident[EI_DATA] != ELFDATA2LSB) Refuse("the library's byte order is not this processor's");
    if (h.e_machine != kMachine) Refuse("the library is built for another processor");
    if (h.e_type != ET_DYN) Refuse("the file is not a shared library");
    if (h.e_phentsize != sizeof(Elf64_Phdr)) Refuse("the program headers have an unknown size");
    if (h.e_phnum == 0 || h.e_phnum > kMaxProgramHeaders)
      Refuse("the library has " + std::to_string(h.e_phnum) + " program headers");
    if (!Fits(h.e_phoff, h.e_phnum, h.e_phentsize, m_size))
      CutShort(h.e_phoff + std::uint64_t{h.e_phnum} * h.e_phentsize);
    if (h.e_shoff != 0 && !Fits(h.e_shoff, h.e_shnum, h.e_shentsize, m_fileSize))
      CutShort(h.e_shoff + std::uint64_t{h.e_shnum} * h.e_shentsize);
    for (unsigned i = 0; i < h.e_phnum; ++i)
      m_segments.push_back(Read<Elf64_Phdr>(h.e_phoff + std::uint64_t{i} * sizeof(Elf64_Phdr)));
    return true;
  }

  void ReadSegments() {
    for (const Elf64_Phdr& s : m_segments) {
      if (s.p_type == PT_LOAD) {
        if (s.p_filesz != 0 && !Fits(s.p_offset, s.p_filesz, 1, m_size)) CutShort(s.p_offset + s.p_filesz);
        if (s.p_filesz > s.p_memsz) Refuse("a segment holds more of the file than of memory");
        if (s.p_vaddr > UINT64_MAX - s.p_memsz) Refuse("a segment ends past the address space");
        // The loader aligns the whole mapping to the largest alignment.
        if (s.p_align > 1 && (!PowerOfTwo(s.p_align) || s.p_align > kMaxAlignment))
          Refuse("a segment has an alignment of " + Hex(s.p_align));
        if ((s.p_vaddr - s.p_offset) % std::max(kPage, s.p_align) != 0)
          Refuse("a segment's address and file offset disagree");
        if (!m_loads.empty() && s.p_vaddr < m_loads.back().p_vaddr + m_loads.back().p_memsz)
          Refuse("the segments overlap or are out of order");
        m_loads.push_back(s);
      }
    }
    if (m_loads.empty()) Refuse("the library has no segment to load");
    const Elf64_Phdr& last = m_loads.back();
    if (last.p_vaddr + last.p_memsz - m_loads.front().p_vaddr > kMaxImageSpan)
      Refuse("the image would span " + Hex(last.p_vaddr + last.p_memsz - m_loads.front().p_vaddr) + " bytes");

    int dynamics = 0;
    for (const Elf64_Phdr& s : m_segments) {
      switch (s.p_type) {
        case PT_DYNAMIC:
          ++dynamics;
          m_dynamicOffset = FileOf(s.p_vaddr, s.p_memsz, "the dynamic section");
          m_dynamicSize = s.p_memsz;
          break;
        case PT_PHDR: {
          const std::uint64_t bytes = std::uint64_t{m_header.e_phnum} * sizeof(Elf64_Phdr);
          if (s.p_memsz < bytes) Refuse("the program header segment is too small");
          const std::uint64_t at = FileOf(s.p_vaddr, bytes, "the program header segment");
          if (std::memcmp(m_data + at, m_data + m_header.e_phoff, bytes) != 0)
            Refuse("the program header segment differs from the program headers");
          break;
        }
        case PT_TLS:
          if (s.p_memsz == 0) break;
          if (s.p_memsz > kMaxTlsSize || s.p_filesz > s.p_memsz || (s.p_align > 1 && !PowerOfTwo(s.p_align)))
            Refuse("the thread-local segment is malformed");
          // The loader divides by it when it places the data beside the
          // thread's own (a library of initial-exec or descriptor accesses).
          if (s.p_align == 0) Refuse("the thread-local segment has no alignment");
          if (s.p_align > kMaxTlsAlignment)
            Refuse("the thread-local segment has an alignment of " + Hex(s.p_align));
          // Only its initial bytes are copied from the image.
          if (s.p_filesz != 0) FileOf(s.p_vaddr, s.p_filesz, "the thread-local segment");
          break;
        case PT_GNU_RELRO:
          CheckRelro(s);
          break;
        case PT_GNU_EH_FRAME:
          InsideImage(s.p_vaddr, s.p_memsz, "the unwinding table");
          break;
        case PT_NOTE:
        case PT_GNU_PROPERTY:
          CheckNotes(s);
          break;
        default:
          break;
      }
    }
    if (dynamics != 1) Refuse("the library has " + std::to_string(dynamics) + " dynamic sections");
  }

  // After relocating, the loader makes the pages wholly inside this segment
  // read-only. A linker may round its end up to a page's end, past its
  // segment's bytes (lld: to the common page size), over the gap to the next
  // segment: what the loader reserved for the image. Those pages must be the
  // image's and no other segment's (which would lose its writes or its code).
  void CheckRelro(const Elf64_Phdr& s) const {
    if (s.p_vaddr > UINT64_MAX - s.p_memsz) Refuse("the read-only-after-relocation segment is malformed");
    const std::uint64_t start = PageDown(s.p_vaddr), end = PageDown(s.p_vaddr + s.p_memsz);
    if (start == end) return;
    const Elf64_Phdr* own = LoadOf(s.p_vaddr, 0);
    bool inside = own && end <= PageUp(m_loads.back().p_vaddr + m_loads.back().p_memsz);
    for (const Elf64_Phdr& load : m_loads)
      if (&load != own && PageDown(load.p_vaddr) < end && start < PageUp(load.p_vaddr + load.p_memsz)) inside = false;
    if (!inside) Refuse("the read-only-after-relocation segment at " + Hex(s.p_vaddr) + " lies outside the image");
  }

  // The loader walks notes (the processor's properties) in the mapped image.
  void CheckNotes(const Elf64_Phdr& s) const {
    const std::uint64_t at = FileOf(s.p_vaddr, s.p_memsz, "a note segment");
    const std::uint64_t align = s.p_align == 8 ? 8 : 4;
    auto round = [align](std::uint64_t n) { return (n + align - 1) & ~(align - 1); };
    std::uint64_t offset = 0;
    while (s.p_memsz - offset >= sizeof(Elf64_Nhdr)) {
      const auto note = Read<Elf64_Nhdr>(at + offset);
      // The description starts, and the next note, at the alignment.
      const std::uint64_t end = round(round(sizeof(Elf64_Nhdr) + std::uint64_t{note.n_namesz}) + note.n_descsz);
      if (end > s.p_memsz - offset) Refuse("a note runs past its segment");
      offset += end;
    }
  }

  void ReadDynamic() {
    bool ended = false;
    for (std::uint64_t i = 0; i + sizeof(Elf64_Dyn) <= m_dynamicSize; i += sizeof(Elf64_Dyn)) {
      const auto entry = Read<Elf64_Dyn>(m_dynamicOffset + i);
      if (entry.d_tag == DT_NULL) {
        ended = true;
        break;
      }
      m_dynamic[entry.d_tag] = entry.d_un.d_val;  // the loader keeps the last of a kind too
      if (entry.d_tag == DT_NEEDED || entry.d_tag == DT_AUXILIARY || entry.d_tag == DT_FILTER)
        m_names.push_back(entry.d_un.d_val);
    }
    if (!ended) Refuse("the dynamic section has no end");
    if (Has(DT_REL) || Has(DT_RELSZ) || Has(DT_RELENT)) Refuse("the library has relocations of an unknown kind");
    if (Has(DT_SYMENT) && Tag(DT_SYMENT) != sizeof(Elf64_Sym)) Refuse("the symbols have an unknown size");
    if (Has(DT_RELAENT) && Tag(DT_RELAENT) != sizeof(Elf64_Rela)) Refuse("the relocations have an unknown size");
    if (Has(DT_RELRENT) && Tag(DT_RELRENT) != sizeof(Elf64_Addr)) Refuse("the relocations have an unknown size");
    if ((Has(DT_JMPREL) || Has(DT_PLTREL)) && Tag(DT_PLTREL) != DT_RELA)
      Refuse("the library has relocations of an unknown kind");
    // The loader reads the entry sizes of the tables it is given without
    // asking whether they are there.
    if ((Has(DT_RELA) && !Has(DT_RELAENT)) || (Has(DT_RELR) && !Has(DT_RELRENT)))
      Refuse("the relocations have an unknown size");
    m_textRelocations = Has(DT_TEXTREL) || (Tag(DT_FLAGS) & DF_TEXTREL);
  }

  void CheckStrings() {
    if (!Has(DT_STRTAB) || !Has(DT_STRSZ) || Tag(DT_STRSZ) == 0) Refuse("the library has no string table");
    m_stringSize = Tag(DT_STRSZ);
    const std::uint64_t at = FileOf(Tag(DT_STRTAB), m_stringSize, "the string table");
    if (m_data[at + m_stringSize - 1] != 0) Refuse("the string table has no end");
    for (std::uint64_t name : m_names) StringAt(name, "a library it needs");
    for (std::int64_t tag : {DT_SONAME, DT_RPATH, DT_RUNPATH, DT_AUDIT, DT_DEPAUDIT})
      if (Has(tag)) StringAt(Tag(tag), "a dynamic entry");
  }

  // The loader learns how many symbols there are only from the hash tables:
  // every index it can reach through them must be a symbol of the table.
  void CountSymbols() {
    if (Has(DT_GNU_HASH)) {
      const std::uint64_t address = Tag(DT_GNU_HASH);
      const std::uint64_t at = FileOf(address, 16, "the symbol hash table");
      const auto buckets = Read<std::uint32_t>(at);
      const auto bias = Read<std::uint32_t>(at + 4);
      const auto words = Read<std::uint32_t>(at + 8);
      if (buckets == 0 || !PowerOfTwo(words)) Refuse("the symbol hash table is malformed");
      const std::uint64_t bucketsAt =
          FileOf(address + 16, std::uint64_t{words} * 8 + std::uint64_t{buckets} * 4, "the symbol hash table") +
          std::uint64_t{words} * 8;
      std::uint32_t highest = 0;
      for (std::uint32_t b = 0; b < buckets; ++b) {
        const auto first = Read<std::uint32_t>(bucketsAt + std::uint64_t{b} * 4);
        if (first != 0 && first < bias) Refuse("the symbol hash table is malformed");
        highest = std::max(highest, first);
      }
      m_symbols = bias;
      if (highest != 0) {
        // Chains are contiguous: the one of the highest bucket ends last.
        const std::uint64_t chains = address + 16 + std::uint64_t{words} * 8 + std::uint64_t{buckets} * 4;
        std::uint64_t index = highest;
        while (!(Read<std::uint32_t>(FileOf(chains + (index - bias) * 4, 4, "the symbol hash table")) & 1)) ++index;
        m_symbols = index + 1;
      }
    } else if (Has(DT_HASH)) {
      const std::uint64_t address = Tag(DT_HASH);
      const std::uint64_t at = FileOf(address, 8, "the symbol hash table");
      const auto buckets = Read<std::uint32_t>(at);
      const auto chains = Read<std::uint32_t>(at + 4);
      if (buckets == 0) Refuse("the symbol hash table is malformed");
      const std::uint64_t words = std::uint64_t{buckets} + chains;
      const std::uint64_t table = FileOf(address + 8, words * 4, "the symbol hash table");
      for (std::uint64_t i = 0; i < words; ++i)
        if (Read<std::uint32_t>(table + i * 4) >= chains) Refuse("the symbol hash table is malformed");
      CheckChainsEnd(table + std::uint64_t{buckets} * 4, chains);
      m_symbols = chains;
    } else {
      Refuse("the library has no symbol hash table");
    }
  }

  // A loop in the chains of the older hash table would make a lookup spin.
  void CheckChainsEnd(std::uint64_t chainAt, std::uint32_t count) const {
    std::vector<unsigned char> state(count, 0);  // 0 unseen, 1 on the walk, 2 ends
    for (std::uint32_t start = 0; start < count; ++start) {
      std::vector<std::uint32_t> walk;
      std::uint32_t i = start;
      while (i != 0 && state[i] == 0) {
        state[i] = 1;
        walk.push_back(i);
        i = Read<std::uint32_t>(chainAt + std::uint64_t{i} * 4);
      }
      if (i != 0 && state[i] == 1) Refuse("the symbol hash table has a loop");
      for (std::uint32_t w : walk) state[w] = 2;
    }
  }

  void CheckSymbols() {
    if (!Has(DT_SYMTAB)) Refuse("the library has no symbol table");
    for (std::uint64_t i = 0; i < m_symbols; ++i) CheckSymbol(i);
  }

  // The hash tables bound the symbols a lookup reaches; a relocation may
  // name one past them (a library that exports nothing hashes none), which
  // must then be in the file too.
  void CheckSymbol(std::uint64_t index) const {
    const Elf64_Sym symbol = Read<Elf64_Sym>(
        FileOf(Tag(DT_SYMTAB) + index * sizeof(Elf64_Sym), sizeof(Elf64_Sym), "the symbol table"));
    StringAt(symbol.st_name, "a symbol");
    if (Has(DT_VERSYM)) {
      const auto version = Read<std::uint16_t>(FileOf(Tag(DT_VERSYM) + index * 2, 2, "the symbol versions"));
      if ((version & 0x7fff) > m_highestVersion) Refuse("a symbol has a version the library lacks");
    }
    if (symbol.st_shndx == SHN_UNDEF) {
      // The loader binds a local or non-default reference to the library
      // itself: to its first byte, which is no function.
      const unsigned bind = ELF64_ST_BIND(symbol.st_info);
      if (index != 0 && (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT || (bind != STB_GLOBAL && bind != STB_WEAK)))
        Refuse("an imported symbol is bound to the library itself");
      return;
    }
    if (symbol.st_shndx == SHN_ABS) return;
    const unsigned type = ELF64_ST_TYPE(symbol.st_info);
    if (type == STT_TLS) return;
    if (type == STT_FUNC || type == STT_GNU_IFUNC)
      Code(symbol.st_value, "a function");
    else if (!LoadOf(symbol.st_value, 0))
      Refuse("a symbol at " + Hex(symbol.st_value) + " lies outside the image");
  }

  // Version needs and definitions are walked by their next-offsets; every
  // symbol's version index must name one of them.
  void CheckVersions() {
    unsigned highest = 1;
    auto walk = [&](std::int64_t tag, std::uint64_t entrySize, auto&& visit) {
      if (!Has(tag)) return;
      std::uint64_t address = Tag(tag);
      for (unsigned n = 0;; ++n) {
        if (n == kMaxVersionEntries) Refuse("the version table has no end");
        const std::uint64_t next = visit(FileOf(address, entrySize, "the version table"), address);
        if (next == 0) break;
        address += next;
      }
    };
    walk(DT_VERNEED, sizeof(Elf64_Verneed), [&](std::uint64_t at, std::uint64_t address) {
      const auto need = Read<Elf64_Verneed>(at);
      StringAt(need.vn_file, "a version");
      std::uint64_t aux = address + need.vn_aux;
      for (unsigned n = 0; n < need.vn_cnt; ++n) {
        if (n == kMaxVersionEntries) Refuse("the version table has no end");
        const auto item = Read<Elf64_Vernaux>(FileOf(aux, sizeof(Elf64_Vernaux), "the version table"));
        StringAt(item.vna_name, "a version");
        highest = std::max<unsigned>(highest, item.vna_other & 0x7fff);
        if (item.vna_next == 0) break;
        aux += item.vna_next;
      }
      return std::uint64_t{need.vn_next};
    });
    walk(DT_VERDEF, sizeof(Elf64_Verdef), [&](std::uint64_t at, std::uint64_t address) {
      const auto def = Read<Elf64_Verdef>(at);
      highest = std::max<unsigned>(highest, def.vd_ndx & 0x7fff);
      if (def.vd_cnt != 0)
        StringAt(Read<Elf64_Verdaux>(FileOf(address + def.vd_aux, sizeof(Elf64_Verdaux), "the version table")).vda_name,
                 "a version");
      return std::uint64_t{def.vd_next};
    });
    m_highestVersion = highest;
  }

  void CheckRelocations() {
    if (Has(DT_RELA)) CheckRelaTable(Tag(DT_RELA), Tag(DT_RELASZ), Tag(DT_RELACOUNT));
    if (Has(DT_JMPREL)) CheckRelaTable(Tag(DT_JMPREL), Tag(DT_PLTRELSZ), 0);
    if (Has(DT_RELR)) CheckRelrTable(Tag(DT_RELR), Tag(DT_RELRSZ));
  }

  void CheckRelaTable(std::uint64_t address, std::uint64_t bytes, std::uint64_t relative) {
    if (bytes % sizeof(Elf64_Rela) != 0) Refuse("a relocation table has a broken size");
    const std::uint64_t at = FileOf(address, bytes, "a relocation table");
    const std::uint64_t count = bytes / sizeof(Elf64_Rela);
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto r = Read<Elf64_Rela>(at + i * sizeof(Elf64_Rela));
      const std::uint32_t type = ELF64_R_TYPE(r.r_info);
      const std::uint64_t symbol = ELF64_R_SYM(r.r_info);
      // The loader takes the first ones as relative without looking.
      if (i < relative && type != kRelative) Refuse("a relative relocation is of another kind");
      if (type == kCopy) Refuse("the library has a copy relocation");
      if (symbol >= m_symbols) {
        if (!FileBacked(Tag(DT_SYMTAB) + symbol * sizeof(Elf64_Sym), sizeof(Elf64_Sym)))
          Refuse("a relocation names no symbol of the library");
        CheckSymbol(symbol);
      }
      if (!Writable(r.r_offset, sizeof(Elf64_Addr)))
        Refuse("a relocation at " + Hex(r.r_offset) + " lies outside the image's data");
      if (type == kIRelative) Code(static_cast<std::uint64_t>(r.r_addend), "a resolver");
      if (!InFunctionArray(r.r_offset)) continue;
      if (type == kRelative || type == kIRelative)
        m_relocated[r.r_offset] = static_cast<std::uint64_t>(r.r_addend);
      else if (symbol != 0)
        m_relocated[r.r_offset] = kBySymbol;
    }
  }

  void CheckRelrTable(std::uint64_t address, std::uint64_t bytes) {
    if (bytes % sizeof(Elf64_Addr) != 0) Refuse("a relocation table has a broken size");
    const std::uint64_t at = FileOf(address, bytes, "a relocation table");
    std::uint64_t base = 0;
    auto relocate = [&](std::uint64_t where) {
      if (!Writable(where, sizeof(Elf64_Addr)))
        Refuse("a relocation at " + Hex(where) + " lies outside the image's data");
      if (InFunctionArray(where))
        m_relocated[where] = Read<std::uint64_t>(FileOf(where, sizeof(Elf64_Addr), "a relocated word"));
    };
    for (std::uint64_t i = 0; i < bytes / sizeof(Elf64_Addr); ++i) {
      const auto entry = Read<std::uint64_t>(at + i * sizeof(Elf64_Addr));
      if ((entry & 1) == 0) {
        relocate(entry);
        base = entry + sizeof(Elf64_Addr);
      } else {
        for (unsigned bit = 1; bit < 64; ++bit)
          if ((entry >> bit) & 1) relocate(base + (bit - 1) * sizeof(Elf64_Addr));
        base += 63 * sizeof(Elf64_Addr);
      }
    }
  }

  bool InFunctionArray(std::uint64_t address) const {
    for (auto [tag, sizeTag] : {std::pair{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, std::pair{DT_FINI_ARRAY, DT_FINI_ARRAYSZ}})
      if (Has(tag) && address >= Tag(tag) && address - Tag(tag) < Tag(sizeTag)) return true;
    return false;
  }

  // The functions the loader calls when it opens and closes the library.
  void CheckCode() const {
    if (Has(DT_INIT)) Code(Tag(DT_INIT), "the start-up function");
    if (Has(DT_FINI)) Code(Tag(DT_FINI), "the closing function");
    CheckFunctionArray(DT_INIT_ARRAY, DT_INIT_ARRAYSZ);
    CheckFunctionArray(DT_FINI_ARRAY, DT_FINI_ARRAYSZ);
    if (Has(DT_PLTGOT) && !Writable(Tag(DT_PLTGOT), 3 * sizeof(Elf64_Addr)))
      Refuse("the global offset table lies outside the image's data");
  }

  void CheckFunctionArray(std::int64_t tag, std::int64_t sizeTag) const {
    if (!Has(tag)) return;
    const std::uint64_t address = Tag(tag), bytes = Tag(sizeTag);
    if (bytes % sizeof(Elf64_Addr) != 0 || !Writable(address, bytes))
      Refuse("a table of start-up functions lies outside the image's data");
    // In a library each entry gets its address from a relocation.
    for (std::uint64_t slot = address; slot < address + bytes; slot += sizeof(Elf64_Addr)) {
      auto it = m_relocated.find(slot);
      if (it == m_relocated.end()) Refuse("a start-up function at " + Hex(slot) + " is not relocated");
      if (it->second != kBySymbol) Code(it->second, "a start-up function");
    }
  }

  static constexpr std::uint64_t kBySymbol = UINT64_MAX;

  const unsigned char* m_data;
  std::uint64_t m_size;
  std::uint64_t m_fileSize;
  Elf64_Ehdr m_header{};
  std::vector<Elf64_Phdr> m_segments;
  std::vector<Elf64_Phdr> m_loads;
  std::uint64_t m_dynamicOffset = 0;
  std::uint64_t m_dynamicSize = 0;
  std::map<std::int64_t, std::uint64_t> m_dynamic;
  std::vector<std::uint64_t> m_names;
  bool m_textRelocations = false;
  std::uint64_t m_stringSize = 0;
  std::uint64_t m_symbols = 0;
  unsigned m_highestVersion = 1;
  std::map<std::uint64_t, std::uint64_t> m_relocated;  // start-up function slots: the value, or kBySymbol
};

// How much of a file the check reads, judged from the bytes read so far:
// the header, then the program headers, then every segment's file part.
// A damaged field only asks for more (bounded by the file); the check then
// refuses it.
std::uint64_t BytesToCheck(const unsigned char* data, std::uint64_t size) {
  if (size < sizeof(Elf64_Ehdr)) return size;
  Elf64_Ehdr h;
  std::memcpy(&h, data, sizeof h);
  // What is no 64-bit ELF file, or has headers the check refuses, needs no more.
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
      h.e_phentsize != sizeof(Elf64_Phdr) || h.e_phnum > kMaxProgramHeaders || h.e_phoff > kMaxRead)
    return size;
  const std::uint64_t headersEnd = h.e_phoff + std::uint64_t{h.e_phnum} * sizeof(Elf64_Phdr);
  if (headersEnd > size) return headersEnd;
  std::uint64_t end = size;
  for (unsigned i = 0; i < h.e_phnum; ++i) {
    Elf64_Phdr s;
    std::memcpy(&s, data + h.e_phoff + std::uint64_t{i} * sizeof s, sizeof s);
    if (s.p_type == PT_LOAD && s.p_offset <= UINT64_MAX - s.p_filesz) end = std::max(end, s.p_offset + s.p_filesz);
  }
  return end;
}

// Reads [from, to) of the file into bytes; false when the file ends sooner.
bool ReadPart(int fd, std::vector<unsigned char>& bytes, std::uint64_t from, std::uint64_t to, int& error) {
  bytes.resize(to);
  while (from < to) {
    const ssize_t got = pread(fd, bytes.data() + from, to - from, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) return false;
    from += static_cast<std::uint64_t>(got);
  }
  return true;
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::string ElfImage::Fault() const {
  try {
    Checker(m_data, m_size, m_size).Run();
    return {};
  } catch (const Refusal& refusal) {
    return refusal.why;
  }
}

std::string ElfImage::FaultOfFile(const std::string& path) {
  // Non-blocking, so that a FIFO opens at once and is then seen for what it is.
  const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return {};  // the loader says what is missing
  struct stat before {};
  if (fstat(file.fd, &before) != 0) return {};
  if (!S_ISREG(before.st_mode)) return "not a regular file";
  const auto fileSize = static_cast<std::uint64_t>(before.st_size);
  // Read, not mapped: a mapped file cut short meanwhile faults on the first
  // page past its new end.
  std::vector<unsigned char> bytes;
  std::uint64_t have = 0;
  int error = 0;
  for (std::uint64_t want = std::min<std::uint64_t>(fileSize, sizeof(Elf64_Ehdr)); want > have;
       want = std::min(fileSize, BytesToCheck(bytes.data(), have))) {
    if (want > kMaxRead)
      return "the library's headers and segments take " + std::to_string(want) +
             " bytes of the file, more than any plug-in holds";
    if (!ReadPart(file.fd, bytes, have, want, error))
      return error ? std::string("the file cannot be read (") + std::strerror(error) + ")"
                   : "the file changed while it was checked";
    have = want;
  }
  struct stat after {};
  if (fstat(file.fd, &after) != 0 || after.st_size != before.st_size ||
      after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
    return "the file changed while it was checked";
  try {
    Checker(bytes.data(), have, fileSize).Run();
    return {};
  } catch (const Refusal& refusal) {
    return refusal.why;
  }
}

}  // namespace win::detail
