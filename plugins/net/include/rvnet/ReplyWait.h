// The wait of a query that ends with its first accepted reply datagram: the
// request is repeated after every wait tick in which nothing came, and the
// time-out (at least one second) is checked on every pass, so that neither
// silence nor a flood of datagrams that are not replies can hold the query
// beyond it.
#pragma once

#include <functional>
#include <string>

namespace rvnet {

class QuerySocket;

struct ReplyWait {
  // The largest datagram read; the buffer handed to accept has one byte
  // more, free for a terminating NUL.
  static constexpr int kReceiveSize = 65532;

  int timeoutSeconds = 0;
  // One wait for data, in milliseconds.
  int tickMs = 1000;
  // Sends the request again; false ends the wait (it has set the error text).
  std::function<bool()> resend;
  // One received datagram; true when it was the reply.
  std::function<bool(char* datagram, int length)> accept;

  // Waits on the connected socket after the first request went out. Sets
  // "SocketError" when the wait fails and "Timeout" when the time is up; a
  // receive aborted by the connection (WSAECONNABORTED) sets "Server Down"
  // and the wait goes on.
  void Run(QuerySocket& socket, std::wstring& errorText) const;
};

}  // namespace rvnet
