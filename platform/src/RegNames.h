// Key and value names as the registry keeps them: the text as given and its
// case-folded form, both UTF-8.
#pragma once

#include <string>
#include <vector>

namespace win::detail {

struct RegName {
  std::string text;
  std::string fold;
};

// A value name (null is the unnamed value ""). False when it holds a
// character that is no Unicode scalar value.
bool MakeValueName(const wchar_t* name, RegName& out);
// MakeValueName's fold alone, into a string whose room is reused.
bool FoldValueName(const wchar_t* name, std::string& fold);
// A key path below some key: components split at backslashes, each 1 to
// kMaxKeyNameLength characters. Null or "" is the key itself (no component);
// one trailing backslash is allowed. False for anything else.
bool MakeKeyPath(const wchar_t* path, std::vector<RegName>& out);
// The same into the first `count` names, reusing those there (and their
// strings' room); the names after them are left as they are.
bool MakeKeyPath(const wchar_t* path, std::vector<RegName>& names, std::size_t& count);
// Case folding used for comparing names (simple upper case).
std::string FoldName(const std::wstring& text);

}  // namespace win::detail
