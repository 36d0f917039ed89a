#include "gshooks/ServerNetworkData.h"

#include "gamespy1/Network.h"

namespace gshooks {

ServerNetworkData::~ServerNetworkData() { delete query; }

}  // namespace gshooks
