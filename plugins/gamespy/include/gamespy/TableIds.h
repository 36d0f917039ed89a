// The ids of the report tables the GameSpy plug-ins fill.
#pragma once

namespace gamespy {

constexpr wchar_t kUsersTableId[] = L"UsersTable";
constexpr wchar_t kPropertiesTableId[] = L"PropertiesTable";
constexpr wchar_t kTeamTableId[] = L"TeamTable";

}  // namespace gamespy
