// Live data laid out as the Quake-engine plug-ins lay it out, for the tests
// of their query.
#pragma once

#include "support/FakeServerData.h"

#include <string>
#include <vector>

using Rows = std::vector<std::vector<std::wstring>>;

inline const std::vector<std::wstring> kQuake3Columns = {L"Name", L"Score", L"Ping"};
inline const std::vector<std::wstring> kIlmeniteColumns = {L"Name", L"Score", L"Ping", L"Team"};
inline const std::vector<std::wstring> kQuakeWorldColumns = {L"Name", L"Score", L"Ping",
                                                             L"Time", L"Skin", L"Shirt",
                                                             L"Pants", L"ID"};

inline void DefineQuakeTables(FakeServerData& data, const std::vector<std::wstring>& userColumns) {
  data.DefineTable(L"UsersTable", userColumns);
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
}

// The reply headers of the dialects.
inline const std::string kQuake3Header("\xFF\xFF\xFF\xFFstatusResponse\n", 19);
inline const std::string kQuake2Header("\xFF\xFF\xFF\xFFprint\n", 10);
inline const std::string kQuakeWorldHeader("\xFF\xFF\xFF\xFFn", 5);
