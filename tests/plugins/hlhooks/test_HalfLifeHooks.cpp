// What the Half-Life family plug-ins answer to the host's capability
// questions: the map as aux status, buddies and join; nothing else.
#include "HalfLifeHooks.h"
#include "RVHostApi/RVCapability.h"

#include <gtest/gtest.h>

namespace {

TEST(HalfLifeHooksTest, AnswersAuxStatusBuddiesAndJoinOnly) {
  const std::pair<int, bool> cases[] = {{RVCAP_AUXSTATUS, true}, {RVCAP_FIXEDPORT, false}, {RVCAP_NOPORT, false},
                                        {RVCAP_BUDDIES, true},   {RVCAP_JOIN, true},       {RVCAP_FIXEDADDRESS, false},
                                        {6, false},              {-1, false}};
  for (const auto& [id, answer] : cases) EXPECT_EQ(hlhooks::SupportsCapability(id), answer) << id;
  for (auto hooks : {hlhooks::HooksOf<hlhooks::Engine::Source, 240>(), hlhooks::HooksOf<hlhooks::Engine::HalfLife>()}) {
    EXPECT_EQ(hooks.SupportsCapability, &hlhooks::SupportsCapability);
    EXPECT_NE(hooks.JoinServer, nullptr);
    EXPECT_EQ(hooks.CreateAdminPane, &hlhooks::CreateAdminPane);
    EXPECT_EQ(hooks.DestroyAdminPane, &admin::DestroyAdminPane);
    EXPECT_EQ(hooks.FillServerMenu, &admin::FillServerMenu);
  }
}

}  // namespace
