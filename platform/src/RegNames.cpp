/*
 * Turns wide key paths and value names into RegName pairs: the UTF-8 text plus a case fold made by
 * upper-casing each character. ASCII names take a fast path that folds a to z directly. Other
 * names must be Unicode scalar values and fold through the C.UTF-8 locale's tables. Key paths
 * split at backslashes into RegName slots that are reused from call to call.
 */
#include "RegNames.h"

#include "win/registry.h"
#include "win/text.h"

#include <cstdint>
#include <locale.h>
#include <wctype.h>

namespace win::detail {

namespace {

// Surrogates, and values above 0x10FFFF where wchar_t is 32 bits, have no UTF-8 form.
bool IsScalar(wchar_t c) {
  auto u = static_cast<std::uint32_t>(c);
  return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
}

// Upper-casing by the Unicode tables of the C.UTF-8 locale, whatever locale
// the program runs in, so that every process folds alike.
wchar_t Upper(wchar_t c) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (unicode) return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), unicode));
  // Without the C.UTF-8 locale, only a to z are upper-cased.
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Nearly every name is ASCII, whose UTF-8 is itself and whose upper case
// is A to Z; starting a server reads dozens of names, so they skip the
// conversions.
bool IsAscii(std::wstring_view text) {
  for (wchar_t c : text)
    if (static_cast<std::uint32_t>(c) >= 0x80) return false;
  return true;
}

void FoldAscii(std::wstring_view text, std::string& fold) {
  fold.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Narrowing loses nothing here, since every caller checks IsAscii first.
    const char c = static_cast<char>(text[i]);
    fold[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

bool MakeAsciiName(std::wstring_view text, RegName& out) {
  if (!IsAscii(text)) return false;
  out.text.assign(text.begin(), text.end());
  FoldAscii(text, out.fold);
  return true;
}

bool MakeName(std::wstring_view text, RegName& out) {
  if (MakeAsciiName(text, out)) return true;
  for (wchar_t c : text)
    if (!IsScalar(c)) return false;
  std::wstring whole(text);
  out.text = WideToUtf8(whole);
  // The wide text is upper-cased before conversion, so fold and text may differ in byte length.
  out.fold = FoldName(whole);
  return true;
}

}  // namespace

std::string FoldName(const std::wstring& text) {
  std::wstring upper(text);
  for (wchar_t& c : upper) c = Upper(c);
  return WideToUtf8(upper);
}

bool MakeValueName(const wchar_t* name, RegName& out) {
  return MakeName(name ? std::wstring_view(name) : std::wstring_view(), out);
}

bool FoldValueName(const wchar_t* name, std::string& fold) {
  const std::wstring_view text = name ? std::wstring_view(name) : std::wstring_view();
  if (IsAscii(text)) {
    FoldAscii(text, fold);
    return true;
  }
  RegName n;
  if (!MakeName(text, n)) return false;
  fold = std::move(n.fold);
  return true;
}

bool MakeKeyPath(const wchar_t* path, std::vector<RegName>& names, std::size_t& count) {
  count = 0;
  std::wstring_view rest = path ? std::wstring_view(path) : std::wstring_view();
  if (!rest.empty() && rest.back() == L'\\') rest.remove_suffix(1);
  if (rest.empty()) return true;
  for (;;) {
    std::size_t slash = rest.find(L'\\');
    std::wstring_view part = rest.substr(0, slash);
    if (part.empty() || part.size() > kMaxKeyNameLength) return false;
    // Slots past the vector's end are appended; existing ones are overwritten so their strings'
    // room is reused.
    if (count == names.size()) names.emplace_back();
    if (!MakeName(part, names[count])) return false;
    ++count;
    if (slash == std::wstring_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

bool MakeKeyPath(const wchar_t* path, std::vector<RegName>& out) {
  std::size_t count = 0;
  const bool made = MakeKeyPath(path, out, count);
  // On failure, no partial names are left behind.
  out.resize(made ? count : 0);
  return made;
}

}  // namespace win::detail
