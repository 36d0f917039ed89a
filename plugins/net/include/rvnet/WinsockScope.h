// Winsock started for the life of a query object. A failure to start is
// reported once, with the owner's title and text, and the object then fails
// every query.
#pragma once

namespace rvnet {

// What the status queries (GameSpy-1, Quake-engine) report when it fails.
inline constexpr const wchar_t* kQueryInitFailureTitle = L"Network Init Failure";
inline constexpr const wchar_t* kQueryInitFailureText =
    L"An instance of Quake3 NetworkDlg could not init Winsock. Network functionality will fail.";

class WinsockScope {
 public:
  WinsockScope(const wchar_t* errorTitle, const wchar_t* errorText);
  WinsockScope(const WinsockScope&) = delete;
  WinsockScope& operator=(const WinsockScope&) = delete;
  ~WinsockScope();

  bool Started() const { return m_started; }

 private:
  bool m_started = false;
};

}  // namespace rvnet
