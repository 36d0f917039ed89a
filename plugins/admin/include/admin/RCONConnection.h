// What every remote-console connection shares: the hidden window that
// receives its socket notices, timer ticks and name look-ups on the GUI
// thread; the handing over of a command (the leading "rcon " dropped, the
// echo into the console, the busy rule); the reporting of lines; and the
// end of an exchange. A connection class derives from it and speaks its
// protocol in Begin and the notice, tick and look-up handlers.
//
// Nothing here blocks: a host name is looked up on a thread of its own
// (HostLookup), connects are asynchronous. A timer tick that was already
// queued when the timer was stopped or re-armed is dropped, so it can end
// neither a later quiet period nor the next exchange.
#pragma once

#include "admin/IAdminNetwork.h"
#include "admin/RCONServer.h"
#include "win/socket.h"
#include "win/window.h"

#include <chrono>
#include <memory>
#include <string>

class AL_Timer;
class IRCONNetworkDelegate;
class StringBuffer;

class RCONConnection : public IAdminNetwork {
 public:
  static constexpr win::UINT kTimerMessage = win::WM_USER + 75;
  static constexpr win::UINT kLookupMessage = win::WM_USER + 76;
  static constexpr win::UINT kTimerFenceMessage = win::WM_USER + 77;
  // A reply that keeps coming is shown this long after its first packet.
  static constexpr int kReplyLimitMs = 30000;
  // A whole exchange ends at the latest this long after the command was
  // handed over: twice the server's time-out (a look-up or a challenge,
  // then the command), the reply's limit and this margin.
  static constexpr int kExchangeMarginMs = 3000;

  RCONConnection(IRCONNetworkDelegate* delegate, StringBuffer* console, win::UINT socketMessage);
  RCONConnection(const RCONConnection&) = delete;
  RCONConnection& operator=(const RCONConnection&) = delete;
  ~RCONConnection() override;

  // The hidden window that receives the socket and timer messages.
  win::HWND Create(win::HWND parent, RCONServer* server);
  void DestroyWindow();
  win::HWND GetWindow() const { return m_hWnd; }
  // The socket of the running exchange; INVALID_SOCKET between exchanges.
  win::SOCKET GetSocket() const { return m_socket; }

  // Drops a leading "rcon ", echoes the command into the console, refuses
  // it while busy (-4); else the exchange begins (1 started, 0 failed at
  // once, reported and ended).
  int SendCommand(const std::wstring& command, const std::wstring& password) override;
  bool IsBusy() override { return m_busy; }

  // Replaces kReplyLimitMs (tests use a short one).
  void SetReplyLimit(int ms) { m_replyLimitMs = ms; }

  // The command without a leading "rcon " (any letter case).
  static std::wstring WithoutRconPrefix(const std::wstring& command);

 protected:
  // The exchange of m_command begins; busy is set and the timer exists.
  virtual int Begin(const std::wstring& password) = 0;
  // A notice of the exchange's own socket while busy.
  virtual void OnSocketNotice(win::LPARAM lParam) = 0;
  // A tick of the timer as last armed, while busy and no look-up is pending.
  virtual void OnTimerTick() = 0;
  // The look-up started by LookUp has found the address (while busy); a
  // name that did not resolve has ended the exchange already.
  virtual void OnAddressResolved(unsigned long address) = 0;
  // A text that refuses the command before anything is sent; empty to send.
  virtual std::wstring RefusalOf(const std::wstring& command) const;

  void Report(const std::wstring& line);
  void ReportWinsockError(int code);
  // Reply text, split at line feeds; with keepEmptyLines an empty piece
  // between two line feeds is a line too (not the one after the last).
  void ReportText(const std::string& text, bool keepEmptyLines);
  // Address, port and time-out (seconds) under the settings' read lock.
  bool ReadServerSettings(std::wstring& address, int& port, int& timeout);
  // True with the address when the text is a dotted address; else a
  // look-up is started and OnAddressResolved follows (unless the exchange
  // ends first; a tick meanwhile ends it as a failed look-up).
  bool LookUp(const std::wstring& text, unsigned long& address);
  // Stops the timer, then runs it once for `ms`, or less when the
  // exchange's own limit comes first.
  void StartTimer(int ms);
  void StopTimer();
  // After a reply packet: the quiet period, cut short so that the reply
  // ends kReplyLimitMs after its first packet.
  void StartQuietPeriod(int ms);
  // Ends the exchange with the text of the thread's last Winsock error;
  // answers 0 (failed at once).
  int Fail();
  // Ends the exchange, reported, unless the port is 1..65535.
  bool CheckPort(int port);
  // Connects the socket to address and port and sends the datagram whole;
  // false when it failed (reported, the exchange ended).
  bool ConnectAndSend(unsigned long address, int port, const std::string& datagram);
  // Cancels the notices and closes the socket (a failed cancel is
  // reported when asked).
  void CloseSocket(bool reportFailure);
  // Ends the exchange: socket, timer and look-up dropped, the delegate's
  // OnCommandFinished, not busy.
  void Close();

  IRCONNetworkDelegate* m_delegate;
  StringBuffer* m_console;
  RCONServer* m_server = nullptr;
  std::wstring m_command;
  win::SOCKET m_socket = win::INVALID_SOCKET;

 private:
  static win::LRESULT WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  void OnInitDialog();
  bool EnsureTimer();
  void OnTick();
  void OnLookupDone(unsigned number);
  void ForgetLookup();

  win::UINT m_socketMessage;
  win::HWND m_hWnd = nullptr;
  std::unique_ptr<AL_Timer> m_timer;
  bool m_winsockStarted = false;
  bool m_busy = false;
  // Timer stops whose fence message has not come back yet: ticks before it
  // are stale.
  int m_fences = 0;
  unsigned m_lookup = 0;
  int m_replyLimitMs = kReplyLimitMs;
  bool m_replyStarted = false;
  std::chrono::steady_clock::time_point m_exchangeDeadline;
  std::chrono::steady_clock::time_point m_replyDeadline;
};
