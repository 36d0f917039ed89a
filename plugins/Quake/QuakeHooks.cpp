// Quake (NetQuake): its engine and Players columns; no join parameters, and
// the join answers 0 whatever happened. The rest is shared with the
// Half-Life family (plugins/hlhooks).
#include "HalfLifeHooks.h"

#include "netquake/NetQuakeNetworkDlg.h"

namespace {

struct Traits {
  using Engine = netquake::NetQuakeNetworkDlg;
  using Join = JoinTemplate;
  static constexpr hlhooks::Column kPlayers[] = {{L"Name", 150},    {L"Score", 40}, {L"Time", 60},
                                                 {L"Address", 120}, {L"Shirt", 60}, {L"Pants", 60}};
  static constexpr bool kPassword = false;
  static constexpr bool kJoinAnswersZero = true;
};

}  // namespace

const RVPluginHooks rvPluginHooks = hlhooks::EngineHooksOf<Traits>();
