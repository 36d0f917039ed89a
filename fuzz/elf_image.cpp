// Library files through the header check that runs before the system
// loader is given them: whatever the bytes, the check ends with a verdict
// and reads nothing outside them (seeds in corpus/elf_image/). The same
// bytes as a file, read as the check reads a plug-in (its headers and the
// segments' file parts only, into a buffer of that size), get the same
// verdict.
#include "ElfImage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A buffer of the exact size, so that a read past the end is caught.
  std::vector<unsigned char> bytes(data, data + size);
  const std::string whole = win::detail::ElfImage(bytes.data(), bytes.size()).Fault();

  static const int file = memfd_create("elf_image", MFD_CLOEXEC);
  if (file < 0 || ftruncate(file, 0) != 0 ||
      (size != 0 && pwrite(file, data, size, 0) != static_cast<ssize_t>(size)))
    __builtin_trap();
  const std::string read = win::detail::ElfImage::FaultOfFile("/proc/self/fd/" + std::to_string(file));
  if (read != whole) {
    std::fprintf(stderr, "the file's verdict \"%s\" differs from the bytes' \"%s\"\n", read.c_str(), whole.c_str());
    __builtin_trap();
  }
  return 0;
}
