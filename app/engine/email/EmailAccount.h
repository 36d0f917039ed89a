// The program's one mail account, key "Email" below the settings root: what
// the mail sender reads for every message and the Email Settings pane edits.
//
// | value    | kind                                  | default |
// | SendFrom | plain string                          | empty   |
// | SendTo   | plain string                          | empty   |
// | Address  | plain string                          | empty   |
// | Port     | DWORD                                 | 25      |
// | UseAuth  | DWORD, 0 or 1                         | 0       |
// | AuthUser | plain string                          | empty   |
// | AuthPass | coded string (CodingUse::EmailAuth)   | empty   |
// | CAFile   | plain string, no UI: a PEM file of further CAs trusted for STARTTLS | empty |
//
// A value that is missing or of another kind reads as its default.
#pragma once

#include <string>

struct EmailAccount {
  static constexpr const wchar_t* kKey = L"Email";
  static constexpr unsigned long kDefaultPort = 25;

  std::wstring sendFrom;
  std::wstring sendTo;
  std::wstring address;
  unsigned long port = kDefaultPort;
  bool useAuth = false;
  std::wstring authUser;
  std::wstring authPass;
  std::wstring caFile;

  static EmailAccount Load();
  // The "Basic" values: sender, recipient, server and port. False when a
  // value could not be written.
  static bool SaveBasic(const std::wstring& sendFrom, const std::wstring& sendTo, const std::wstring& address,
                        unsigned long port);
  // The "Authentication" values; the password coded.
  static bool SaveAuth(bool useAuth, const std::wstring& authUser, const std::wstring& authPass);
};
