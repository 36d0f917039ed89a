// The poller behind WSAAsyncSelect: one thread of the process waits in epoll
// on every registered socket and posts the notices. A notice kind, once
// posted, is disarmed until the call that consumes it re-arms it (recv for
// FD_READ, a blocked send for FD_WRITE), so each arrival gives one notice.
//
// Started with the first registration and never stopped: it sleeps in
// epoll_wait when nothing is registered, and like the layer's other tables it
// is never destroyed, so no static destructor runs under it.
#pragma once

#include "win/types.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace win::detail {

class SocketNotifier {
 public:
  // Made (with its thread) on first use.
  static SocketNotifier& Get();
  // Null until the first registration: plain sockets never start the poller.
  static SocketNotifier* Existing();

  // Replaces any earlier registration of the descriptor. False with the
  // Winsock error set when the poller could not be made.
  bool Register(int fd, bool stream, bool connected, HWND window, UINT message, long events);
  void Unregister(int fd);
  // A registered stream socket is connecting without blocking: FD_CONNECT
  // comes when that ends. False when the socket is not registered.
  bool ConnectStarted(int fd);
  // A receive was made: FD_READ may come again.
  void ReadConsumed(int fd);
  // A send would have blocked: FD_WRITE comes when it can go on.
  void WriteBlocked(int fd);

 private:
  struct Registration {
    std::uint32_t generation = 0;
    HWND window = nullptr;
    UINT message = 0;
    long events = 0;
    bool stream = false;
    bool connecting = false;
    bool connected = false;  // streams: only a connected one is watched
    bool readArmed = true;
    bool writeArmed = true;
    bool peerClosed = false;
    bool closeSent = false;
    bool eof = false;  // peer closed and nothing left to read
    // A wake that nothing consumed (an error or hang-up no notice wants):
    // left out of epoll until a call re-arms it, so the poller cannot spin.
    bool parked = false;
    int closeError = 0;
    std::uint32_t watching = 0;  // epoll mask in force; 0 = not in epoll
  };
  struct Notice {
    HWND window;
    UINT message;
    WPARAM socket;
    LPARAM lParam;
  };

  SocketNotifier();
  void Run();
  // Under m_lock: what the socket's notices need epoll to report.
  static std::uint32_t WantedMask(const Registration& r);
  void Rewatch(int fd, Registration& r, bool force);
  // The call that consumes a notice arms it again (and frees a parked socket).
  void Rearm(int fd, bool Registration::*armed);
  // Turns what epoll reported into notices; false when nothing changed.
  bool Handle(int fd, Registration& r, std::uint32_t reported, std::vector<Notice>& out);

  std::mutex m_lock;
  std::unordered_map<int, Registration> m_sockets;
  std::uint32_t m_nextGeneration = 1;
  int m_epoll = -1;
};

}  // namespace win::detail
