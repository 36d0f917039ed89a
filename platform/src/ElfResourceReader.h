// Reads a string of a module's resource table (win/resource.h) from the
// bytes of its file, without loading it: a file refused as a plug-in still
// tells whose it is. Every offset, pointer and count is checked against the
// bytes; what does not add up gives no string.
#pragma once

#include <cstddef>
#include <string>

namespace win::detail {

class ElfResourceReader {
 public:
  // The whole file's bytes.
  ElfResourceReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

  // The UTF-8 text of the string with that id; false when the file is no
  // 64-bit ELF file of this machine, has no table, or the string is missing.
  bool String(unsigned id, std::string& utf8) const;

 private:
  const unsigned char* m_data;
  std::size_t m_size;
};

}  // namespace win::detail
