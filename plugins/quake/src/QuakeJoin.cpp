/*
 * Supplies the two join templates that differ from the default, and the dispatcher that picks one
 * from traits.join. The global ::JoinServer does the launch with whichever template it is given.
 */
#include "quakehooks/QuakeJoin.h"

#include "RVFramework/JoinChecks.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginServerStruct.h"

namespace quake {

bool GameFolderJoin::GetJoinPrefix(RVPluginServerStruct* entry, std::wstring& prefix) const {
  prefix.clear();
  std::wstring folder;
  // False when the rule refuses the folder, which stops the join.
  if (!GetGameFolderFromRule(entry->data, m_rule, folder)) return false;
  // For example, folder "mymod" with base game "base" gives the prefix +set game  "mymod" followed
  // by a blank. An empty folder, or one equal to the base game, succeeds with an empty prefix.
  if (!folder.empty() && (m_baseGame == nullptr || folder != m_baseGame)) prefix = L"+set game  \"" + folder + L"\" ";
  return true;
}

bool ConnectOnlyJoin::BuildJoinCommandLine(RVPluginServerStruct* entry, std::wstring& commandLine) const {
  std::wstring address, rest;
  {
    // Address, port and custom parameters are read under one read bracket, which closes before the
    // address check.
    RVSettingsRead read(entry->settings);
    address = entry->settings->GetServerAddress();
    rest = std::to_wstring(entry->settings->GetServerPort()) + L" " + entry->settings->GetJoinCustomParams();
  }
  if (!CheckJoinAddress(address)) return false;
  commandLine = L"+connect " + address + L":" + rest;
  // Empty custom parameters leave "+connect host:1234 " ending in a blank, which is cut off here.
  // The npos case cannot arise because the text always starts with "+connect".
  const std::size_t last = commandLine.find_last_not_of(L' ');
  commandLine.erase(last == std::wstring::npos ? 0 : last + 1);
  return true;
}

int JoinServer(RVPluginServerStruct* entry, const PluginTraits& traits) {
  switch (traits.join) {
    case JoinForm::GameFolder:
      return ::JoinServer(entry, GameFolderJoin(traits.gameRule, traits.baseGame));
    case JoinForm::ConnectOnly:
      return ::JoinServer(entry, ConnectOnlyJoin());
    case JoinForm::Template:
      break;
  }
  // JoinForm::Template, and any value outside the enum, use the plain template.
  return ::JoinServer(entry, JoinTemplate());
}

}  // namespace quake
