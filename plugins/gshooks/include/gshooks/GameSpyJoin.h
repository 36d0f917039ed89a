// Joining a GameSpy server: the framework's join template filled from the
// plug-in's traits, or the Unreal URL, or the plug-in's own join.
#pragma once

#include "gshooks/GameSpyPluginTraits.h"

#include "RVFramework/JoinTemplate.h"

#include <string>

namespace gshooks {

class GameSpyJoin final : public JoinTemplate {
 public:
  explicit GameSpyJoin(const PluginTraits& traits) : m_traits(traits) {}

  // The URL of the Unreal-engine games for JoinBuilder::Url, else the template.
  bool BuildJoinCommandLine(RVPluginServerStruct* entry, std::wstring& commandLine) const override;
  // JoinPort::HostPort: the server's "hostport" rule, which must be a port
  // number; none yet refuses the join.
  bool GetJoinPort(RVPluginServerStruct* entry, std::wstring& port) const override;
  bool GetJoinPrefix(RVPluginServerStruct* entry, std::wstring& prefix) const override;
  std::wstring GetNamePrefix() const override { return m_traits.texts.name; }
  std::wstring GetPasswordPrefix() const override { return m_traits.texts.password; }
  std::wstring GetExecPrefix() const override { return m_traits.texts.exec; }
  void AppendJoinOptions(IRVServerSettings* settings, std::wstring& options) const override;
  bool FormatJoinAddress(const std::wstring& address, const std::wstring& port,
                         std::wstring& target) const override;
  std::wstring GetConnectPrefix() const override { return m_traits.texts.connect; }

 private:
  const PluginTraits& m_traits;
};

// RVPM_JOIN: the plug-in's own join, or the framework launcher with a
// GameSpyJoin. A null entry: 1.
int JoinServer(RVPluginServerStruct* entry, const PluginTraits& traits);

}  // namespace gshooks
