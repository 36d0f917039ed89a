// The Quake-style remote console over UDP: one datagram per command (prefix,
// the password in double quotes, the command, a NUL); the reply is every
// datagram's text after a fixed header, joined until the server has been
// quiet for 3000 ms, then reported line by line. Its hidden window receives
// the socket notices and the timer ticks; everything runs on the GUI thread.
#pragma once

#include "admin/IAdminNetwork.h"
#include "admin/RCONServer.h"
#include "win/socket.h"
#include "win/window.h"

#include <memory>
#include <string>

class AL_Timer;
class IRCONNetworkDelegate;
class StringBuffer;

class CQuakeRCONNetworkDlg : public IAdminNetwork {
 public:
  static constexpr win::UINT kSocketMessage = win::WM_USER + 301;
  static constexpr win::UINT kTimerMessage = win::WM_USER + 75;
  static constexpr int kQuietMs = 3000;
  static constexpr int kDatagramSize = 2000;
  // A reply that keeps coming ends here, so a flooding server cannot keep
  // the console busy or swell the reply without bound.
  static constexpr std::size_t kMaxReplyBytes = 1 << 20;
  static constexpr int kMaxReplyDatagrams = 1024;
  static constexpr const char* kQuakePrefix = "\xff\xff\xff\xffrcon ";

  CQuakeRCONNetworkDlg(IRCONNetworkDelegate* delegate, StringBuffer* console);
  CQuakeRCONNetworkDlg(const CQuakeRCONNetworkDlg&) = delete;
  CQuakeRCONNetworkDlg& operator=(const CQuakeRCONNetworkDlg&) = delete;
  ~CQuakeRCONNetworkDlg() override;

  // The hidden window that receives the socket and timer messages.
  win::HWND Create(win::HWND parent, RCONServer* server);
  void DestroyWindow();
  win::HWND GetWindow() const { return m_hWnd; }
  // The socket of the running exchange; INVALID_SOCKET between exchanges.
  win::SOCKET GetSocket() const { return m_socket; }

  // The prefix must outlive the connection.
  void SetPacketFormat(int headerLength, const char* prefix);

  int SendCommand(const std::wstring& command, const std::wstring& password) override;
  bool IsBusy() override { return m_busy; }

  // 1 when address and port are known; 0 when not yet (reported by the
  // caller); -1 when known but unusable (reported here).
  virtual int GetRCONAddress(int& port, std::wstring& address, RCONServer* server);

  // The request datagram, NUL included.
  static std::string BuildRequest(const char* prefix, const std::wstring& password,
                                  const std::wstring& command);

 protected:
  void Report(const std::wstring& line);

 private:
  static win::LRESULT WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam,
                                 win::LPARAM lParam);
  void OnInitDialog();
  bool EnsureTimer();
  void OnSocketNotice(win::WPARAM socket, win::LPARAM lParam);
  void OnTimerTick();
  int Connect(const std::wstring& password);
  // One datagram into the reply: false when none was taken (nothing was
  // waiting, or the receive failed and the exchange ended).
  bool Receive();
  void ReportReply();
  void ReportWinsockError(int code);
  void Close();
  void CloseSocket(bool reportFailure);

  IRCONNetworkDelegate* m_delegate;
  StringBuffer* m_console;
  std::wstring m_command;
  win::SOCKET m_socket = win::INVALID_SOCKET;
  RCONServer* m_server = nullptr;
  std::string m_packet;
  std::string m_replyText;
  std::unique_ptr<AL_Timer> m_timer;
  bool m_busy = false;
  bool m_gotReply = false;
  int m_replyDatagrams = 0;
  int m_headerLength = 10;
  const char* m_prefix = kQuakePrefix;
  win::HWND m_hWnd = nullptr;
  bool m_winsockStarted = false;
};
