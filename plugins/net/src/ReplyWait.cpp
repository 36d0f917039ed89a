#include "rvnet/ReplyWait.h"

#include "rvnet/QuerySocket.h"

#include "win/winsock.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace rvnet {

void ReplyWait::Run(QuerySocket& socket, std::wstring& errorText) const {
  using Clock = std::chrono::steady_clock;
  // A stored time-out of 0 or less would never end: one second at least.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(std::max(timeoutSeconds, 1));
  // Not cleared: every pass reads only the bytes just received, and a
  // cleared buffer this size costs more than the query itself.
  std::unique_ptr<char[]> buffer(new char[kReceiveSize + 1]);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      errorText = L"Timeout";
      return;
    }
    const int wait = static_cast<int>(std::min<long long>(left, std::max(tickMs, 10)));
    switch (socket.Wait(wait)) {
      case QuerySocket::WaitResult::Failed:
        errorText = L"SocketError";
        return;
      case QuerySocket::WaitResult::Nothing:
        if (Clock::now() >= deadline) {
          errorText = L"Timeout";
          return;
        }
        if (!resend()) return;
        break;
      case QuerySocket::WaitResult::Readable: {
        const int length = socket.Receive(buffer.get(), kReceiveSize);
        if (length < 0) {
          // Other receive errors (a closed port's reset among them) pass.
          if (win::WSAGetLastError() == win::WSAECONNABORTED) errorText = L"Server Down";
          break;
        }
        if (accept(buffer.get(), length)) return;
        break;
      }
    }
  }
}

}  // namespace rvnet
