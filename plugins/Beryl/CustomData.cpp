/*
 * Builds a Beryl session. Create makes the status query through the traits, and the constructor
 * gives the console base its server and hands the query the entry's settings and data. Any
 * allocation failure becomes a null session and a reported error.
 */
#include "CustomData.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "RVServices/RVError.h"
#include "admin/RCONServerOf.h"
#include "gamespy/ServerQuery.h"
#include "gshooks/GameSpyPluginTraits.h"

#include <new>

namespace beryl {

CustomData::CustomData(win::HWND hostWindow, win::HWND paneWindow, RVPluginServerStruct* entry,
                       std::unique_ptr<gamespy::ServerQuery> query)
    : RCONData<MOH_RCONNetworkDlg>(hostWindow, paneWindow, RCONServerOf(entry)), m_query(std::move(query)) {
  GetConnection()->SetPacketFormat(10, CQuakeRCONNetworkDlg::kQuakePrefix);
  m_query->SetServerSettings(entry->settings);
  m_query->SetServerData(entry->data);
}

CustomData::~CustomData() = default;

CustomData* CustomData::Create(win::HWND hostWindow, win::HWND paneWindow, RVPluginServerStruct* entry,
                               const gshooks::PluginTraits& traits) noexcept {
  try {
    // A missing makeQuery, or one that gives null, is turned into bad_alloc so both cases share
    // the report below.
    std::unique_ptr<gamespy::ServerQuery> query(traits.makeQuery ? traits.makeQuery() : nullptr);
    if (!query) throw std::bad_alloc();
    return new CustomData(hostWindow, paneWindow, entry, std::move(query));
  } catch (const std::bad_alloc&) {
    // The server stays without console and query; the hooks check for that.
    RVError::GetInstance()->SetError(L"Memory Error",
                                     L"You are running out of memory. Ravensight may not be able to continue");
    return nullptr;
  }
}

}  // namespace beryl
