// The Admin pane against sessions over FakeConnection: servers are records
// in the plug-in's server map (as the framework keeps them), the host is a
// PluginHostRecorder, message boxes are scripted, the store is private.
#pragma once

#include "FakeConnection.h"
#include "plugins/framework/PluginHostRecorder.h"
#include "support/FakeServerData.h"
#include "support/TempRegistry.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "admin/CRCONAdminTabDlg.h"
#include "admin/RCONData.h"
#include "win/prompter.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

using FakeSession = RCONData<FakeConnection>;

// The pane reaches a server's session only through this function; the static_cast holds just for
// entries whose session was set by Server below, so any record handed to the pane must come from
// AddServer.
inline IRCONData* FakeSessionOf(RVPluginServerStruct* entry) { return static_cast<FakeSession*>(entry->session); }

class AdminPaneTest : public testing::Test {
 protected:
  struct Server {
    // The settings key widens the name one char at a time, so names are expected to be ASCII; the
    // session, the entry's session and data pointers are all set before the entry goes into the
    // server map, so anything that finds it there sees a complete record.
    Server(const std::string& name, win::HWND paneWindow)
        : entry(RVHandle(name.c_str()), L"Servers\\" + std::wstring(name.begin(), name.end()) + L"\\{guid}") {
      RCONServer server;
      server.record = &entry;
      server.settingsKey = entry.settingsKey;
      session = std::make_unique<FakeSession>(nullptr, paneWindow, server);
      entry.session = session.get();
      entry.data = &data;
      GetServerMap().Insert(entry.handle, &entry);
    }
    // Dropping a Server takes its entry out of the plug-in's map, so the map never keeps a pointer
    // to a record that is gone.
    ~Server() { GetServerMap().Erase(entry.handle); }
    FakeConnection& Connection() { return *session->GetConnection(); }

    FakeServerData data;
    RVPluginServerStruct entry;
    std::unique_ptr<FakeSession> session;
  };

  void SetUp() override {
    prompter = std::make_shared<win::ScriptedPrompter>();
    win::SetPrompter(prompter);
    pane = std::make_unique<CRCONAdminTabDlg>(FakeSessionOf, host.hwnd);
    // Where the host puts it.
    pane->setParent(&area, Qt::Widget);
    area.resize(500, 400);
    pane->setGeometry(area.rect());
    area.show();
    pane->show();
  }
  void TearDown() override {
    // Servers go first, while the pane and its window still exist, since each session was created
    // with that window; the prompter is cleared last.
    servers.clear();
    pane.reset();
    win::SetPrompter(nullptr);
  }

  Server& AddServer(const std::string& name) { return servers.emplace_back(name, pane->GetWindow()); }
  void ShowServer(Server& server) {
    // The entry's address travels as wParam, so the server must still be in the servers list when
    // the message is handled.
    win::SendMessage(pane->GetWindow(), RVPN_SHOWSERVER, reinterpret_cast<win::WPARAM>(&server.entry), 3);
  }
  template <typename W>
  W* Control(int id) const {
    // findChild returns nullptr when no child has that name or it is not a W, so tests should
    // check the result before use.
    return pane->findChild<W*>(RVPluginPaneBase::ControlName(id));
  }
  template <typename W>
  W* PageControl(QWidget* page, int id) const {
    return page->findChild<W*>(RVPluginPaneBase::ControlName(id));
  }

  // Declared first, the private store is built before and torn down after the pane, the host and
  // the servers.
  TempRegistry registry;
  PluginHostRecorder host;
  QWidget area;
  std::shared_ptr<win::ScriptedPrompter> prompter;
  std::unique_ptr<CRCONAdminTabDlg> pane;
  // A list, because emplace_back never moves existing elements: the map and each session keep
  // pointers into a Server.
  std::list<Server> servers;
};
