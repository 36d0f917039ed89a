// What lets a query's connected datagram socket stay open for the same
// server's next query: the address and port it is connected to, and one of
// the module's few places for kept sockets (kMaxKept), so that servers no
// longer queried cannot hold sockets without bound. The socket's owner closes
// it after a failed query, at a new address or port, and once its server is
// no longer monitored (at once, on the worker that runs its queries). A
// kept socket serves the next query only when that goes to the same address
// and port and the socket empties first of what came after its last query
// ended (late replies, a refused port's report): each query reads only its
// own replies.
#pragma once

namespace rvnet {

class KeptPeer {
 public:
  static constexpr int kMaxKept = 256;
  // Datagrams (and errors) a kept socket may hold before it is given up
  // for a new one.
  static constexpr int kMaxStale = 64;

  KeptPeer() = default;
  KeptPeer(const KeptPeer&) = delete;
  KeptPeer& operator=(const KeptPeer&) = delete;
  ~KeptPeer() { Forget(); }

  // The socket was connected to address:port (IPv4, network byte order).
  void Connected(unsigned long address, int port);
  // True when the kept socket `fd` can serve a query of address:port; it is
  // then empty. False: the caller closes it (Forget) and opens another.
  bool Reuse(int fd, unsigned long address, int port) const;
  // After a query that went well: true when its socket may stay open.
  bool Keep();
  // The socket is closed: its place goes back.
  void Forget();

 private:
  bool m_connected = false;
  bool m_kept = false;
  unsigned long m_address = 0;
  int m_port = 0;
};

}  // namespace rvnet
