// A text value stored as a person writes it into the settings by hand: the
// text alone, without the type letter that the settings' own calls put
// before it.
#pragma once

#include "RVServices/QFRegTool.h"
#include "win/registry.h"

#include <string>
#include <vector>

class PlainRegistryText : public QFRegTool {
 public:
  // Into the subkey of the program's key; 0 on success.
  long Store(const wchar_t* subkey, const wchar_t* name, const std::u16string& text) {
    if (OpenKey(subkey) != 0) return -1;
    std::vector<win::BYTE> bytes;
    for (char16_t unit : text + u'\0') {
      bytes.push_back(static_cast<win::BYTE>(unit & 0xFF));
      bytes.push_back(static_cast<win::BYTE>(unit >> 8));
    }
    const long rc =
        win::RegSetValueEx(CurrentKey(), name, win::REG_SZ, bytes.data(), static_cast<win::DWORD>(bytes.size()));
    CloseKey();
    return rc;
  }
};
