// A server's join parameters: the values a plug-in builds its join command
// line from. Two are built in (the application and free extra parameters);
// plug-ins declare theirs from id 1, game options from 501.
#pragma once

#include <map>
#include <string>

enum RVJoinParamType : int {
  JOIN_PARAM_TYPE_TEXT = 0,
  // Stored coded, shown masked.
  JOIN_PARAM_TYPE_PASSWORD = 1,
  // The value is exactly "TRUE" or "FALSE".
  JOIN_PARAM_TYPE_BOOLEAN = 2,
};

constexpr int JOIN_PARAM_ID_CUSTOM = -2;
constexpr int JOIN_PARAM_ID_APPLICATION = -1;
// Parameters above this id live in memory only.
constexpr int MAX_STORED_JOIN_PARAM_ID = 9999;

struct JoinParamStruct {
  std::wstring name;
  std::wstring value;
  std::wstring description;
  bool required = false;
  RVJoinParamType type = JOIN_PARAM_TYPE_TEXT;
};

// Ascending by id.
using JoinParamMap = std::map<int, JoinParamStruct>;
