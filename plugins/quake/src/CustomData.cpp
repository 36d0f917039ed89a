/*
 * Builds a Quake plug-in's per-server session. The base class receives the console connection from
 * RCONServerOf(entry), the constructor sets that connection's reply header length for the dialect,
 * and then MakeQuery picks the status-query class. Create turns an allocation failure into a
 * reported error and a null session, so no exception reaches the host.
 */
#include "quakehooks/CustomData.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "admin/RCONServerOf.h"
#include "quake/IlmeniteNetwork.h"
#include "quake/Network.h"
#include "quake/Q2Network.h"
#include "quake/QWNetwork.h"
#include "quake/SoldierNetwork.h"
#include "RVServices/RVError.h"

#include <new>

namespace quake {

namespace {

// Quake3, and any value outside the enum, fall through to the base Network query.
std::unique_ptr<Network> MakeQuery(Dialect dialect, IRVServerSettings* settings, IRVServerData* data) {
  switch (dialect) {
    case Dialect::Quake2:
      return std::make_unique<Q2Network>(settings, data, CustomData::kQueryTimeout);
    case Dialect::QuakeWorld:
      return std::make_unique<QWNetwork>(settings, data, CustomData::kQueryTimeout);
    case Dialect::Soldier:
      return std::make_unique<SoldierNetwork>(settings, data, CustomData::kQueryTimeout);
    case Dialect::Ilmenite:
      return std::make_unique<IlmeniteNetwork>(settings, data, CustomData::kQueryTimeout);
    case Dialect::Quake3:
      break;
  }
  return std::make_unique<Network>(settings, data, CustomData::kQueryTimeout);
}

}  // namespace

CustomData::CustomData(win::HWND hostWindow, win::HWND paneWindow, RVPluginServerStruct* entry, Dialect dialect)
    : RCONData<CQuakeRCONNetworkDlg>(hostWindow, paneWindow, RCONServerOf(entry)) {
  // Worked lengths: QuakeWorld replies carry 4 FF bytes and one letter, which gives 5. The others
  // carry 4 FF bytes, "print" and a line feed: 4 + 5 + 1 = 10.
  GetConnection()->SetPacketFormat(ReplyHeaderLength(dialect), CQuakeRCONNetworkDlg::kQuakePrefix);
  m_query = MakeQuery(dialect, entry->settings, entry->data);
}

// Defaulted here, where Network is a complete type, so that the unique_ptr can delete it; the
// header only forward-declares Network.
CustomData::~CustomData() = default;

CustomData* CustomData::Create(win::HWND hostWindow, win::HWND paneWindow, RVPluginServerStruct* entry,
                               Dialect dialect) noexcept {
  try {
    return new CustomData(hostWindow, paneWindow, entry, dialect);
  } catch (const std::bad_alloc&) {
    // The server stays without console and query; the hooks check for that.
    RVError::GetInstance()->SetError(L"Memory Error",
                                     L"You are running out of memory. Ravensight may not be able to continue");
    // Because the function is noexcept, any exception other than bad_alloc ends the process
    // instead of reaching the caller.
    return nullptr;
  }
}

int CustomData::ReplyHeaderLength(Dialect dialect) { return dialect == Dialect::QuakeWorld ? 5 : 10; }

}  // namespace quake
