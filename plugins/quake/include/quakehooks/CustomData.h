// A Quake-engine plug-in's per-server object (the entry's session): the
// server's remote console (Quake-style, over UDP) and its status query in the
// plug-in's dialect. Made and deleted on the GUI thread; the query runs on
// the server's ping worker, which the host stops before the session goes.
#pragma once

#include "quakehooks/QuakePluginTraits.h"

#include "admin/CQuakeRCONNetworkDlg.h"
#include "admin/RCONData.h"
#include "win/types.h"

#include <memory>

struct RVPluginServerStruct;

namespace quake {

class Network;

class CustomData : public RCONData<CQuakeRCONNetworkDlg> {
 public:
  // The time-out every query object is made with.
  static constexpr int kQueryTimeout = 5;

  CustomData(win::HWND hostWindow, win::HWND paneWindow, RVPluginServerStruct* entry, Dialect dialect);
  ~CustomData() override;

  // Null, reported, when the session cannot be made (out of memory).
  static CustomData* Create(win::HWND hostWindow, win::HWND paneWindow, RVPluginServerStruct* entry,
                            Dialect dialect) noexcept;
  // Bytes before the text of every console reply datagram: FF FF FF FF and
  // "print" and a line feed, or FF FF FF FF and one letter in QuakeWorld.
  static int ReplyHeaderLength(Dialect dialect);

  Network& Query() { return *m_query; }

 private:
  std::unique_ptr<Network> m_query;
};

}  // namespace quake
