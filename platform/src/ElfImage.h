// The headers and tables of a 64-bit ELF library, checked before the system
// loader is given the file. The loader trusts them: a program header, a
// dynamic entry or a hash table that points outside the image makes it read
// or write wild memory and the process dies inside dlopen. Here every field
// the loader follows while mapping and relocating is checked against the
// file and the image, so a damaged file is refused with a reason instead.
// What the loader accepts is accepted: it is compared as the loader maps and
// protects it, page by page.
#pragma once

#include <cstddef>
#include <string>

namespace win::detail {

class ElfImage {
 public:
  // The whole file's bytes.
  ElfImage(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

  // Why the file must not be loaded: empty when it may be, or when it is no
  // 64-bit ELF file at all (the loader refuses those by itself). A file whose
  // headers or segments reach past its end is said to be cut short.
  std::string Fault() const;

  // The same for the file at `path`, which is read (its headers and the part
  // the loader maps, at most 512 MB), not mapped: a file cut short or
  // changed while it is read is refused, never a fault. Anything but a
  // regular file is refused ("not a regular file"); a path that cannot be
  // opened gives no reason (the loader says what is missing).
  static std::string FaultOfFile(const std::string& path);

 private:
  const unsigned char* m_data;
  std::size_t m_size;
};

}  // namespace win::detail
