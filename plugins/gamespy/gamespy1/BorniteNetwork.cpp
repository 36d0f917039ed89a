#include "gamespy1/BorniteNetwork.h"

namespace gamespy1 {

// Player numbering starts at 1 here instead of the base class's 0.
int BorniteNetwork::GetFirstPlayerIndex() { return 1; }

}  // namespace gamespy1
