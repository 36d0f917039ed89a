// Splits a fuzz input into parts at NUL bytes (arguments, fields).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> SplitAtNul(const std::uint8_t* bytes, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == 0)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(bytes[i]);
  }
  return parts;
}

// Every byte one character, as 8-bit text reaches a wide parser.
inline std::wstring Widen(const std::string& text) {
  std::wstring wide;
  for (unsigned char c : text) wide += static_cast<wchar_t>(c);
  return wide;
}
