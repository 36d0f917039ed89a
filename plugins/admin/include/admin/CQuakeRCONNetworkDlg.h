// The Quake-style remote console over UDP: one datagram per command (prefix,
// the password in double quotes, the command, a NUL); the reply is every
// datagram's text after a fixed header, joined until the server has been
// quiet for 3000 ms, then reported line by line. Everything runs on the GUI
// thread (RCONConnection).
#pragma once

#include "admin/RCONConnection.h"

#include <cstddef>
#include <string>

class CQuakeRCONNetworkDlg : public RCONConnection {
 public:
  static constexpr win::UINT kSocketMessage = win::WM_USER + 301;
  static constexpr int kQuietMs = 3000;
  static constexpr int kDatagramSize = 2000;
  // A reply that keeps coming ends here, so a flooding server cannot keep
  // the console busy or swell the reply without bound.
  static constexpr std::size_t kMaxReplyBytes = 1 << 20;
  static constexpr int kMaxReplyDatagrams = 1024;
  static constexpr const char* kQuakePrefix = "\xff\xff\xff\xffrcon ";

  CQuakeRCONNetworkDlg(IRCONNetworkDelegate* delegate, StringBuffer* console);

  // The prefix must outlive the connection.
  void SetPacketFormat(int headerLength, const char* prefix);

  // 1 when address and port are known; 0 when not yet (reported by the
  // caller); -1 when known but unusable (reported here).
  virtual int GetRCONAddress(int& port, std::wstring& address, RCONServer* server);

  // The request datagram, NUL included.
  static std::string BuildRequest(const char* prefix, const std::wstring& password,
                                  const std::wstring& command);

 protected:
  int Begin(const std::wstring& password) override;
  void OnSocketNotice(win::LPARAM lParam) override;
  void OnTimerTick() override;
  void OnAddressResolved(unsigned long address) override;
  // The server runs only the first line of a command: one with a line
  // break or a NUL is not sent.
  std::wstring RefusalOf(const std::wstring& command) const override;

 private:
  int SendRequest(unsigned long address);
  // One datagram into the reply: false when none was taken (nothing was
  // waiting, or the receive failed and the exchange ended).
  bool Receive();

  std::wstring m_password;
  int m_port = 0;
  int m_timeout = 0;
  std::string m_packet;
  std::string m_replyText;
  bool m_gotReply = false;
  int m_replyDatagrams = 0;
  int m_headerLength = 10;
  const char* m_prefix = kQuakePrefix;
};
