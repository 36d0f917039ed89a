// One server's remote-console session over connection class T, against a
// peer on 127.0.0.1: fake settings (port, time-out 2 s), a pane recorder and
// the password "secret".
#pragma once

#include "admin/RCONData.h"

#include "PaneRecorder.h"
#include "RecordingResponse.h"
#include "RVServices/QFNetUtil.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "support/TempRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

inline std::wstring WinsockText(int code) {
  std::wstring text;
  QFNetUtil::getStringFromWinsockError(code, text);
  return text;
}

template <class T>
class ConsoleFixture {
 public:
  explicit ConsoleFixture(int port) {
    settings.port = port;
    settings.timeout = 2;
    RCONServer server;
    server.record = &record;
    server.settings = &settings;
    server.data = &data;
    server.settingsKey = L"Servers\\1\\{guid}";
    session = std::make_unique<RCONData<T>>(nullptr, pane.hwnd, server);
    session->SetPassword(L"secret");
  }

  // Sends and waits for the end of the exchange; the reply lines.
  std::vector<std::wstring> Run(const std::wstring& command, int* result = nullptr) {
    RecordingResponse response;
    const int before = pane.updates;
    const int r = session->SendCommandWithResponse(command, &response);
    if (result) *result = r;
    EXPECT_TRUE(win::PumpMessagesUntil([&] { return pane.updates > before; }, std::chrono::seconds(60)));
    EXPECT_FALSE(session->IsBusy());
    EXPECT_EQ(1, response.completed);
    EXPECT_EQ(before + 1, pane.updates);
    return response.lines;
  }
  std::wstring Console() {
    std::wstring text;
    session->GetConsoleBuffer()->ResetRead();
    session->GetConsoleBuffer()->GetNewLines(text);
    return text;
  }
  T* Connection() { return session->GetConnection(); }

  TempRegistry registry;
  FakeServerSettings settings;
  FakeServerData data;
  PaneRecorder pane;
  int record = 0;
  std::unique_ptr<RCONData<T>> session;
};
