// The session's values in the server's plug-in key, read once when the
// session is made: "Password" (coded), "BufferLength" (decimal text, "45"
// when missing) and "Remember" (DWORD). A value that cannot be read takes
// its default.
#pragma once

#include <string>

struct RCONStoredSettings {
  static constexpr int kDefaultBufferLength = 45;

  std::wstring password;
  // As the text reads with _wtoi; the buffer ignores values out of range.
  int bufferLength = kDefaultBufferLength;
  bool remember = false;

  static RCONStoredSettings Read(const std::wstring& settingsKey);
};
