#include "ElfResourceReader.h"

#include "ElfMachine.h"

#include "win/resource.h"

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace win::detail {
namespace {

// A string longer than this is no GUID or name of ours.
constexpr std::size_t kMostTextBytes = 64 << 10;
// Bounds that keep a damaged file's work small: real libraries have a
// dozen segments, and ids run from 0 to 65535.
constexpr unsigned kMostSegments = 256;
constexpr std::uint64_t kMostStrings = 65536;

class ResourceImage {
 public:
  ResourceImage(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

  template <typename T>
  std::optional<T> At(std::uint64_t offset) const {
    if (offset > m_size || m_size - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, m_data + offset, sizeof value);
    return value;
  }

  bool Load() {
    const auto h = At<Elf64_Ehdr>(0);
    if (!h || std::memcmp(h->e_ident, ELFMAG, SELFMAG) != 0 || h->e_ident[EI_CLASS] != ELFCLASS64 ||
        h->e_ident[EI_DATA] != ELFDATA2LSB || h->e_machine != elf::kMachine ||
        h->e_phentsize != sizeof(Elf64_Phdr) || h->e_shentsize != sizeof(Elf64_Shdr) ||
        h->e_phnum > kMostSegments)
      return false;
    m_header = *h;
    return true;
  }

  // The file offset of an address of the image, with at least `bytes`
  // bytes of file behind it in the same segment.
  std::optional<std::uint64_t> Offset(std::uint64_t address, std::uint64_t bytes) const {
    for (unsigned i = 0; i < m_header.e_phnum; ++i) {
      const auto s = At<Elf64_Phdr>(m_header.e_phoff + std::uint64_t{i} * sizeof(Elf64_Phdr));
      if (!s) return std::nullopt;
      if (s->p_type != PT_LOAD || address < s->p_vaddr || address - s->p_vaddr >= s->p_filesz) continue;
      const std::uint64_t within = address - s->p_vaddr;
      if (s->p_filesz - within < bytes || s->p_offset > m_size || m_size - s->p_offset < s->p_filesz)
        return std::nullopt;
      return s->p_offset + within;
    }
    return std::nullopt;
  }

  std::optional<Elf64_Shdr> Section(unsigned index) const {
    if (index >= m_header.e_shnum) return std::nullopt;
    const auto s = At<Elf64_Shdr>(m_header.e_shoff + std::uint64_t{index} * sizeof(Elf64_Shdr));
    if (!s || (s->sh_type != SHT_NOBITS && (s->sh_offset > m_size || m_size - s->sh_offset < s->sh_size)))
      return std::nullopt;
    return s;
  }

  unsigned SectionCount() const { return m_header.e_shnum; }

  // The value of the exported symbol with that name (in the first dynamic
  // symbol table: a library has one).
  std::optional<std::uint64_t> Symbol(const char* name) const {
    const std::size_t length = std::strlen(name);
    for (unsigned i = 0; i < SectionCount(); ++i) {
      const auto symbols = Section(i);
      if (!symbols || symbols->sh_type != SHT_DYNSYM) continue;
      const auto names = Section(symbols->sh_link);
      if (!names || names->sh_type != SHT_STRTAB) return std::nullopt;
      for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols->sh_size; at += sizeof(Elf64_Sym)) {
        const auto sym = At<Elf64_Sym>(symbols->sh_offset + at);
        if (!sym || sym->st_shndx == SHN_UNDEF || sym->st_name >= names->sh_size ||
            names->sh_size - sym->st_name <= length)
          continue;
        const unsigned char* text = m_data + names->sh_offset + sym->st_name;
        if (std::memcmp(text, name, length) == 0 && text[length] == 0) return sym->st_value;
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  // The relative relocations with an addend that fill in [from, to), by
  // address; at most as many read as the file could hold once.
  std::unordered_map<std::uint64_t, std::uint64_t> RelativeAddends(std::uint64_t from, std::uint64_t to) const {
    std::unordered_map<std::uint64_t, std::uint64_t> addends;
    std::uint64_t left = m_size / sizeof(Elf64_Rela);
    for (unsigned i = 0; i < SectionCount(); ++i) {
      const auto table = Section(i);
      if (!table || table->sh_type != SHT_RELA) continue;
      for (std::uint64_t at = 0; at + sizeof(Elf64_Rela) <= table->sh_size && left > 0;
           at += sizeof(Elf64_Rela), --left) {
        const auto r = At<Elf64_Rela>(table->sh_offset + at);
        if (r && ELF64_R_TYPE(r->r_info) == elf::kRelative && r->r_offset >= from && r->r_offset < to)
          addends[r->r_offset] = static_cast<std::uint64_t>(r->r_addend);
      }
    }
    return addends;
  }

 private:
  const unsigned char* m_data;
  std::size_t m_size;
  Elf64_Ehdr m_header{};
};

}  // namespace

bool ElfResourceReader::String(unsigned id, std::string& utf8) const {
  ResourceImage image(m_data, m_size);
  if (!image.Load()) return false;
  const auto table = image.Symbol(RV_RESOURCE_SYMBOL_NAME);
  if (!table) return false;
  // A pointer of the image as the loader fills it in: from its relocation's
  // addend, or as stored (packed relative relocations keep it in place).
  std::unordered_map<std::uint64_t, std::uint64_t> addends;
  auto pointer = [&](std::uint64_t address) -> std::optional<std::uint64_t> {
    if (auto it = addends.find(address); it != addends.end()) return it->second;
    const auto at = image.Offset(address, sizeof(std::uint64_t));
    if (!at) return std::nullopt;
    return image.At<std::uint64_t>(*at);
  };
  const auto header = image.Offset(*table, sizeof(ResourceTable));
  if (!header || image.At<std::uint32_t>(*header + offsetof(ResourceTable, version)) != kResourceTableVersion)
    return false;
  addends = image.RelativeAddends(*table, *table + sizeof(ResourceTable));
  const auto strings = pointer(*table + offsetof(ResourceTable, strings));
  const auto count = image.At<std::uint64_t>(*header + offsetof(ResourceTable, stringCount));
  if (!strings || !count || *count > std::min<std::uint64_t>(kMostStrings, m_size / sizeof(ResourceString)) ||
      *strings > UINT64_MAX - *count * sizeof(ResourceString))
    return false;
  addends = image.RelativeAddends(*strings, *strings + *count * sizeof(ResourceString));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t entry = *strings + i * sizeof(ResourceString);
    const auto entryAt = image.Offset(entry, sizeof(ResourceString));
    if (!entryAt) return false;
    if (image.At<std::uint32_t>(*entryAt + offsetof(ResourceString, id)) != id) continue;
    const auto text = pointer(entry + offsetof(ResourceString, utf8));
    if (!text || *text == 0) continue;
    const auto textAt = image.Offset(*text, 1);
    if (!textAt) return false;
    const std::size_t room = std::min<std::uint64_t>(m_size - *textAt, kMostTextBytes);
    const void* end = std::memchr(m_data + *textAt, 0, room);
    if (!end) return false;
    utf8.assign(reinterpret_cast<const char*>(m_data + *textAt), static_cast<const unsigned char*>(end) - (m_data + *textAt));
    return true;
  }
  return false;
}

}  // namespace win::detail
