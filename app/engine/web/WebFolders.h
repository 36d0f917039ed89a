// Whether two folder texts name the same folder once resolved: "dir",
// "dir/", "./dir" and a link to it are one folder. Empty texts name none.
#pragma once

#include <string>

bool SameFolder(const std::wstring& first, const std::wstring& second);
