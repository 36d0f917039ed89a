// Reading registry names and values whole, shared by the settings tools.
#pragma once

#include "win/registry.h"

#include <string>
#include <vector>

namespace regvalue {

using Bytes = std::vector<win::BYTE>;

// The program's texts start with their type letter: plain, or coded (a
// password). Text a person wrote into the store with SQL has none.
constexpr char16_t kPlainLetter = u'R';
constexpr char16_t kCodedLetter = u'E';

// The index-th subkey or value name, however long (the value's type too).
long EnumKeyName(win::HKEY key, win::DWORD index, std::wstring& name);
long EnumValueName(win::HKEY key, win::DWORD index, std::wstring& name, win::DWORD* type);
// A value's type and all of its data; `byHand` (may be null) whether it is
// text a person wrote with SQL.
long Read(win::HKEY key, const wchar_t* name, win::DWORD& type, Bytes& data, bool* byHand = nullptr);

// The UTF-16 units of stored text, up to the first zero unit.
std::u16string Units(const win::BYTE* data, std::size_t size);
inline std::u16string Units(const Bytes& data) { return Units(data.data(), data.size()); }
// Units as little-endian bytes, with a terminating zero unit when asked.
Bytes ToBytes(std::u16string_view units, bool terminate);
// A text value's units in the program's own form, for a copy that is read
// as the original is: a text written by hand gets the plain type letter.
std::u16string ProgramForm(std::u16string units, bool byHand);

// Registry names compare without regard to case.
bool SameName(const std::wstring& a, const wchar_t* b);

}  // namespace regvalue
