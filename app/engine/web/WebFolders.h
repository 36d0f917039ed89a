// Whether two folder texts name the same folder once resolved: "dir",
// "dir/", "./dir" and a link to it are one folder. Empty texts name none.
#pragma once

#include <string>

bool SameFolder(const std::wstring& first, const std::wstring& second);

// The report, under "Settings Error", when the two are one folder.
inline constexpr const wchar_t* kSameFoldersTitle = L"Settings Error";
inline constexpr const wchar_t* kSameFoldersText =
    L"The Template and Local directories cannot be the same. Automatic web parsing was turned off as a precaution.";
