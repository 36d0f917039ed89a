/*
 * The record owns its query, which the destructor deletes.
 */
#include "gshooks/ServerNetworkData.h"

#include "gamespy/ServerQuery.h"

namespace gshooks {

ServerNetworkData::~ServerNetworkData() { delete query; }

}  // namespace gshooks
