/*
 * The GameSpy join: a JoinTemplate whose steps defer to the plug-in's traits. The command line
 * comes from the URL builder or the template; the port comes from the "hostport" rule unless it is
 * configured. Prefix and options come from traits hooks when present, else fixed texts.
 */
#include "gshooks/GameSpyJoin.h"

#include "gshooks/UrlJoinBuilder.h"

#include "RVFramework/JoinChecks.h"
#include "RVFramework/RVPluginServerStruct.h"

namespace gshooks {

bool GameSpyJoin::BuildJoinCommandLine(RVPluginServerStruct* entry, std::wstring& commandLine) const {
  if (m_traits.builder == JoinBuilder::Url) return BuildUrlJoinCommandLine(entry, m_traits.urlSeparator, commandLine);
  return JoinTemplate::BuildJoinCommandLine(entry, commandLine);
}

bool GameSpyJoin::GetJoinPort(RVPluginServerStruct* entry, std::wstring& port) const {
  if (m_traits.port == JoinPort::Configured) return JoinTemplate::GetJoinPort(entry, port);
  return GetJoinPortFromRule(entry->data, L"hostport", port);
}

bool GameSpyJoin::GetJoinPrefix(RVPluginServerStruct* entry, std::wstring& prefix) const {
  if (m_traits.joinPrefix) return m_traits.joinPrefix(entry, prefix);
  prefix = m_traits.texts.prefix;
  return true;
}

void GameSpyJoin::AppendJoinOptions(IRVServerSettings* settings, std::wstring& options) const {
  if (m_traits.joinOptions) m_traits.joinOptions(settings, options);
}

bool GameSpyJoin::FormatJoinAddress(const std::wstring& address, const std::wstring& port,
                                    std::wstring& target) const {
  target = address + m_traits.texts.separator + port;
  return true;
}

int JoinServer(RVPluginServerStruct* entry, const PluginTraits& traits) {
  if (!entry) return 1;
  // JoinBuilder::Own hands the whole join to traits.joinServer, and answers 1 when there is none.
  if (traits.builder == JoinBuilder::Own) return traits.joinServer ? traits.joinServer(entry) : 1;
  return ::JoinServer(entry, GameSpyJoin(traits));
}

}  // namespace gshooks
