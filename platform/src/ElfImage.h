// The headers and tables of a 64-bit ELF library, checked before the system
// loader is given the file. The loader trusts them: a program header, a
// dynamic entry or a hash table that points outside the image makes it read
// or write wild memory and the process dies inside dlopen. Here every field
// the loader follows while mapping and relocating is checked against the
// file and the image, so a damaged file is refused with a reason instead.
// What the loader accepts is accepted: it is compared as the loader maps and
// protects it, page by page.
//
// Before dlopen, a 64-bit ELF file is checked (src/ElfImage) and refused with
// ERROR_MOD_NOT_FOUND and the reason as load error ("<file>: ...") when the
// system's loader would fault on it: headers or segments that reach past the
// file's end ("cut short": mapped, it faults with SIGBUS on the first page past
// the end), and every header field the loader follows while it maps and
// relocates that points outside the file or the image (SIGSEGV inside dlopen):
// program headers (segments in order, within the file, the image spanning at
// most 4 GB, the dynamic section, notes, TLS and the program header segment
// inside a segment, RELRO's whole pages inside the image and over no other
// segment's), the dynamic entries (string, symbol, hash, version and relocation
// tables inside the file's part of a segment, entry sizes the loader asserts,
// names inside the string table), the GNU or SysV hash table (bucket and chain
// indices inside the symbols, no loop), every symbol a lookup or a relocation
// reaches (functions in code), relocation targets in writable data, resolvers
// and start-up functions in code. Whatever else is damaged (code, data) is
// beyond what a header check can tell. A path that is not a regular file (a
// FIFO would block the open, a folder) is refused the same way; a file that is
// no 64-bit ELF file is left to dlopen to refuse. What the loader accepts is
// accepted: segments are compared as the loader maps and protects them, page by
// page (lld rounds RELRO up to the page's end, past its segment's bytes;
// thread-local data may be aligned beyond a page, up to 16 MB; thread-local
// data without alignment is refused, the loader divides by it). tests/fixtures
// links the test module with GNU ld, gold and lld in every layout they make
// (immediate binding, no RELRO, packed relative relocations, the older hash
// table, 2 MB and 64 KB pages, separate segments, thread-local data aligned
// 8192) and the POP3 plug-in's code with lld; each must load. The check reads
// the file (its headers and the part the loader maps, at most 512 MB) into
// memory, never maps it, and refuses one whose size or time changed meanwhile
// ("the file changed while it was checked"): a file cut short while it is
// checked is refused, never a fault. fuzz/elf_image.cpp feeds it arbitrary
// bytes.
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
