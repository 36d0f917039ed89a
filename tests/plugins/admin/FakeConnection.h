// A remote-console connection for session and pane tests: records what it
// is handed and ends each exchange when the test says.
#pragma once

#include "admin/IAdminNetwork.h"
#include "admin/IRCONNetworkDelegate.h"
#include "admin/RCONServer.h"
#include "admin/StringBuffer.h"
#include "win/types.h"

#include <string>
#include <vector>

// A connection that records what it is handed and ends when the test says.
class FakeConnection final : public IAdminNetwork {
 public:
  FakeConnection(IRCONNetworkDelegate* delegate, StringBuffer* console)
      : delegate(delegate), console(console) {}
  win::HWND Create(win::HWND, RCONServer* server) {
    created = server;
    return nullptr;
  }
  void DestroyWindow() {}
  int SendCommand(const std::wstring& command, const std::wstring& password) override {
    sent.push_back(command);
    passwords.push_back(password);
    busy = true;
    return 1;
  }
  bool IsBusy() override { return busy; }
  void Finish(const std::vector<std::wstring>& reply) {
    for (const auto& line : reply) delegate->OnResponseLine(line);
    delegate->OnCommandFinished();
    busy = false;
  }

  IRCONNetworkDelegate* delegate;
  StringBuffer* console;
  RCONServer* created = nullptr;
  std::vector<std::wstring> sent;
  std::vector<std::wstring> passwords;
  bool busy = false;
};

