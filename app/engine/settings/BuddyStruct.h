// One buddy of a server: a player name the user follows there.
#pragma once

#include <string>

constexpr int BUDDY_SEARCH_CONTAINS = 0;
constexpr int BUDDY_SEARCH_EXACT = 1;

struct BuddyStruct {
  // Player rows that matched in the last check.
  int matchCount = 0;
  std::wstring name;
};
