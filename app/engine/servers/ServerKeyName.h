// The name of a server's key below "Servers": its handle's own text.
#pragma once

#include "RVServices/RVHandle.h"

#include <string>

inline std::wstring ServerKeyName(const RVHandle& handle) {
  const char* text = handle;
  return std::wstring(text, text + std::char_traits<char>::length(text));
}
