// The Half-Life remote console over UDP. One command is a small dialogue,
// each step on a fresh socket: ask for a challenge (stage 0), send the
// command with it and the password (stage 1), collect the reply datagrams
// until the server has been quiet for 2500 ms and report the lines. A server
// that does not answer the challenge request in time gets the command in the
// older form without a challenge (stage 2). A reply that is the server's
// refusal of the challenge starts over at stage 0, at most twice.
// Everything runs on the GUI thread (RCONConnection).
#pragma once

#include "admin/RCONConnection.h"

#include <cstddef>
#include <string>

class CAdminNetworkDlg : public RCONConnection {
 public:
  static constexpr win::UINT kSocketMessage = win::WM_USER + 100;
  static constexpr int kQuietMs = 2500;
  static constexpr int kDatagramSize = 2000;
  static constexpr int kMaxRestarts = 2;
  static constexpr std::size_t kMaxReplyBytes = 1 << 20;
  static constexpr int kMaxReplyDatagrams = 1024;

  enum Stage { kChallenge = 0, kWithChallenge = 1, kWithoutChallenge = 2 };

  CAdminNetworkDlg(IRCONNetworkDelegate* delegate, StringBuffer* console);

  // The datagram of a stage, its final NUL included.
  static std::string BuildRequest(int stage, unsigned challenge, const std::wstring& password,
                                  const std::wstring& command);
  // Bytes before the text of a datagram received in a stage.
  static int HeaderLength(int stage, const char* datagram, int length);
  // The challenge in a stage-0 reply text: after "challenge rcon ", decimal
  // digits that fit 32 bits.
  static bool ReadChallenge(const std::string& text, unsigned& challenge);

  int GetStage() const { return m_stage; }
  unsigned GetChallenge() const { return m_challenge; }

 protected:
  int Begin(const std::wstring& password) override;
  void OnSocketNotice(win::LPARAM lParam) override;
  void OnTimerTick() override;
  void OnAddressResolved(unsigned long address) override;

 private:
  // Sends the current stage's datagram on a fresh socket.
  int Step();
  void Receive();
  // Back to stage 0 for a new challenge.
  void Restart();
  // The whole reply is the server's refusal of the challenge.
  bool IsChallengeRefusal() const;

  std::wstring m_password;
  unsigned long m_address = 0;
  int m_port = 0;
  int m_timeout = 0;
  std::string m_packet;
  std::string m_replyText;
  int m_received = 0;
  int m_replyDatagrams = 0;
  int m_stage = kChallenge;
  unsigned m_challenge = 0;
  bool m_gotReply = false;
  int m_restarts = 0;
};
