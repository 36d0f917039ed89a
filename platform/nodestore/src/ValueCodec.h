// How a value's data is written into the document and read back.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nodestore {

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegDword = 4;

using Bytes = std::vector<unsigned char>;

// Stores data of the given registry type into the value element's
// attributes. False when the data does not suit the type (a REG_DWORD that is
// not 4 bytes).
bool EncodeValue(pugi::xml_node value, std::uint32_t type, const unsigned char* data,
                 std::uint32_t size);
// The type and data of a value element; REG_SZ text gains its terminating
// zero unit. False when the element is malformed.
bool DecodeValue(pugi::xml_node value, std::uint32_t& type, Bytes& data);

// Names between wide text and the document's UTF-8; false for a wide
// character that is no Unicode scalar value.
bool NameToUtf8(const wchar_t* name, std::string& out);
std::wstring NameFromUtf8(const char* utf8);

// Text of a file read in as UTF-8: false when it is; otherwise true, with
// the text in `out` where every broken sequence became one U+FFFD, so that
// a damaged name shows where it was damaged instead of losing bytes unseen.
bool RepairUtf8(std::string_view text, std::string& out);

}  // namespace nodestore
