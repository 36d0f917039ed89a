/*
 * Small wrappers that read registry names and values whole by growing buffers or reading again,
 * plus conversions between stored little-endian UTF-16 bytes and text, and a name comparison that
 * ignores case.
 */
#include "RegValue.h"

#include <cwctype>

namespace regvalue {

using namespace win;

long EnumKeyName(HKEY key, DWORD index, std::wstring& name) {
  // One unit more than the longest key name leaves room for the terminator; on success, length
  // holds the name without it.
  std::wstring buffer(kMaxKeyNameLength + 1, L'\0');
  DWORD length = static_cast<DWORD>(buffer.size());
  long rc = RegEnumKeyEx(key, index, buffer.data(), &length);
  if (rc == ERROR_SUCCESS) name.assign(buffer.c_str(), length);
  return rc;
}

long EnumValueName(HKEY key, DWORD index, std::wstring& name, DWORD* type) {
  std::wstring buffer(260, L'\0');
  for (;;) {
    DWORD length = static_cast<DWORD>(buffer.size());
    long rc = RegEnumValue(key, index, buffer.data(), &length, type, nullptr, nullptr);
    // When the reported length needs a larger buffer, the buffer grows to that length plus the
    // terminator and the same index is asked for again.
    if (rc == ERROR_MORE_DATA && length + 1 > buffer.size()) {
      buffer.assign(length + 1, L'\0');
      continue;
    }
    if (rc == ERROR_SUCCESS) name.assign(buffer.c_str(), length);
    return rc;
  }
}

long Read(HKEY key, const wchar_t* name, DWORD& type, Bytes& data, bool* byHand) {
  // The size may grow between the two calls when another writer is busy.
  for (int attempt = 0;; ++attempt) {
    DWORD size = 0;
    long rc = RegQueryValueEx(key, name, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    data.assign(size, 0);
    rc = RegQueryValueEx(key, name, &type, data.data(), &size, byHand);
    // A value that grew again is read again, up to nine reads in all; after that the
    // ERROR_MORE_DATA code is returned.
    if (rc == ERROR_MORE_DATA && attempt < 8) continue;
    if (rc == ERROR_SUCCESS) data.resize(size);
    return rc;
  }
}

std::u16string Units(const BYTE* data, std::size_t size) {
  std::u16string units;
  // Bytes are paired low then high, and a trailing odd byte is dropped. Example: 41 00 42 00 00 00
  // gives "AB".
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t u = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (u == 0) break;
    units.push_back(u);
  }
  return units;
}

Bytes ToBytes(std::u16string_view units, bool terminate) {
  Bytes out;
  out.reserve((units.size() + 1) * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<BYTE>(u & 0xFF));
    out.push_back(static_cast<BYTE>(u >> 8));
  }
  if (terminate) out.insert(out.end(), {0, 0});
  return out;
}

std::u16string ProgramForm(std::u16string units, bool byHand) {
  if (byHand) units.insert(units.begin(), kPlainLetter);
  return units;
}

bool SameName(const std::wstring& a, const wchar_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
      return false;
  // Names are equal only when both end at the same point: "password" matches L"Password", but
  // "Pass" does not.
  return i == a.size() && !b[i];
}

}  // namespace regvalue
