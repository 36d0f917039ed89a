// GameSpy-1 reply datagrams of a fuzz input, separated by a line "--": each
// one whose trailer reads goes to the callback, as the query hands it over.
#pragma once

#include <string_view>

#include "gamespy1/ReplyPacket.h"

template <class Callback>
void ForEachReplyPacket(std::string_view input, Callback&& callback) {
  gamespy1::ReplyPacket packet;
  for (;;) {
    const std::size_t cut = input.find("\n--\n");
    packet.Assign(input.substr(0, cut));
    if (packet.ParseTrailer()) callback(packet);
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 4);
  }
}
