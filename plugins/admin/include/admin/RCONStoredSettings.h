// A server's remote-console values in its plug-in key: "Password" (coded),
// "BufferLength" (decimal text) and "Remember" (DWORD). The session reads
// them once when it is made ("45" lines when missing); the settings page
// writes them on Apply and reads them back on Reset ("12" when missing). A
// value that cannot be read takes its default. The password is never
// written in the clear, and written empty unless it is to be remembered.
#pragma once

#include <string>

struct RCONStoredSettings {
  static constexpr const wchar_t* kSessionBufferLength = L"45";
  static constexpr const wchar_t* kResetBufferLength = L"12";

  std::wstring password;
  // The stored text as it stands, and its value as _wtoi reads it
  // (saturated); the buffer ignores values out of range.
  std::wstring bufferLengthText = kSessionBufferLength;
  int bufferLength = 45;
  bool remember = false;

  static RCONStoredSettings Read(const std::wstring& settingsKey,
                                 const wchar_t* defaultBufferLength = kSessionBufferLength);
  // False when the store did not take every value.
  static bool Write(const std::wstring& settingsKey, const std::wstring& password, bool remember,
                    const std::wstring& bufferLengthText);
};
