// Per-module resources: a string table and icons, carried by each module as
// data under one exported symbol. The CMake function rv_module_resources()
// generates that data from a module's data/strings.txt and icon files.
//
// LoadFileString reads a string of that table from a module file without
// loading it (bounded, regular files only; the symbol from the dynamic symbol
// table, pointers through their relative relocations or as stored for packed
// ones, every offset checked): a plug-in file refused at start still tells its
// GUID.
//
// LoadString reads that table (as in Win32, an empty string reads as missing:
// 0, ERROR_RESOURCE_NAME_NOT_FOUND; a module without a table gives
// ERROR_RESOURCE_DATA_NOT_FOUND); LoadStringA gives the same text in
// Windows-1252. LoadIcon returns a shared icon that holds its own copy of the
// PNG bytes, so it outlives the module's unloading; DestroyIcon leaves shared
// icons alone. CreateIconFromPixels and CopyIcon make icons that must be
// destroyed. GetIconData shows either PNG bytes (with the size from the PNG
// header) or ARGB pixels; win::qt::ToQIcon turns both into a QIcon.
#pragma once

#include "win/types.h"

#include <string>

namespace win {

struct ResourceString {
  UINT id;
  const char* utf8;
};
struct ResourceIcon {
  UINT id;
  const unsigned char* png;  // PNG file bytes
  std::size_t size;
};
struct ResourceTable {
  UINT version;  // kResourceTableVersion
  const ResourceString* strings;
  std::size_t stringCount;
  const ResourceIcon* icons;
  std::size_t iconCount;
};
constexpr UINT kResourceTableVersion = 1;
#define RV_RESOURCE_SYMBOL rv_module_resources
#define RV_RESOURCE_SYMBOL_NAME "rv_module_resources"

constexpr long ERROR_RESOURCE_DATA_NOT_FOUND = 1812;  // the module carries no resources
constexpr long ERROR_RESOURCE_NAME_NOT_FOUND = 1814;  // no entry with that id

// A null module is the program itself.
// Win32 form: copies the string with id into buffer (at most bufferMax-1
// units, always terminated) and returns its length; 0 when there is none
// (an empty string reads as missing, as in Win32).
int LoadString(HINSTANCE module, UINT id, wchar_t* buffer, int bufferMax);
// The same as 8-bit text in the ANSI code page (Windows-1252).
int LoadStringA(HINSTANCE module, UINT id, char* buffer, int bufferMax);
// Convenience form: the whole string and true, or empty and false when missing.
bool LoadString(HINSTANCE module, UINT id, std::wstring& out);
// The same read from a module file without loading it (a file refused as a
// plug-in still tells whose it is): false when the path is no regular file,
// holds more than 64 MB, is no library of this machine, or has no such
// string.
bool LoadFileString(const std::wstring& path, UINT id, std::wstring& out);

// An icon of the module, or null. Icons are shared and need no DestroyIcon;
// they hold their own copy of the image, so they outlive the module's
// unloading. Icons made by CreateIconFromPixels or CopyIcon must be destroyed.
HICON LoadIcon(HINSTANCE module, UINT id);
HICON CopyIcon(HICON icon);
// A 32-bit ARGB image (row-major, width*height pixels), owned by the handle.
HICON CreateIconFromPixels(int width, int height, const std::uint32_t* argb);
BOOL DestroyIcon(HICON icon);

// What an icon handle holds: either encoded PNG bytes (width and height read
// from its header) or ARGB pixels. The pointers live as long as the icon.
struct IconData {
  const unsigned char* png = nullptr;
  std::size_t pngSize = 0;
  int width = 0;
  int height = 0;
  const std::uint32_t* argb = nullptr;
};
bool GetIconData(HICON icon, IconData& out);

}  // namespace win
