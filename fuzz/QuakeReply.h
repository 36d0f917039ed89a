// The shared body of the Quake-engine reply targets: the input is a reply's
// body; each dialect of the family parses it behind its own header, and the
// live data must stay consistent whatever the bytes.
//
// The Quake-engine targets (quake3_reply, quake2_reply, quakeworld_reply) take
// a reply's body as it stands; each puts its dialect's header in front. Their
// seeds are in corpus/quake3/, corpus/quake2/ and corpus/quakeworld/.
#pragma once

#include "quake/Network.h"
#include "support/FakeServerData.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

template <typename Query>
void ParseQuakeReply(const std::uint8_t* bytes, std::size_t size, int userColumns) {
  FakeServerData data;
  const std::vector<std::wstring> titles = {L"Name", L"Score", L"Ping", L"Time",
                                            L"Skin", L"Shirt", L"Pants", L"ID"};
  data.DefineTable(L"UsersTable", {titles.begin(), titles.begin() + userColumns});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  Query query(nullptr, &data, 5);
  std::string reply;
  query.GetReplyHeader(reply);
  reply.append(reinterpret_cast<const char*>(bytes), size);

  data.BeginUpdate();
  if (query.ParseReply(reply.data(), static_cast<int>(reply.size())) != 1) std::abort();
  if (data.GetWorkingNumRows(L"UsersTable") < 0) std::abort();
  data.EndUpdate();
  if (data.GetNumUsers() != data.GetNumRows(L"UsersTable")) std::abort();
  if (!query.GetErrorText().empty() && query.GetErrorText() != L"Error: Malformed Packet") std::abort();
}
