// A whole number typed into a plug-in pane's field (the ICMP pane's ping
// count, the Web Admin port): what Apply can take, and the words for one it
// refuses. The pane shows them under kTypedNumberTitle and stores nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decimal digits alone (blanks around them allowed) from low to high;
// nothing for any other text, an empty one included.
std::optional<int> ReadTypedNumber(std::wstring_view text, int low, int high);

inline constexpr const wchar_t* kTypedNumberTitle = L"Settings Error";
// "The <what> \"abc\" was not applied: it is a whole number from 1 to 100. ..."
std::wstring RefusedNumberText(const std::wstring& what, const std::wstring& typed, int low, int high);
