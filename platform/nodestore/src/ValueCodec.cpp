/*
 * Converts a registry value's type and data to and from attributes of a value element, and names
 * between wide text and the document's UTF-8. A REG_DWORD is kept as a decimal number in "data". A
 * REG_SZ is kept as UTF-8 text in "data" when XML can carry every character, and otherwise as its
 * UTF-16 units in "hex". Every other type is kept as hex. DecodeValue reverses this, needs exactly
 * one of the two attributes, and gives a REG_SZ its zero unit back. RepairUtf8 lets loaded names
 * with broken UTF-8 still be shown and found.
 */
#include "ValueCodec.h"

#include "win/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace nodestore {

namespace {

// Characters an XML 1.0 document can carry.
bool IsXmlChar(std::uint32_t c) {
  // Surrogates, most control characters below 0x20, 0xFFFE and 0xFFFF all fail, so a text holding
  // any of them is stored as hex instead.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Upper-case digits, two per byte, high half first: the byte 0x3C gives "3C". Empty data gives an
// empty string.
std::string Hex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0xF]);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Either letter case is accepted. An odd length or any other character fails; on an odd length
// `out` is left untouched. An empty text gives empty bytes and true.
bool Unhex(const char* text, Bytes& out) {
  std::size_t n = std::strlen(text);
  if (n % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < n; i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  return true;
}

// UTF-16 units as text when XML can hold every character; false otherwise
// (lone surrogates, control characters).
bool UnitsToText(const std::vector<std::uint16_t>& units, std::string& out) {
  out.clear();
  out.reserve(units.size());
  // A high surrogate followed by a low one becomes one character: D83D DE00 gives 0x10000 + (0x3D
  // << 10) + 0x200 = 0x1F600. A lone surrogate stays in D800–DFFF and fails IsXmlChar.
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    if (!IsXmlChar(c)) return false;
    win::AppendUtf8(out, c);
  }
  return true;
}

// Low byte first, the order in which the REG_SZ data is read back into units at 616.
void AppendUnit(Bytes& out, std::uint32_t unit) {
  out.push_back(static_cast<unsigned char>(unit & 0xFF));
  out.push_back(static_cast<unsigned char>(unit >> 8));
}

// Characters above 0xFFFF are split into a surrogate pair, the reverse of the joining at 560.
Bytes TextToUtf16(const char* utf8) {
  Bytes out;
  for (wchar_t w : pugi::as_wide(utf8)) {
    auto c = static_cast<std::uint32_t>(w);
    if (c >= 0x10000) {
      AppendUnit(out, 0xD800 + ((c - 0x10000) >> 10));
      AppendUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      AppendUnit(out, c);
    }
  }
  return out;
}

// Only plain decimal digits are accepted: no sign, space or prefix, which strtoull alone would
// take. "4294967296" fails because it exceeds 32 bits.
bool ParseNumber(const char* text, std::uint32_t& out) {
  if (!*text) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  unsigned long long v = std::strtoull(text, nullptr, 10);
  if (errno || v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

// The old attributes go first, so setting a value again can change its kind. The type is written
// before the size is checked, which is why a failing caller removes an element it has just added.
bool EncodeValue(pugi::xml_node value, std::uint32_t type, const unsigned char* data,
                 std::uint32_t size) {
  value.remove_attribute("data");
  value.remove_attribute("hex");
  value.remove_attribute("type");
  value.append_attribute("type").set_value(type);
  if (type == kRegDword) {
    if (size != 4) return false;
    // The bytes are little-endian: 01 00 00 00 gives 1, written as "1".
    std::uint32_t v = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t{data[3]} << 24;
    value.append_attribute("data").set_value(v);
    return true;
  }
  if (type == kRegSz) {
    // A text: its units up to the first zero unit.
    std::vector<std::uint16_t> units;
    // `i + 1 < size` drops an odd trailing byte. Neither the first zero unit nor anything after it
    // is stored; DecodeValue appends one zero unit again.
    for (std::uint32_t i = 0; i + 1 < size; i += 2) {
      std::uint16_t u = static_cast<std::uint16_t>(data[i] | data[i + 1] << 8);
      if (u == 0) break;
      units.push_back(u);
    }
    std::string text;
    if (UnitsToText(units, text)) {
      value.append_attribute("data").set_value(text.c_str());
    } else {
      // The hex holds the units without their terminator, as the text form does.
      Bytes raw;
      for (std::uint16_t u : units) AppendUnit(raw, u);
      value.append_attribute("hex").set_value(Hex(raw.data(), raw.size()).c_str());
    }
    return true;
  }
  value.append_attribute("hex").set_value(Hex(data, size).c_str());
  return true;
}

bool DecodeValue(pugi::xml_node value, std::uint32_t& type, Bytes& data) {
  pugi::xml_attribute typeAttr = value.attribute("type");
  if (!typeAttr || !ParseNumber(typeAttr.value(), type)) return false;
  pugi::xml_attribute text = value.attribute("data");
  pugi::xml_attribute hex = value.attribute("hex");
  // Both attributes, or neither, make the element malformed.
  if (!text == !hex) return false;  // exactly one of them
  if (type == kRegDword) {
    std::uint32_t v = 0;
    if (!text || !ParseNumber(text.value(), v)) return false;
    data = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return true;
  }
  if (type == kRegSz) {
    if (text) {
      data = TextToUtf16(text.value());
    } else if (!Unhex(hex.value(), data) || data.size() % 2) {
      return false;
    }
    AppendUnit(data, 0);
    return true;
  }
  // Any other type must be in "hex"; an element with only "data" fails here.
  return hex && Unhex(hex.value(), data);
}

bool NameToUtf8(const wchar_t* name, std::string& out) {
  out.clear();
  // A null name gives an empty `out` and true.
  for (const wchar_t* p = name; p && *p; ++p) {
    const auto c = static_cast<std::uint32_t>(*p);
    if (!win::IsUnicodeScalar(c)) return false;
    win::AppendUtf8(out, c);
  }
  return true;
}

std::wstring NameFromUtf8(const char* utf8) { return pugi::as_wide(utf8); }

// Nothing is copied while the text stays valid. At the first broken sequence the valid prefix is
// copied, and from then on every sequence is appended, each broken one as a single replacement
// character. A valid text returns false with `out` untouched.
bool RepairUtf8(std::string_view text, std::string& out) {
  bool repaired = false;
  for (std::size_t i = 0; i < text.size();) {
    const win::Utf8Sequence sequence = win::ReadUtf8Sequence(text, i);
    if (!sequence.valid && !repaired) {
      out.assign(text.substr(0, i));
      repaired = true;
    }
    if (repaired) out.append(sequence.valid ? text.substr(i, sequence.length) : "\xEF\xBF\xBD");
    i += sequence.length;
  }
  return repaired;
}

}  // namespace nodestore
