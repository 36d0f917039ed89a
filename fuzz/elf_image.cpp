// Library files through the header check that runs before the system
// loader is given them: whatever the bytes, the check ends with a verdict
// and reads nothing outside them (seeds in corpus/elf_image/).
#include "ElfImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A buffer of the exact size, so that a read past the end is caught.
  std::vector<unsigned char> bytes(data, data + size);
  win::detail::ElfImage(bytes.data(), bytes.size()).Fault();
  return 0;
}
