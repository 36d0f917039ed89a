// The Source remote console over TCP: a new connection per command, the
// password in an authentication packet (type 3), then, once the server's
// auth answer (type 2, or a second packet) came, the command (type 2);
// the reply packets' bodies are joined until the server has been quiet for
// 2500 ms and reported line by line. Packets are cut from the byte stream by
// their size field, so several packets in one read, or one packet over
// several reads, are all taken. Everything runs on the GUI thread
// (RCONConnection).
#pragma once

#include "admin/RCONConnection.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CSourceAdminNetworkDlg : public RCONConnection {
 public:
  static constexpr win::UINT kSocketMessage = win::WM_USER + 100;
  static constexpr int kQuietMs = 2500;
  static constexpr int kPacketWaitMs = 1000;
  static constexpr std::int32_t kAuthType = 3;
  static constexpr std::int32_t kExecType = 2;
  // The server's answer to the authentication.
  static constexpr std::int32_t kAuthResponseType = 2;
  // Bytes after the size field: request id, type and the two NULs.
  static constexpr std::int32_t kEmptySize = 10;
  // A size field beyond this is no packet of this protocol: the exchange ends.
  static constexpr std::int32_t kMaxPacketSize = 65536;
  static constexpr std::size_t kMaxReplyBytes = 1 << 20;

  enum State { kIdle = 0, kConnecting = 1, kAuthenticating = 2, kCommandSent = 3, kFinished = 5 };

  CSourceAdminNetworkDlg(IRCONNetworkDelegate* delegate, StringBuffer* console);

  // Tells the session (EmptyCallback) first, then as every connection.
  int SendCommand(const std::wstring& command, const std::wstring& password) override;

  // One packet: size, request id, type (little-endian), the body, two NULs.
  static std::string BuildPacket(std::int32_t requestId, std::int32_t type, const std::string& body);
  int GetState() const { return m_state; }

 protected:
  int Begin(const std::wstring& password) override;
  void OnSocketNotice(win::LPARAM lParam) override;
  void OnTimerTick() override;
  void OnAddressResolved(unsigned long address) override;

 private:
  int Connect(unsigned long address);
  void SendAuth();
  void SendExec();
  bool SendPacket(std::int32_t type, const std::string& body);
  // Takes what is waiting and handles every whole packet in it; false when
  // the exchange ended.
  bool Receive();
  // false when the exchange ended.
  bool OnPacket(std::int32_t requestId, std::int32_t type, const std::string& body, std::int32_t size);

  std::string m_password;
  int m_port = 0;
  int m_timeout = 0;
  int m_state = kIdle;
  bool m_gotReply = false;
  std::int32_t m_requestId = 0;
  std::uint16_t m_authPackets = 0;
  std::string m_stream;
  std::string m_replyText;
};
