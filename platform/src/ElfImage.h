// The headers and tables of a 64-bit ELF library, checked before the system
// loader is given the file. The loader trusts them: a program header, a
// dynamic entry or a hash table that points outside the image makes it read
// or write wild memory and the process dies inside dlopen. Here every field
// the loader follows while mapping and relocating is checked against the
// file and the image, so a damaged file is refused with a reason instead.
#pragma once

#include <cstddef>
#include <string>

namespace win::detail {

class ElfImage {
 public:
  ElfImage(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

  // Why the file must not be loaded: empty when it may be, or when it is no
  // 64-bit ELF file at all (the loader refuses those by itself). A file whose
  // headers or segments reach past its end is said to be cut short.
  std::string Fault() const;

 private:
  const unsigned char* m_data;
  std::size_t m_size;
};

}  // namespace win::detail
