// A Half-Life family server's session (the entry's session field): its
// remote console, over the plug-in's connection class, and its query engine,
// which the session owns. Agate and Cinnabar talk Source RCON over TCP,
// Dolomite Half-Life RCON over UDP. Made and deleted on the GUI thread; the
// engine runs on the server's ping worker, which the host stops before the
// session goes.
#pragma once

#include "admin/CAdminNetworkDlg.h"
#include "admin/CSourceAdminNetworkDlg.h"
#include "admin/RCONData.h"
#include "admin/RCONServerOf.h"
#include "halflife/CNetworkDlg.h"

#include <memory>

namespace hlhooks {

// What the hooks need of a session, whichever connection it has.
class ServerSession {
 public:
  virtual ~ServerSession() = default;
  virtual halflife::CNetworkDlg& Query() = 0;
  // Null for plug-ins without a remote console.
  virtual IRCONData* Console() = 0;
};

// The session of a plug-in whose engine runs on the Half-Life loop but that
// has no remote console (Tribes, Tribes 2, Raven Shield, NetQuake).
class EngineSession final : public ServerSession {
 public:
  explicit EngineSession(std::unique_ptr<halflife::CNetworkDlg> query) : m_query(std::move(query)) {}
  halflife::CNetworkDlg& Query() override { return *m_query; }
  IRCONData* Console() override { return nullptr; }

 private:
  std::unique_ptr<halflife::CNetworkDlg> m_query;
};

template <class T>
class CustomData final : public RCONData<T>, public ServerSession {
 public:
  CustomData(win::HWND hostWindow, win::HWND paneWindow, RVPluginServerStruct* entry,
             std::unique_ptr<halflife::CNetworkDlg> query)
      : RCONData<T>(hostWindow, paneWindow, RCONServerOf(entry)), m_query(std::move(query)) {
    // Without Winsock the engine fails every query ("Failed to
    // Communicate"); the console works all the same.
    m_query->Create();
  }
  ~CustomData() override = default;

  halflife::CNetworkDlg& Query() override { return *m_query; }
  IRCONData* Console() override { return this; }

 private:
  std::unique_ptr<halflife::CNetworkDlg> m_query;
};

using SourceSession = CustomData<CSourceAdminNetworkDlg>;
using HalfLifeSession = CustomData<CAdminNetworkDlg>;

}  // namespace hlhooks
