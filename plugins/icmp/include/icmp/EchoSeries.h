// One series of ICMP echoes to a server, written into its live data as it
// goes: one row of "PropertiesTable" per echo (Seq#, Bytes, Response Time),
// a running status and aux status, and at the end the server up (at least
// one reply) or down. Each echo waits up to the server's time-out for the
// reply with our identifier and its sequence number; other datagrams in
// between are passed over. One series at a time in the process: a raw
// socket's identifier is the process's, so each raw socket of the process
// gets every reply to it, and series of several servers take turns.
#pragma once

#include "icmp/EchoSocket.h"

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"

#include <functional>
#include <string>

namespace icmp {

class EchoSeries {
 public:
  static constexpr const wchar_t* kTable = L"PropertiesTable";
  static constexpr int kMinCount = 1;
  static constexpr int kMaxCount = 100;
  static constexpr int kDefaultCount = 4;

  static int ClampCount(int count);

  // settings may be null (1 s time-out). interim runs after every echo that
  // wrote its row, on the calling thread. Waits while another series runs.
  // Returns the number of replies.
  static int Run(const std::wstring& address, IRVServerData* data, IRVServerSettings* settings, int count,
                 const std::function<void()>& interim, EchoSocket::Kind kind = EchoSocket::Kind::Any);
};

}  // namespace icmp
