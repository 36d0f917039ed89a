// Small text helpers of the settings objects.
#pragma once

#include "RVServices/RVHandle.h"

#include <string>

// A handle's text as a registry name.
inline std::wstring HandleText(const RVHandle& handle) {
  std::wstring text;
  for (const char* p = handle.toCharString(); *p != '\0'; ++p) {
    text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  }
  return text;
}
