/*
 * Runs one series of echoes and writes each result into the server's data. Run holds a
 * process-wide turn for the whole series, clears the table, opens the socket and resolves the
 * address; a failure there reports the server down. For each echo it builds a request, drains,
 * sends and then receives until the deadline, keeping only a reply with this sequence. It then
 * adds a row with the time or the last stray datagram. Finally, at least one reply marks the
 * server up.
 */
#include "icmp/EchoSeries.h"

#include "icmp/EchoPacket.h"

#include "RVFramework/RVBrackets.h"
#include "RVServices/QFNetUtil.h"
#include "win/text.h"
#include "win/winsock.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace icmp {

namespace {

using Clock = EchoSocket::Clock;

constexpr std::size_t kReceiveBuffer = 1024;
// A short pause after each echo, held while this series keeps the turn.
constexpr auto kPause = std::chrono::milliseconds(10);
// Where the datagram socket hides the IP header, its usual length is counted.
constexpr std::size_t kPlainIpHeader = 20;

// One mutex for all series in the process: each raw socket gets every reply with the process's
// identifier.
std::mutex seriesTurn;

// Milliseconds since the steady clock's epoch, cut to 32 bits. Unsigned subtraction still gives
// the right difference across a wrap: sent 0xFFFFFFF0 and now 0x00000010 give 32 ms.
std::uint32_t TickCount() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Successes(3, 4) gives "3/4 successful".
std::wstring Successes(int successes, int count) {
  return std::to_wstring(successes) + L"/" + std::to_wstring(count) + L" successful";
}

// A failure before or instead of an echo: status, no aux status, down.
void Report(IRVServerData* data, const std::wstring& text) {
  RVServerUpdate update(data);
  data->SetStatusText(text);
  data->SetAuxStatus(L" ");
  data->SetStateDown();
}

void AddRow(IRVServerData* data, int index, const std::wstring& bytes, const std::wstring& time) {
  // Reading the count before AddRow gives the new row's index. Columns 0 to 2 are Seq#, Bytes and
  // Response Time.
  const int row = data->GetWorkingNumRows(EchoSeries::kTable);
  data->AddRow(EchoSeries::kTable);
  data->SetData(EchoSeries::kTable, 0, row, std::to_wstring(index));
  data->SetData(EchoSeries::kTable, 1, row, bytes);
  data->SetData(EchoSeries::kTable, 2, row, time);
}

int TimeoutMilliseconds(IRVServerSettings* settings) {
  if (!settings) return 1000;
  settings->ReadLock();
  const int seconds = settings->GetTimeout();
  settings->ReadUnlock();
  // A null settings pointer gives 1000 ms, and a negative setting gives 0, so each deadline is
  // already past when it is set. For example, 2 s gives 2000.
  return seconds < 0 ? 0 : seconds * 1000;
}

}  // namespace

// 0 becomes 1, and 250 becomes 100.
int EchoSeries::ClampCount(int count) { return count < kMinCount ? kMinCount : count > kMaxCount ? kMaxCount : count; }

int EchoSeries::Run(const std::wstring& address, IRVServerData* data, IRVServerSettings* settings, int count,
                    const std::function<void()>& interim, EchoSocket::Kind kind) {
  std::lock_guard<std::mutex> turn(seriesTurn);
  // A count of 0 or less still sends one echo.
  count = ClampCount(count);
  {
    RVServerUpdate update(data);
    // The table is cleared before any failure, so rows from the last series never stay beside a
    // new failure report.
    data->ResetData(kTable);
  }
  const auto limit = std::chrono::milliseconds(TimeoutMilliseconds(settings));
  EchoSocket socket;
  // The count sizes the socket's queue for that many echoes.
  if (!socket.Open(kind, count)) {
    if (errno == EACCES || errno == EPERM) {
      Report(data, L"ICMP not permitted (no ICMP datagram socket for this group in net.ipv4.ping_group_range, "
                   L"and no raw socket without CAP_NET_RAW)");
    } else {
      Report(data, L"WSASocket() failed: " + std::to_wstring(win::WSAErrorFromErrno(errno)));
    }
    return 0;
  }
  unsigned long ip = 0;
  if (QFNetUtil::getServerFromString(address.c_str(), ip) != RV_OK) {
    Report(data, L"Unable to resolve " + address);
    return 0;
  }
  const std::optional<std::uint16_t> identifier = socket.Identifier();
  std::uint8_t request[kEchoLength];
  std::uint8_t reply[kReceiveBuffer];
  int successes = 0;
  for (int i = 0; i < count; ++i) {
    // The sequence is the echo's index, which is at most 99 and fits in 16 bits.
    const auto sequence = static_cast<std::uint16_t>(i);
    // On a datagram socket there is no identifier, so 0 is written and the kernel sets its own.
    BuildEchoRequest(request, identifier.value_or(0), sequence, TickCount());
    socket.Drain();
    if (!socket.Send(ip, request, sizeof request)) {
      const int code = win::WSAErrorFromErrno(errno);
      Report(data, code == win::WSAETIMEDOUT ? std::wstring(L"sendto timed out")
                                             : L"sendto failed: " + std::to_wstring(code));
      return successes;
    }
    // Each echo gets its own full time-out from the moment it was sent.
    const Clock::time_point deadline = Clock::now() + limit;
    // The last datagram that was no reply to this echo, to show when none comes.
    std::wstring stray;
    std::size_t strayBytes = 0;
    bool answered = false;
    for (;;) {
      std::size_t got = 0;
      std::string sender;
      const EchoSocket::Result result = socket.Receive(reply, sizeof reply, got, sender, deadline);
      if (result == EchoSocket::Result::TimedOut) break;
      // A receive failure returns at once with the replies so far and sets no up or down state.
      if (result == EchoSocket::Result::Failed) {
        const std::wstring text = L"recvfrom failed: " + std::to_wstring(win::WSAErrorFromErrno(errno));
        RVServerUpdate update(data);
        data->SetStatusText(text);
        AddRow(data, i, L"", text);
        data->SetAuxStatus(L" ");
        return successes;
      }
      const EchoMessage message = DecodeEchoMessage(reply, got, socket.WithIpHeader(), identifier);
      if (message.kind == EchoMessage::Kind::Reply && message.sequence == sequence) {
        // A datagram socket hides the IP header, so 20 is added: a 44-byte reply shows as 64 on
        // either kind of socket.
        const std::size_t bytes = socket.WithIpHeader() ? got : got + kPlainIpHeader;
        // The stamp comes back inside the reply, so the time is measured from this echo's own
        // send.
        const std::uint32_t elapsed = TickCount() - message.sentAt;
        ++successes;
        RVServerUpdate update(data);
        data->SetStatusText(std::to_wstring(bytes) + L" bytes from " + win::AnsiToWide(sender) +
                            L": icmp_seq = " + std::to_wstring(message.sequence));
        data->SetAuxStatus(std::to_wstring(elapsed) + L" ms | " + Successes(successes, count));
        AddRow(data, i, std::to_wstring(bytes), std::to_wstring(elapsed) + L"ms");
        answered = true;
        break;
      }
      // A late reply to an earlier echo.
      if (message.kind == EchoMessage::Kind::Reply) continue;
      // Only the last stray is kept, together with its byte count.
      stray = win::AnsiToWide(DescribeStray(message, sender));
      strayBytes = got;
    }
    if (!answered) {
      RVServerUpdate update(data);
      if (stray.empty()) {
        // Nothing at all arrived before the deadline, so the row reads "timeout".
        data->SetStatusText(L"icmp_seq " + std::to_wstring(i) + L" failed");
        AddRow(data, i, L"", L"timeout");
      } else {
        data->SetStatusText(L"icmp_seq " + std::to_wstring(i) + L" " + stray);
        AddRow(data, i, std::to_wstring(strayBytes), stray);
      }
      data->SetAuxStatus(Successes(successes, count));
    }
    // interim runs after every echo that got its row, answered or not.
    if (interim) interim();
    std::this_thread::sleep_for(kPause);
  }
  RVServerUpdate update(data);
  // One reply out of the whole series is enough for up, for example 1/4.
  if (successes > 0) {
    data->SetStatusText(L"Server Responded Successfully");
    data->SetStateUp();
  } else {
    data->SetStatusText(L"Server Failed to Respond");
    data->SetStateDown();
  }
  data->SetAuxStatus(Successes(successes, count));
  return successes;
}

}  // namespace icmp
