/*
 * Finds structures in a 64-bit ELF image held as bytes. Program headers are indexed from e_phoff,
 * and the dynamic segment is walked entry by entry until DT_NULL. Addresses held in dynamic
 * entries become file offsets through the PT_LOAD segments. Every lookup returns a file offset, or
 * UINT64_MAX when nothing matches, so a result can go straight to Read or Edit.
 */
#include "support/ElfFile.h"

#include <fstream>
#include <iterator>

ElfFile::ElfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  m_bytes.assign(std::istreambuf_iterator<char>(in), {});
  // Ok needs the whole ELF header to fit, the ELF magic and the 64-bit class; byte order and file
  // type are not looked at.
  m_ok = m_bytes.size() >= sizeof(Elf64_Ehdr) && std::memcmp(m_bytes.data(), ELFMAG, SELFMAG) == 0 &&
         m_bytes[EI_CLASS] == ELFCLASS64;
}

bool ElfFile::Save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
  return static_cast<bool>(out);
}

// With e_phoff 64, index 2 is at 64 + 2 * 56 = 176.
std::uint64_t ElfFile::SegmentAt(unsigned index) const { return Header().e_phoff + index * sizeof(Elf64_Phdr); }

std::uint64_t ElfFile::FirstSegment(std::uint32_t type) const {
  for (unsigned i = 0; i < Header().e_phnum; ++i)
    if (Read<Elf64_Phdr>(SegmentAt(i)).p_type == type) return SegmentAt(i);
  return UINT64_MAX;
}

std::uint64_t ElfFile::LastSegment(std::uint32_t type) const {
  std::uint64_t last = UINT64_MAX;
  for (unsigned i = 0; i < Header().e_phnum; ++i)
    if (Read<Elf64_Phdr>(SegmentAt(i)).p_type == type) last = SegmentAt(i);
  return last;
}

std::uint64_t ElfFile::OffsetOf(std::uint64_t address) const {
  for (unsigned i = 0; i < Header().e_phnum; ++i) {
    const auto s = Read<Elf64_Phdr>(SegmentAt(i));
    // Comparing against p_filesz rather than p_memsz leaves out addresses in the zero-filled tail,
    // which have no bytes in the file. With vaddr 0x1000, offset 0x800 and filesz 0x200, address
    // 0x1100 maps to offset 0x900.
    if (s.p_type == PT_LOAD && address >= s.p_vaddr && address - s.p_vaddr < s.p_filesz)
      return s.p_offset + (address - s.p_vaddr);
  }
  return UINT64_MAX;
}

std::uint64_t ElfFile::DynamicEntry(std::int64_t tag) const {
  const std::uint64_t segment = FirstSegment(PT_DYNAMIC);
  if (segment == UINT64_MAX) return UINT64_MAX;
  const auto dynamic = Read<Elf64_Phdr>(segment);
  // The bound stops before a partial entry at the segment's end.
  for (std::uint64_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
       at += sizeof(Elf64_Dyn)) {
    const auto entry = Read<Elf64_Dyn>(at);
    if (entry.d_tag == tag) return at;
    // DT_NULL ends the dynamic array; entries after it are not looked at.
    if (entry.d_tag == DT_NULL) break;
  }
  return UINT64_MAX;
}

std::uint64_t ElfFile::DynamicValue(std::int64_t tag) const {
  const std::uint64_t at = DynamicEntry(tag);
  return at == UINT64_MAX ? UINT64_MAX : Read<Elf64_Dyn>(at).d_un.d_val;
}

std::uint64_t ElfFile::DynamicSymbol(const std::string& name) const {
  const Elf64_Ehdr header = Header();
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const auto table = Read<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr));
    if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(Elf64_Sym)) continue;
    // A dynamic symbol table's sh_link is the index of its string table section.
    const auto strings = Read<Elf64_Shdr>(header.e_shoff + table.sh_link * sizeof(Elf64_Shdr));
    for (std::uint64_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
         at += sizeof(Elf64_Sym)) {
      const auto symbol = Read<Elf64_Sym>(at);
      // st_name is an offset into that string table.
      if (std::strcmp(m_bytes.c_str() + strings.sh_offset + symbol.st_name, name.c_str()) == 0) return at;
    }
  }
  return UINT64_MAX;
}

std::uint64_t ElfFile::LongestNeededName() const {
  const std::uint64_t segment = FirstSegment(PT_DYNAMIC);
  // DT_STRTAB holds an address, so it is mapped to a file offset through the loaded segments.
  const std::uint64_t strings = OffsetOf(DynamicValue(DT_STRTAB));
  if (segment == UINT64_MAX || strings == UINT64_MAX) return UINT64_MAX;
  const auto dynamic = Read<Elf64_Phdr>(segment);
  std::uint64_t longest = UINT64_MAX;
  for (std::uint64_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
       at += sizeof(Elf64_Dyn)) {
    const auto entry = Read<Elf64_Dyn>(at);
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag != DT_NEEDED) continue;
    const std::uint64_t name = strings + entry.d_un.d_val;
    // The strict comparison keeps the first of several names of equal length.
    if (longest == UINT64_MAX || std::strlen(m_bytes.c_str() + name) > std::strlen(m_bytes.c_str() + longest))
      longest = name;
  }
  return longest;
}
