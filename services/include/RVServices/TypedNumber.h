// A whole number typed into a pane's field (the program's ports, a plug-in
// pane's ping count or port): what Apply can take, and the words for one it
// refuses. The pane shows them under kTypedNumberTitle and stores nothing.
#pragma once

#include "RVServices/RVExport.h"

#include <optional>
#include <string>
#include <string_view>

// Decimal digits alone (blanks around them allowed) from low to high. A
// text of blanks alone gives `empty`; any other text gives nothing.
RVSERVICES_API std::optional<int> ReadTypedNumber(std::wstring_view text, int low, int high,
                                                  std::optional<int> empty = std::nullopt);

inline constexpr const wchar_t* kTypedNumberTitle = L"Settings Error";
// "The <what> \"abc\" was not applied: <rule>. The field keeps what you
// typed; ..." with what the user can do.
RVSERVICES_API std::wstring RefusedTypedText(std::wstring_view what, std::wstring_view typed,
                                             std::wstring_view rule);
// The same with the rule "it is a whole number from <low> to <high>".
RVSERVICES_API std::wstring RefusedNumberText(const std::wstring& what, const std::wstring& typed, int low,
                                              int high);
