// The joins of the Quake-engine plug-ins that differ from the template.
#pragma once

#include "RVFramework/JoinTemplate.h"
#include "quakehooks/QuakePluginTraits.h"

namespace quake {

// The template behind "+set game", two blanks, the quoted game folder from
// the server's rule and one blank; no prefix when the rule is missing, empty
// or the base game. Refused before the server has answered, and when the
// folder is not a plain folder name.
class GameFolderJoin final : public JoinTemplate {
 public:
  GameFolderJoin(const wchar_t* rule, const wchar_t* baseGame) : m_rule(rule), m_baseGame(baseGame) {}
  bool GetJoinPrefix(RVPluginServerStruct* entry, std::wstring& prefix) const override;

 private:
  const wchar_t* m_rule;
  const wchar_t* m_baseGame;
};

// "+connect address:port", a blank and the user's text, trailing blanks
// removed; the join parameters are not used.
class ConnectOnlyJoin final : public JoinTemplate {
 public:
  bool BuildJoinCommandLine(RVPluginServerStruct* entry, std::wstring& commandLine) const override;
};

// The JoinServer hook for these traits: 1 when the client was started.
int JoinServer(RVPluginServerStruct* entry, const PluginTraits& traits);

}  // namespace quake
