// What a check for a newer version that the user asked for ("Check for
// Update", "Check Now") found, told in a message box over the main window.
// Checks the program makes by itself stay silent.
#pragma once

#include "win/types.h"

#include <string>

class UpdateCheckReport {
 public:
  static constexpr const wchar_t* kCaption = L"Software Update";
  static constexpr const wchar_t* kNoAddressText =
      L"Updates cannot be checked: no update address is set.";
  static constexpr const wchar_t* kFailedText =
      L"The check for updates failed: the update address did not answer with a version.";
  static constexpr const wchar_t* kNoDownloadText =
      L"A newer version of Ravensight is available, but no download address is set.";

  // "Ravensight 3.5.7 is up to date.", with the version the check compares.
  static std::wstring UpToDateText();
  // The text for a WM_RV_UPDATE_CHECKED result; a failure with its reason
  // ("The check for updates failed: the update address ... could not be
  // reached (...).").
  static std::wstring Text(int result);
  static void Show(win::HWND owner, int result);
  static void ShowNoDownloadAddress(win::HWND owner);
};
