// Library files through the header check that runs before the system
// loader is given them: whatever the bytes, the check ends with a verdict
// and reads nothing outside them (seeds in corpus/elf_image/). The same
// bytes as a file, read as the check reads a plug-in (its headers and the
// segments' file parts only, into a buffer of that size), get the same
// verdict. Then the strings of the module's resource table read from the
// bytes (ElfResourceReader, as a refused plug-in file is read for its name):
// each found is a text of the file ending at a NUL byte, within its bound,
// and reading the file (win::LoadFileString) gives the same.
//
// What the lane's table says of it: library files through the header check run
// before the system loader maps a plug-in: every field the loader follows is
// checked against the bytes given, in a buffer of their exact size, and the
// same bytes as a file read as the check reads a plug-in (headers and the
// segments' file parts only), which must get the same verdict; then the strings
// 0 to 31 of the module's resource table read from the bytes
// (ElfResourceReader, as a refused plug-in file is read for its name) and from
// the file (win::LoadFileString): each found is a text of the file that a NUL
// byte ends, within its 64 KB bound, and both give the same (seeds in
// corpus/elf_image/: a small library, the test modules and the valid layouts
// the check must accept, and refused plug-in files, see below)
#include "ElfImage.h"
#include "ElfResourceReader.h"

#include "win/resource.h"
#include "win/text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

  const std::wstring path = win::Utf8ToWide("/proc/self/fd/" + std::to_string(file));
  for (unsigned id = 0; id < 32; ++id) {
    std::string utf8;
    const bool found = win::detail::ElfResourceReader(bytes.data(), bytes.size()).String(id, utf8);
    if (found) {
      // Bounded, and a text of the file that a NUL byte ends.
      const auto* at = static_cast<const unsigned char*>(memmem(bytes.data(), bytes.size(), utf8.data(), utf8.size()));
      if (utf8.size() > (64u << 10) || !at || utf8.find('\0') != std::string::npos)
        __builtin_trap();
      bool ended = false;
      for (; at && !ended; at = static_cast<const unsigned char*>(
                               memmem(at + 1, bytes.data() + bytes.size() - at - 1, utf8.data(), utf8.size())))
        ended = at + utf8.size() < bytes.data() + bytes.size() && at[utf8.size()] == 0;
      if (!ended) __builtin_trap();
    }
    std::wstring text;
    const bool loaded = win::LoadFileString(path, id, text);
    const std::wstring wanted = found ? win::Utf8ToWide(utf8) : std::wstring();
    if (loaded != !wanted.empty() || text != wanted) {
      std::fprintf(stderr, "string %u of the file differs from the bytes' \"%s\"\n", id, utf8.c_str());
      __builtin_trap();
    }
  }
  return 0;
}
