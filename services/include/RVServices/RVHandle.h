// The identity of a monitored server or a plug-in: up to 39 characters of GUID
// text, trimmed at both ends of anything but letters, digits and '-', compared
// as case-sensitive bytes.
#pragma once

#include "RVServices/RVExport.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>

class RVSERVICES_API RVHandle {
 public:
  static constexpr int kSize = 40;

  // A new handle: the text of a fresh random GUID (36 characters, lower case).
  RVHandle();
  RVHandle(const RVHandle& other);
  explicit RVHandle(const char* text);
  explicit RVHandle(const wchar_t* text);
  virtual ~RVHandle();

  RVHandle operator=(const RVHandle& other);
  RVHandle operator=(const char* text);
  RVHandle operator=(const wchar_t* text);
  RVHandle operator=(const std::wstring& text);

  const char* toCharString() const { return m_text; }
  operator const char*() const { return m_text; }

  // The conversion of wide text to the handle's narrow text: a unit up to 255
  // becomes the byte of the same value; any other unit makes the text empty.
  static std::string Narrow(const wchar_t* text);

 private:
  void assign(const char* text);
  static void validate(char* text);
  static bool validateChar(char c);

  char m_text[kSize];
};

RVSERVICES_API bool operator==(const RVHandle& a, const RVHandle& b);
RVSERVICES_API bool operator!=(const RVHandle& a, const RVHandle& b);
RVSERVICES_API bool operator<(const RVHandle& a, const RVHandle& b);
RVSERVICES_API bool operator<=(const RVHandle& a, const RVHandle& b);
RVSERVICES_API bool operator>(const RVHandle& a, const RVHandle& b);
RVSERVICES_API bool operator>=(const RVHandle& a, const RVHandle& b);

RVSERVICES_API bool operator==(const RVHandle& a, const char* b);
RVSERVICES_API bool operator!=(const RVHandle& a, const char* b);
RVSERVICES_API bool operator<(const RVHandle& a, const char* b);
RVSERVICES_API bool operator<=(const RVHandle& a, const char* b);
RVSERVICES_API bool operator>(const RVHandle& a, const char* b);
RVSERVICES_API bool operator>=(const RVHandle& a, const char* b);

// Wide text on the right is converted, not validated: braces or blanks around
// it make it unequal.
RVSERVICES_API bool operator==(const RVHandle& a, const wchar_t* b);
RVSERVICES_API bool operator!=(const RVHandle& a, const wchar_t* b);
RVSERVICES_API bool operator==(const RVHandle& a, const std::wstring& b);
RVSERVICES_API bool operator!=(const RVHandle& a, const std::wstring& b);
// The handle is the left operand.
RVSERVICES_API bool operator<(const RVHandle& a, const std::wstring& b);
RVSERVICES_API bool operator<=(const RVHandle& a, const std::wstring& b);
RVSERVICES_API bool operator>(const RVHandle& a, const std::wstring& b);
RVSERVICES_API bool operator>=(const RVHandle& a, const std::wstring& b);

RVSERVICES_API std::ostream& operator<<(std::ostream& out, const RVHandle& h);
RVSERVICES_API std::wostream& operator<<(std::wostream& out, const RVHandle& h);

// Hashed by the handle's text, as == compares it: a large list's lookups by
// handle then cost no walk of a tree of strings.
template <>
struct std::hash<RVHandle> {
  std::size_t operator()(const RVHandle& h) const noexcept {
    return std::hash<std::string_view>{}(h.toCharString());
  }
};
