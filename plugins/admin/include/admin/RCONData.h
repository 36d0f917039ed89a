// The remote-console session of one server, over the connection class T of
// its plug-in. T is made with (delegate, console buffer) and gives
// Create(parent, server) -> its hidden window, and DestroyWindow().
// Everything runs on the GUI thread.
#pragma once

#include "admin/IAdminNetwork.h"
#include "admin/IAdminResponse.h"
#include "admin/IRCONData.h"
#include "admin/IRCONNetworkDelegate.h"
#include "admin/RCONServer.h"
#include "admin/RCONStoredSettings.h"
#include "admin/StringBuffer.h"
#include "win/window.h"

#include <memory>
#include <string>

// Refused commands get this console line. It reaches the running command's receiver, if any, and
// the buffer.
inline constexpr const wchar_t* kRCONBusyText = L"Message not sent - RCON process busy.";

template <class T>
class RCONData : public IRCONData, public IRCONNetworkDelegate {
 public:
  // The connection keeps pointers to m_buffer and m_server, so both must live as long as the
  // connection. Create gets the member copy of the server, not the caller's argument.
  RCONData(win::HWND hostWindow, win::HWND paneWindow, const RCONServer& server)
      : m_paneWindow(paneWindow), m_server(server) {
    m_connection = std::make_unique<T>(static_cast<IRCONNetworkDelegate*>(this), &m_buffer);
    m_connection->Create(hostWindow, &m_server);
    const RCONStoredSettings stored = RCONStoredSettings::Read(m_server.settingsKey);
    m_password = stored.password;
    m_remember = stored.remember;
    // A stored length of zero or less leaves the buffer at its own maximum.
    if (stored.bufferLength > 0) m_buffer.SetMaxLines(static_cast<unsigned>(stored.bufferLength));
  }
  RCONData(const RCONData&) = delete;
  RCONData& operator=(const RCONData&) = delete;
  // The hidden window goes first, then the connection, while m_buffer and m_server it points to
  // still exist.
  virtual ~RCONData() {
    m_connection->DestroyWindow();
    m_connection.reset();
  }

  int SendCommand(const std::wstring& command) override {
    return SendCommandWithResponse(command, nullptr);
  }
  // The busy check comes before anything changes, so a refused command never enters the history
  // and never replaces m_receiver. An accepted command whose connection fails at once still ends
  // through OnCommandFinished, so its receiver gets OnResponseComplete.
  int SendCommandWithResponse(const std::wstring& command, IAdminResponse* receiver) override {
    if (IsBusy()) {
      // The running command's receiver (if any) hears of the refusal too.
      OnResponseLine(kRCONBusyText);
      return -4;
    }
    m_receiver = receiver;
    AddToHistory(command);
    return m_connection->SendCommand(command, m_password);
  }
  bool IsBusy() override { return m_connection->IsBusy(); }
  StringBuffer* GetConsoleBuffer() override { return &m_buffer; }
  void SetPassword(const std::wstring& password) override { m_password = password; }
  std::wstring GetPassword() override { return m_password; }
  void SetRememberPassword(bool remember) override { m_remember = remember; }
  void GetRememberPassword(bool& remember) override { remember = m_remember; }
  History::iterator GetHistoryBegin() override { return m_history.begin(); }
  History::const_iterator GetHistoryBeginConst() const override { return m_history.cbegin(); }
  History::iterator GetHistoryEnd() override { return m_history.end(); }
  History::const_iterator GetHistoryEndConst() const override { return m_history.cend(); }
  unsigned GetHistoryCount() const override { return static_cast<unsigned>(m_history.size()); }

  void EmptyCallback() override {}
  // The receiver hears of the end before the pane. SendMessage is synchronous, so the pane has
  // shown the new lines before this returns. m_receiver is kept until the next accepted command.
  void OnCommandFinished() override {
    if (m_receiver) m_receiver->OnResponseComplete();
    win::SendMessage(m_paneWindow, RVPN_RCONUPDATED,
                     reinterpret_cast<win::WPARAM>(m_server.record), 1);
  }
  // Each line goes to the receiver and the buffer, so the console shows what the dialog showed.
  void OnResponseLine(std::wstring line) override {
    if (m_receiver) m_receiver->AddResponseLineW(line);
    m_buffer.AddLine(line);
  }

  T* GetConnection() { return m_connection.get(); }
  // The Admin pane's window given at creation (menu commands find the
  // top-level window from it).
  win::HWND GetPaneWindow() const { return m_paneWindow; }
  const RCONServer& GetServer() const { return m_server; }

 private:
  // Only a repeat of the latest command is skipped. Sending "status" twice gives one entry, but
  // "a", "b", "a" gives three. An eleventh distinct command drops the oldest at the back.
  void AddToHistory(const std::wstring& command) {
    if (!m_history.empty() && m_history.front() == command) return;
    if (m_history.size() >= kHistorySize) m_history.pop_back();
    m_history.push_front(command);
  }

  std::unique_ptr<T> m_connection;
  IAdminResponse* m_receiver = nullptr;
  std::wstring m_password;
  win::HWND m_paneWindow;
  bool m_remember = false;
  StringBuffer m_buffer;
  RCONServer m_server;
  History m_history;
};
