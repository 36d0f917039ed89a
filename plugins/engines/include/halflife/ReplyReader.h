// The Half-Life readers take their datagrams through the bounded reader
// that all query engines share.
#pragma once

#include "rvnet/DatagramReader.h"

namespace halflife {

using ReplyReader = rvnet::DatagramReader;

}  // namespace halflife
