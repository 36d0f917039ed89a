// The range of each number a server's settings hold. Setters refuse a value
// outside it, and a stored or imported one outside it reads as missing (the
// default), so that no path gives a value a setter would refuse.
#pragma once

#include "settings/ServerSettingsValues.h"

#include <climits>

namespace SettingRules {

inline constexpr int kMinRefreshRate = 10;
inline constexpr int kMaxTimeout = 3600;
inline constexpr int kMaxPort = 65535;

struct IntRule {
  int ServerSettingsValues::*member;
  int low;
  int high;
  // Refused (RV_OUT_OF_RANGE) also without the write lock.
  bool rangeOnly;
};

using V = ServerSettingsValues;
inline const IntRule kIntRules[] = {
    {&V::serverPort, 0, kMaxPort, false},
    {&V::timeout, 1, kMaxTimeout, false},
    {&V::startHour, 1, 12, true},
    {&V::startMinute, 0, 59, true},
    {&V::stopHour, 1, 12, true},
    {&V::stopMinute, 0, 59, true},
    {&V::refreshRate, kMinRefreshRate, INT_MAX, true},
    {&V::emailPort, 0, kMaxPort, false},
    // 0 mails at the first failure, as 1 does.
    {&V::emailNumFailuresBeforeSend, 0, INT_MAX, false},
    {&V::iconDisplayAboveNum, 0, 9998, false},
    {&V::iconDisplayBelowNum, 1, 9999, false},
};

// The rule of a member, null for a number without one.
inline const IntRule* Find(int ServerSettingsValues::*member) {
  for (const IntRule& rule : kIntRules)
    if (rule.member == member) return &rule;
  return nullptr;
}

}  // namespace SettingRules
