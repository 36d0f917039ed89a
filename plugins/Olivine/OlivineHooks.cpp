// Olivine (Raven Shield): its engine, Players columns and join texts; the
// rest is shared with the Half-Life family (plugins/hlhooks).
#include "HalfLifeHooks.h"

#include "raven/RavenShieldNetworkDlg.h"

namespace {

// On the configured port: "mod=Olivine", the password as the game wants it
// on its command line, "-ip=" address ":" port.
class OlivineJoin final : public JoinTemplate {
 public:
  bool GetJoinPrefix(RVPluginServerStruct*, std::wstring& prefix) const override {
    prefix = L"mod=Olivine";
    return true;
  }
  std::wstring GetNamePrefix() const override { return L""; }
  std::wstring GetPasswordPrefix() const override { return L"-pwd="; }
  std::wstring GetExecPrefix() const override { return L""; }
  std::wstring GetConnectPrefix() const override { return L"-ip="; }
};

struct Traits {
  using Engine = raven::RavenShieldNetworkDlg;
  using Join = OlivineJoin;
  static constexpr hlhooks::Column kPlayers[] = {{L"Name", 150}, {L"Score", 60}, {L"Time", 60}, {L"Ping", 60}};
  static constexpr bool kPassword = true;
  static constexpr bool kJoinAnswersZero = false;
};

}  // namespace

const RVPluginHooks rvPluginHooks = hlhooks::EngineHooksOf<Traits>();
