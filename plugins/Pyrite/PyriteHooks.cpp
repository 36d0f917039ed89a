// Pyrite (Tribes 2): its engine, Players columns and join texts; the rest is
// shared with the Half-Life family (plugins/hlhooks).
#include "HalfLifeHooks.h"

#include "tribes/Tribes2NetworkDlg.h"

namespace {

// On the configured port: "-connect IP:" address ":" port.
class PyriteJoin final : public JoinTemplate {
 public:
  std::wstring GetNamePrefix() const override { return L"-name "; }
  std::wstring GetPasswordPrefix() const override { return L"-password "; }
  std::wstring GetExecPrefix() const override { return L"-exec "; }
  std::wstring GetConnectPrefix() const override { return L"-connect IP:"; }
};

struct Traits {
  using Engine = tribes::Tribes2NetworkDlg;
  using Join = PyriteJoin;
  static constexpr hlhooks::Column kPlayers[] = {{L"Name", 150}, {L"Team", 100}, {L"Score", 40}, {L"Type", 60}};
  static constexpr bool kPassword = true;
  static constexpr bool kJoinAnswersZero = false;
};

}  // namespace

const RVPluginHooks rvPluginHooks = hlhooks::EngineHooksOf<Traits>();
