// A port typed into a field (the Status pane's port or address, the FTP
// address of the Web Settings pane, the Email Settings' port): what the
// settings can take, and the words for one that is refused. Other numbers
// typed into panes: RVServices/TypedNumber.h.
//
// Digits alone up to 65535, an empty text 0, over RVServices/TypedNumber.h.
// Other number fields of the panes are read with RVServices/QFNumber.h only
// (saturating, never wrapped). A pane's Apply that cannot take what was typed
// (a port that is no port, a refresh interval of nothing, the same template and
// local folder) says why in the error window ("Settings Error"), stores nothing
// of it, keeps the fields as typed and stays changed; a Yes to the
// unsaved-changes question on the way to another pane then keeps the user on
// that pane (CheckUnsavedChanges answers as cancelled while the host pane is
// still dirty after its Apply).
#pragma once

#include "RVServices/TypedNumber.h"

#include <optional>
#include <string>
#include <string_view>

// Decimal digits alone (blanks around them allowed), up to 65535; an empty
// text is port 0, as it always was. Nothing when it is no such number.
std::optional<int> ReadTypedPort(std::wstring_view text);

inline constexpr const wchar_t* kTypedPortTitle = kTypedNumberTitle;
// "The port \"abc\" was not applied: ..." with what the user can do.
std::wstring RefusedPortText(const std::wstring& typed);
