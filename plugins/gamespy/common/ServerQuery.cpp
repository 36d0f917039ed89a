/*
 * Copies the port, address and time-out from the settings into the query under one read lock. It
 * returns the user-set server name for the tip text.
 */
#include "gamespy/ServerQuery.h"

#include "RVHostApi/IRVServerSettings.h"

namespace gamespy {

std::wstring ServerQuery::ReadQueryTarget() {
  m_settings->ReadLock();
  m_port = m_settings->GetServerPort();
  m_address = m_settings->GetServerAddress();
  m_timeout = m_settings->GetTimeout();
  std::wstring tip = m_settings->GetUserSetServerName();
  m_settings->ReadUnlock();
  return tip;
}

}  // namespace gamespy
