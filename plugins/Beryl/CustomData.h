// A Beryl server's session (the entry's session field): its remote console,
// Quake-style but sent to the game port the server reports, and its GameSpy-1
// status query, which the session owns. Made and deleted on the GUI thread;
// the query runs on the server's ping worker, which the host stops before
// the session goes.
#pragma once

#include "admin/MOH_RCONNetworkDlg.h"
#include "admin/RCONData.h"
#include "win/types.h"

#include <memory>

struct RVPluginServerStruct;

namespace gamespy {
class ServerQuery;
}

namespace gshooks {
struct PluginTraits;
}

namespace beryl {

class CustomData final : public RCONData<MOH_RCONNetworkDlg> {
 public:
  // The query is given the server's settings and live data.
  CustomData(win::HWND hostWindow, win::HWND paneWindow, RVPluginServerStruct* entry,
             std::unique_ptr<gamespy::ServerQuery> query);
  ~CustomData() override;

  // Null, reported, when the session or its query (traits.makeQuery) cannot
  // be made (out of memory).
  static CustomData* Create(win::HWND hostWindow, win::HWND paneWindow, RVPluginServerStruct* entry,
                            const gshooks::PluginTraits& traits) noexcept;

  gamespy::ServerQuery& Query() { return *m_query; }

 private:
  std::unique_ptr<gamespy::ServerQuery> m_query;
};

}  // namespace beryl
