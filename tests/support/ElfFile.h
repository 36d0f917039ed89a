// The bytes of a 64-bit ELF library, to make damaged copies of a fixture:
// fields are found through its own headers and changed in place.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <string>

class ElfFile {
 public:
  // The file's bytes; Ok() is false when it is no 64-bit ELF library.
  explicit ElfFile(const std::string& path);
  bool Ok() const { return m_ok; }
  std::string& Bytes() { return m_bytes; }
  bool Save(const std::string& path) const;

  // Changes the value of type T at a file offset.
  template <typename T, typename Change>
  void Edit(std::uint64_t offset, Change change) {
    T value;
    std::memcpy(&value, m_bytes.data() + offset, sizeof value);
    change(value);
    std::memcpy(m_bytes.data() + offset, &value, sizeof value);
  }
  template <typename T>
  T Read(std::uint64_t offset) const {
    T value;
    std::memcpy(&value, m_bytes.data() + offset, sizeof value);
    return value;
  }

  Elf64_Ehdr Header() const { return Read<Elf64_Ehdr>(0); }
  // File offset of the program header of index; of the first of a type, or
  // of the last of a type (UINT64_MAX when there is none).
  std::uint64_t SegmentAt(unsigned index) const;
  std::uint64_t FirstSegment(std::uint32_t type) const;
  std::uint64_t LastSegment(std::uint32_t type) const;
  // The file offset of an address of the image (UINT64_MAX outside the file).
  std::uint64_t OffsetOf(std::uint64_t address) const;
  // File offset of the first dynamic entry of the tag (UINT64_MAX if none).
  std::uint64_t DynamicEntry(std::int64_t tag) const;
  // The address a dynamic entry holds.
  std::uint64_t DynamicValue(std::int64_t tag) const;
  // File offset of the dynamic symbol of that name (UINT64_MAX if none).
  std::uint64_t DynamicSymbol(const std::string& name) const;
  // File offset of the name a DT_NEEDED entry holds, the longest of them
  // (UINT64_MAX if none): room for a shorter name put over it.
  std::uint64_t LongestNeededName() const;

 private:
  std::string m_bytes;
  bool m_ok = false;
};
