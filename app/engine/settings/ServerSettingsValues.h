// The stored values of a server's settings with the defaults of a new
// server (and of a value missing at load).
#pragma once

#include "RVServices/RVHandle.h"

#include <cstdint>
#include <string>

// Every value a server's key holds. ReadFields copies a member's default from here when its value
// is missing, except for the four mandatory ones, whose absence fails the load. ReadField also
// uses the default when a stored number lies outside its SettingRules range.
struct ServerSettingsValues {
  bool monitoring = false;
  int serverPort = 11111;
  std::wstring serverAddress = L"127.0.0.1";
  std::wstring userSetServerName = L"New Server";
  std::wstring serverType;
  RVHandle pluginHandle{"0"};
  int timeout = 5;
  bool startStopEnable = false;
  int startHour = 12;
  int startMinute = 0;
  bool startAmPm = false;
  int stopHour = 12;
  int stopMinute = 0;
  bool stopAmPm = true;
  int refreshRate = 120;
  std::wstring webTemplateLoc;
  std::wstring webFinalLoc;
  bool webEnable = false;
  bool webFTPEnable = false;
  bool webLocalEnable = false;
  std::wstring webFTPLogin;
  // Plain in memory, coded in the store.
  std::wstring webFTPPassword;
  std::wstring webFTPPath;
  std::wstring webFTPAddress;
  // This is not an int, so no SettingRules range applies. It is saved sign-extended: 65535 is
  // written as 0xFFFFFFFF and read back as 65535, while a stored 0x00010000 reads as missing and
  // gives this 21.
  std::uint16_t webFTPPort = 21;
  bool webFTPDebugEnable = false;
  std::wstring emailToAddr;
  std::wstring emailFromAddr;
  std::wstring emailServer;
  int emailPort = 25;
  bool emailUse = false;
  int emailNumFailuresBeforeSend = 1;
  bool emailUseAuth = false;
  std::wstring emailAuthUser;
  std::wstring emailAuthPass;
  bool iconDisplayAlways = true;
  bool iconDisplayUp = false;
  bool iconDisplayDown = false;
  bool iconDisplayAbove = false;
  bool iconDisplayBelow = false;
  bool iconDisplayBuddies = false;
  int iconDisplayAboveNum = 0;
  // Both icon defaults lie inside their rules: this 1 is in 1..9999, and iconDisplayAboveNum's 0
  // is in 0..9998.
  int iconDisplayBelowNum = 1;
  std::wstring iconPlugin;
  bool minimizeOnJoin = false;
  bool soundUse = false;
  std::wstring soundBudJoin;
  std::wstring soundBudLeft;
  std::wstring soundPlayerJoin;
  std::wstring soundPlayerLeft;
  std::wstring soundServerUp;
  std::wstring soundServerDown;
  int buddiesSearchMethod = 0;
  bool buddiesCheckEnabled = false;
};
