/*
 * Serves strings and icons from a module's resource table, and strings from an ELF file read from
 * disk. An icon is a heap IconObject whose address is its HICON, and one process-wide list under a
 * single mutex records every live icon, so each call checks a handle against that set before using
 * it. LoadIcon keeps one shared icon per module, table generation and id, and DestroyIcon leaves
 * shared icons in place; copies and icons made from pixels are freed by DestroyIcon. Failures set
 * the last error.
 */
#include "win/resource.h"

#include "ElfResourceReader.h"
#include "ModuleTable.h"
#include "win/regularfile.h"
#include "win/text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace win {
namespace {

// Holds either PNG bytes (LoadIcon) or ARGB pixels (CreateIconFromPixels); GetIconData looks at
// png first, and a copy carries whichever the source had.
struct IconObject {
  bool shared = false;  // from LoadIcon: lives as long as the process
  std::vector<unsigned char> png;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

class IconList {
 public:
  std::mutex lock;
  std::unordered_set<IconObject*> live;
  // The generation from ModuleResources is part of the key, so the same module and id under
  // another generation get their own entry.
  std::map<std::tuple<HMODULE, unsigned, UINT>, IconObject*> shared;
};

IconList& Icons() {
  // Never deleted, so the list and shared icons outlive static destruction at exit.
  static auto* icons = new IconList;  // shared icons stay valid until exit
  return *icons;
}

HICON ToHandle(IconObject* icon) { return reinterpret_cast<HICON>(icon); }

// Caller holds the list lock.
IconObject* Find(IconList& list, HICON h) {
  auto* icon = reinterpret_cast<IconObject*>(h);
  // The handle is only compared against the set before it is used, so a destroyed or unknown
  // handle gives ERROR_INVALID_HANDLE instead of being dereferenced.
  if (list.live.count(icon)) return icon;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         p[3];
}

// A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and its type at 12;
// width and height follow as big-endian values at 16 and 20, so bytes 00 00 01 00 at 16 give width
// 256. Data that is short or not a PNG leaves 0 by 0.
void ReadPngSize(IconObject& icon) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto& b = icon.png;
  if (b.size() >= 24 && std::memcmp(b.data(), kSignature, 8) == 0 &&
      std::memcmp(b.data() + 12, "IHDR", 4) == 0) {
    icon.width = static_cast<int>(BigEndian32(b.data() + 16));
    icon.height = static_cast<int>(BigEndian32(b.data() + 20));
  }
}

const ResourceString* FindString(HINSTANCE module, UINT id) {
  const ResourceTable* table = detail::ModuleResources(module, nullptr);
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Takes the first entry with the id that has text; entries without text are skipped.
  for (std::size_t i = 0; i < table->stringCount; ++i)
    if (table->strings[i].id == id && table->strings[i].utf8) return &table->strings[i];
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

template <typename Char>
int CopyTruncated(const std::basic_string<Char>& text, Char* buffer, int bufferMax) {
  // Returns the count copied, not counting the terminator; longer text is cut, so "Hello" with
  // bufferMax 4 gives "Hel" and 3. A null buffer or a size of zero or less copies nothing and
  // returns 0.
  if (!buffer || bufferMax <= 0) return 0;
  int n = std::min(static_cast<int>(text.size()), bufferMax - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = Char(0);
  return n;
}

}  // namespace

bool LoadString(HINSTANCE module, UINT id, std::wstring& out) {
  out.clear();
  const ResourceString* s = FindString(module, id);
  if (!s) return false;
  out = Utf8ToWide(s->utf8);
  return true;
}

bool LoadFileString(const std::wstring& path, UINT id, std::wstring& out) {
  constexpr std::size_t kMostBytes = 64 << 20;
  out.clear();
  RegularFile file(WideToUtf8(path));
  std::string bytes;
  // Reads the whole file (at most 64 MiB) into memory before the ELF reader parses it.
  if (!file.Ok() || file.ReadAll(kMostBytes, bytes) != RegularFile::Problem::None) return false;
  std::string utf8;
  if (!detail::ElfResourceReader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()).String(id, utf8))
    return false;
  out = Utf8ToWide(utf8);
  // A string that is found but empty still counts as a failure.
  return !out.empty();
}

int LoadString(HINSTANCE module, UINT id, wchar_t* buffer, int bufferMax) {
  std::wstring text;
  // The result is ignored: a missing string copies as empty text and returns 0, with the last
  // error left by FindString.
  LoadString(module, id, text);
  return CopyTruncated(text, buffer, bufferMax);
}

int LoadStringA(HINSTANCE module, UINT id, char* buffer, int bufferMax) {
  std::wstring text;
  LoadString(module, id, text);
  // Converted before truncation, so bufferMax counts ANSI characters.
  return CopyTruncated(WideToAnsi(text), buffer, bufferMax);
}

HICON LoadIcon(HINSTANCE module, UINT id) {
  unsigned generation = 0;
  const ResourceTable* table = detail::ModuleResources(module, &generation);
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const ResourceIcon* found = nullptr;
  for (std::size_t i = 0; i < table->iconCount; ++i)
    if (table->icons[i].id == id && table->icons[i].png) found = &table->icons[i];
  if (!found) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  IconList& list = Icons();
  std::lock_guard<std::mutex> guard(list.lock);
  auto key = std::make_tuple(module, generation, id);
  auto it = list.shared.find(key);
  // A repeated load of the same key returns the same handle, with no new object.
  if (it != list.shared.end()) return ToHandle(it->second);
  auto* icon = new IconObject;
  icon->shared = true;
  icon->png.assign(found->png, found->png + found->size);
  ReadPngSize(*icon);
  list.live.insert(icon);
  list.shared[key] = icon;
  return ToHandle(icon);
}

HICON CreateIconFromPixels(int width, int height, const std::uint32_t* argb) {
  constexpr int kMaxSide = 4096;
  // Sides are capped at 4096, so the product below is at most 16,777,216 pixels and is computed in
  // size_t.
  if (!argb || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* icon = new IconObject;
  icon->width = width;
  icon->height = height;
  icon->argb.assign(argb, argb + std::size_t(width) * std::size_t(height));
  IconList& list = Icons();
  std::lock_guard<std::mutex> guard(list.lock);
  list.live.insert(icon);
  return ToHandle(icon);
}

HICON CopyIcon(HICON h) {
  IconList& list = Icons();
  std::lock_guard<std::mutex> guard(list.lock);
  IconObject* source = Find(list, h);
  if (!source) return nullptr;
  auto* icon = new IconObject(*source);
  // A copy duplicates the PNG or pixel buffer and is never shared, so DestroyIcon frees it even
  // when the source is a LoadIcon icon.
  icon->shared = false;
  list.live.insert(icon);
  return ToHandle(icon);
}

BOOL DestroyIcon(HICON h) {
  IconList& list = Icons();
  std::lock_guard<std::mutex> guard(list.lock);
  IconObject* icon = Find(list, h);
  if (!icon) return FALSE;
  // Reports success but leaves the icon live, so other holders of the same handle keep using it.
  if (icon->shared) return TRUE;  // shared icons are never destroyed
  list.live.erase(icon);
  delete icon;
  return TRUE;
}

bool GetIconData(HICON h, IconData& out) {
  IconList& list = Icons();
  std::lock_guard<std::mutex> guard(list.lock);
  IconObject* icon = Find(list, h);
  if (!icon) return false;
  out = IconData{};
  out.width = icon->width;
  out.height = icon->height;
  if (!icon->png.empty()) {
    // The pointers are into the icon's own vectors and are used after the lock is released; they
    // stay valid until DestroyIcon frees a non-shared icon.
    out.png = icon->png.data();
    out.pngSize = icon->png.size();
  } else {
    out.argb = icon->argb.data();
  }
  return true;
}

}  // namespace win
