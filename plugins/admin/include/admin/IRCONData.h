// A server's remote-console session as the Admin pane, its dialogs and the
// players-list commands see it. GUI thread only.
#pragma once

#include <deque>
#include <string>

class IAdminResponse;
class StringBuffer;

// RVPN_RCONUPDATED to the pane at the end of every exchange: wParam the
// server record, lParam 1.
constexpr unsigned RVPN_RCONUPDATED = 1224;

class IRCONData {
 public:
  using History = std::deque<std::wstring>;
  static constexpr std::size_t kHistorySize = 10;

  virtual int SendCommand(const std::wstring& command) = 0;
  // -4 (RV_LOCKED) while a command is running; else the connection's answer.
  virtual int SendCommandWithResponse(const std::wstring& command, IAdminResponse* receiver) = 0;
  virtual bool IsBusy() = 0;
  virtual StringBuffer* GetConsoleBuffer() = 0;
  virtual void SetPassword(const std::wstring& password) = 0;
  virtual std::wstring GetPassword() = 0;
  virtual void SetRememberPassword(bool remember) = 0;
  virtual void GetRememberPassword(bool& remember) = 0;
  // From the most recent command to the oldest.
  virtual History::iterator GetHistoryBegin() = 0;
  virtual History::const_iterator GetHistoryBeginConst() const = 0;
  virtual History::iterator GetHistoryEnd() = 0;
  virtual History::const_iterator GetHistoryEndConst() const = 0;
  virtual unsigned GetHistoryCount() const = 0;

 protected:
  ~IRCONData() = default;
};
