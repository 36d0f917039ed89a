// Tribes: its engine and Players columns; the rest is shared with the
// Half-Life family (plugins/hlhooks), the join the framework's template on
// the configured port.
#include "HalfLifeHooks.h"

#include "tribes/TribesNetworkDlg.h"

namespace {

struct Traits {
  using Engine = tribes::TribesNetworkDlg;
  using Join = JoinTemplate;
  static constexpr hlhooks::Column kPlayers[] = {
      {L"Name", 150}, {L"Score", 40}, {L"Team", 75}, {L"Ping", 50}, {L"Packet Loss", 125}};
  static constexpr bool kPassword = true;
  static constexpr bool kJoinAnswersZero = false;
};

}  // namespace

const RVPluginHooks rvPluginHooks = hlhooks::EngineHooksOf<Traits>();
