// Echo series against the kernel's own ICMP echo on 127.0.0.1, in a
// network namespace of the test's own: apart from the ICMP of the tests
// running beside it, and where a kernel setting must differ from the
// machine's (datagram sockets allowed, no echo answered by the kernel so
// that forged replies can be told apart). Such a namespace needs root: CI
// provides it (it runs the tests as root), so there a test that cannot make
// one fails; elsewhere a test that needs it skips and says why, and one that
// only wants to be apart runs on the machine's loopback.
#include "icmp/EchoPacket.h"
#include "icmp/EchoSeries.h"

#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "support/NetworkNamespace.h"
#include "support/RequirePeer.h"

#include "RVHostApi/RVServerState.h"
#include "win/shutdown.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <initializer_list>
#include <linux/capability.h>
#include <linux/icmp.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using icmp::EchoSeries;
using icmp::EchoSocket;

namespace {

// Empty when this process may open an ICMP socket of the kind.
std::string IcmpMissing(EchoSocket::Kind kind) {
  EchoSocket socket;
  if (socket.Open(kind)) return std::string();
  return std::string("no ICMP socket here: ") + std::strerror(errno) +
         (kind == EchoSocket::Kind::Datagram ? " (net.ipv4.ping_group_range)" : " (needs root or CAP_NET_RAW)");
}

struct Server {
  FakeServerSettings settings;
  FakeServerData data;
  int interim = 0;
  // When each echo's row was written.
  std::vector<std::chrono::steady_clock::time_point> echoes;

  Server() {
    settings.timeout = 2;
    data.DefineTable(EchoSeries::kTable, {L"Seq#", L"Bytes", L"Response Time"});
  }
  int Run(const std::wstring& address, int count, EchoSocket::Kind kind = EchoSocket::Kind::Any) {
    return EchoSeries::Run(address, &data, &settings, count, [this] {
      ++interim;
      echoes.push_back(std::chrono::steady_clock::now());
    }, kind);
  }
  // Four echoes to loopback, each answered by its own reply.
  void ExpectAllFourAnswered() {
    EXPECT_EQ(data.GetStatusText(), L"Server Responded Successfully");
    EXPECT_EQ(data.GetAuxStatus(), L"4/4 successful");
    EXPECT_EQ(data.GetState(), RV_STATE_UP);
    EXPECT_EQ(interim, 4);
    const auto rows = data.Rows(EchoSeries::kTable);
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(rows[i][0], std::to_wstring(i));
      EXPECT_EQ(rows[i][1], L"64");
      EXPECT_EQ(rows[i][2].substr(rows[i][2].size() - 2), L"ms");
    }
  }
};

sockaddr_in Loopback() {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return to;
}

std::string GroupRange() { return std::to_string(::getgid()) + " " + std::to_string(::getgid()); }

// Empty when the namespace was made and took every setting (name under
// /proc/sys/net, value), else what `need` lacks.
std::string NamespaceMissing(const std::string& need, NetworkNamespace& space,
                             std::initializer_list<std::pair<const char*, std::string>> settings) {
  if (!space.Error().empty()) return need + ": " + space.Error();
  for (const auto& [name, value] : settings)
    if (!space.Set(name, value)) return need + ": net." + name + " cannot be written in a namespace of our own here";
  return {};
}

// Whether net.ipv4.ping_group_range of this namespace holds our group.
bool DatagramSocketsAllowedHere() {
  std::ifstream file("/proc/sys/net/ipv4/ping_group_range");
  long low = 1, high = 0;
  file >> low >> high;
  return file && low <= static_cast<long>(::getgid()) && static_cast<long>(::getgid()) <= high;
}

// A raw ICMP socket of the namespace it is made in, read on a thread of its
// own: each datagram, IP header first, goes to Take. A derived class starts
// the thread when it is whole and stops it before it is taken apart.
class RawIcmpReader {
 public:
  RawIcmpReader(const RawIcmpReader&) = delete;
  RawIcmpReader& operator=(const RawIcmpReader&) = delete;
  bool Ok() const { return m_fd >= 0; }

 protected:
  RawIcmpReader() : m_fd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {}
  virtual ~RawIcmpReader() {
    Stop();
    if (m_fd >= 0) ::close(m_fd);
  }
  void Start() {
    if (m_fd >= 0) m_thread = std::thread([this] { Loop(); });
  }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  virtual void Take(const std::uint8_t* datagram, std::size_t length) = 0;
  int Socket() const { return m_fd; }

 private:
  void Loop() {
    std::uint8_t buffer[1024];
    while (!m_stop) {
      pollfd entry{m_fd, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) Take(buffer, static_cast<std::size_t>(got));
    }
  }

  const int m_fd;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Answers every echo request it sees with forged echo replies: one with
// another identifier, one with our identifier and a later sequence, and,
// for even sequences only, the right one; for odd ones a host unreachable
// instead, quoting the request as it came (sequence 1) or with another
// identifier (sequence 3). The kernel's own answer is off in its namespace.
// Made inside the namespace (its socket belongs there).
class EchoForger : public RawIcmpReader {
 public:
  EchoForger() { Start(); }
  ~EchoForger() override { Stop(); }

 private:
  void Reply(std::vector<std::uint8_t> message, std::uint16_t otherIdentifier, std::uint16_t laterBy) {
    message[0] = icmp::kEchoReply;
    std::uint16_t field;
    std::memcpy(&field, &message[4], 2);
    field ^= otherIdentifier;
    std::memcpy(&message[4], &field, 2);
    std::memcpy(&field, &message[6], 2);
    field = static_cast<std::uint16_t>(field + laterBy);
    std::memcpy(&message[6], &field, 2);
    Send(std::move(message));
  }
  // Quotes the request's IP header and its first 8 bytes.
  void Unreachable(const std::uint8_t* datagram, std::size_t header, std::uint16_t otherIdentifier) {
    std::vector<std::uint8_t> message = {3, 1, 0, 0, 0, 0, 0, 0};
    message.insert(message.end(), datagram, datagram + header + icmp::kEchoHeader);
    message[8 + header + 4] ^= static_cast<std::uint8_t>(otherIdentifier);
    Send(std::move(message));
  }
  void Send(std::vector<std::uint8_t> message) {
    message[2] = message[3] = 0;
    const std::uint16_t sum = icmp::InternetChecksum(message.data(), message.size());
    std::memcpy(&message[2], &sum, 2);
    const sockaddr_in to = Loopback();
    ::sendto(Socket(), message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  void Take(const std::uint8_t* datagram, std::size_t length) override {
    if (length < 20) return;
    const std::size_t header = (datagram[0] & 0x0F) * 4u;
    if (length < header + icmp::kEchoHeader || datagram[header] != icmp::kEchoRequest) return;
    const std::vector<std::uint8_t> request(datagram + header, datagram + length);
    std::uint16_t sequence;
    std::memcpy(&sequence, &request[6], 2);
    Reply(request, 0x5A5A, 0);
    Reply(request, 0, 1000);
    if (sequence % 2 == 0) {
      Reply(request, 0, 0);
    } else {
      Unreachable(datagram, header, sequence % 4 == 1 ? 0 : 0x5A);
    }
  }
};

// Floods echo requests to 127.0.0.1 from a process of its own, with the
// identifier given, until destroyed; the kernel answers every one (echo
// replies are not rate-limited). Made inside the namespace (the process is
// born there).
class EchoFlood {
 public:
  explicit EchoFlood(std::uint16_t identifier) {
    std::uint8_t request[icmp::kEchoLength];
    icmp::BuildEchoRequest(request, identifier, 0, 0);
    const sockaddr_in to = Loopback();
    m_pid = ::fork();
    if (m_pid == 0) Flood(request, to);
  }
  ~EchoFlood() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  bool Ok() const { return m_pid > 0; }

 private:
  // Only system calls: the child of a process with threads.
  [[noreturn]] static void Flood(const std::uint8_t (&request)[icmp::kEchoLength], const sockaddr_in& to) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    // Its own socket keeps none of the flood.
    icmp_filter none{~0u};
    if (fd < 0 || ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &none, sizeof none) != 0) ::_exit(1);
    constexpr unsigned kBatch = 64;
    iovec part{const_cast<std::uint8_t*>(request), sizeof request};
    mmsghdr batch[kBatch] = {};
    for (mmsghdr& message : batch) {
      message.msg_hdr.msg_name = const_cast<sockaddr_in*>(&to);
      message.msg_hdr.msg_namelen = sizeof to;
      message.msg_hdr.msg_iov = &part;
      message.msg_hdr.msg_iovlen = 1;
    }
    for (;;) ::sendmmsg(fd, batch, kBatch, 0);
  }

  pid_t m_pid = -1;
};

// An unfiltered raw socket that counts the echo replies with the identifier
// given: what reaches every raw socket before its filters.
class IcmpWitness : public RawIcmpReader {
 public:
  explicit IcmpWitness(std::uint16_t identifier) : m_identifier(identifier) { Start(); }
  ~IcmpWitness() override { Stop(); }
  long Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
  }
  bool WaitForMoreThan(long count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_more.wait_for(lock, std::chrono::seconds(30), [&] { return m_count > count; });
  }

 private:
  void Take(const std::uint8_t* datagram, std::size_t length) override {
    if (icmp::DecodeEchoMessage(datagram, length, true, m_identifier).kind != icmp::EchoMessage::Kind::Reply) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
    m_more.notify_all();
  }

  const std::uint16_t m_identifier;
  std::mutex m_mutex;
  std::condition_variable m_more;
  long m_count = 0;
};

}  // namespace

TEST(EchoSeries, EveryEchoToLoopbackIsAnsweredWithItsOwnReply) {
  // The raw socket also sees the requests themselves on loopback: none of
  // them may count or show.
  RV_REQUIRE_PEER(IcmpMissing(EchoSocket::Kind::Raw));
  ASSERT_TRUE(NetworkNamespace::RunApart([] {
    Server server;
    EXPECT_EQ(server.Run(L"127.0.0.1", 4, EchoSocket::Kind::Raw), 4);
    server.ExpectAllFourAnswered();
  }));
}

// A raw socket would get every ICMP message of the machine: a flood of port
// unreachables (datagrams to a closed loopback port) must not crowd our
// echo replies out of its queue. In a namespace of its own: the flood would
// reach every other test's raw socket too.
TEST(EchoSeries, AFloodOfOtherIcmpDoesNotHideTheReplies) {
  NetworkNamespace space;
  RV_REQUIRE_ROOT(NamespaceMissing("a flood of ICMP apart from other tests needs a namespace of our own", space, {}));
  ASSERT_TRUE(space.Run([] {
    const int closed = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(closed, 0);
    sockaddr_in to = Loopback();
    socklen_t size = sizeof to;
    // A port that was bound a moment ago and is closed now.
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&to), &size), 0);
    ::close(closed);
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      const char payload[14] = "flood, flood.";
      while (!stop) ::sendto(fd, payload, sizeof payload, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
      ::close(fd);
    });
    Server server;
    const int answered = server.Run(L"127.0.0.1", 8, EchoSocket::Kind::Raw);
    stop = true;
    flood.join();
    EXPECT_EQ(answered, 8);
  }));
}

TEST(EchoSeries, AFloodOfEchoesFromAnotherProcessNeverCrowdsOutOurReplies) {
  NetworkNamespace space;
  RV_REQUIRE_ROOT(NamespaceMissing("a flood of echoes apart from other tests needs a namespace of our own", space, {}));
  ASSERT_TRUE(space.Run([] {
    const std::uint16_t theirs = EchoSocket::ProcessIdentifier() ^ 0x5A5A;
    IcmpWitness witness(theirs);
    ASSERT_TRUE(witness.Ok()) << std::strerror(errno);
    EchoFlood flood(theirs);
    ASSERT_TRUE(flood.Ok()) << std::strerror(errno);
    long during = 0;
    for (int run = 0; run < 50; ++run) {
      // The flood reaches an unfiltered raw socket before the series and after it.
      ASSERT_TRUE(witness.WaitForMoreThan(witness.Count())) << "no flood before run " << run;
      Server server;
      const long before = witness.Count();
      const int answered = server.Run(L"127.0.0.1", 4, EchoSocket::Kind::Raw);
      const long after = witness.Count();
      ASSERT_TRUE(witness.WaitForMoreThan(after)) << "no flood after run " << run;
      during += after - before;
      ASSERT_EQ(answered, 4) << "run " << run << ": " << testing::PrintToString(server.data.GetStatusText());
      server.ExpectAllFourAnswered();
    }
    std::printf("flood replies an unfiltered raw socket got during the 50 series: %ld\n", during);
  }));
}

TEST(EchoSeries, TheDatagramSocketNeedsNoPrivilegeWhereTheGroupRangeAllowsIt) {
  const auto check = [] {
    Server server;
    EXPECT_EQ(server.Run(L"127.0.0.1", 4, EchoSocket::Kind::Datagram), 4);
    server.ExpectAllFourAnswered();
  };
  if (DatagramSocketsAllowedHere()) {
    check();
    return;
  }
  // Widened only inside a namespace of the test's own, never on the machine.
  NetworkNamespace space;
  RV_REQUIRE_ROOT(NamespaceMissing("net.ipv4.ping_group_range does not hold group " + std::to_string(::getgid()) +
                                       " here, and widening it needs a namespace of our own",
                                   space, {{"ipv4/ping_group_range", GroupRange()}}));
  ASSERT_TRUE(space.Run(check));
}

TEST(EchoSeries, OnlyTheReplyWithOurIdentifierAndSequenceCounts) {
  NetworkNamespace space;
  RV_REQUIRE_ROOT(NamespaceMissing("forged replies need a namespace of our own", space,
                                   {{"ipv4/icmp_echo_ignore_all", "1"}, {"ipv4/ping_group_range", GroupRange()}}));
  for (EchoSocket::Kind kind : {EchoSocket::Kind::Raw, EchoSocket::Kind::Datagram}) {
    SCOPED_TRACE(kind == EchoSocket::Kind::Raw ? "raw socket" : "datagram socket");
    ASSERT_TRUE(space.Run([kind] {
      EchoForger forger;
      ASSERT_TRUE(forger.Ok()) << std::strerror(errno);
      Server server;
      server.settings.timeout = 1;
      EXPECT_EQ(server.Run(L"127.0.0.1", 4, kind), 2);
      EXPECT_EQ(server.data.GetStatusText(), L"Server Responded Successfully");
      EXPECT_EQ(server.data.GetAuxStatus(), L"2/4 successful");
      const auto rows = server.data.Rows(EchoSeries::kTable);
      ASSERT_EQ(rows.size(), 4u);
      for (int i : {0, 2}) {
        EXPECT_EQ(rows[i][1], L"64");
        EXPECT_EQ(rows[i][2].substr(rows[i][2].size() - 2), L"ms");
      }
      // Neither socket gets the other identifier's reply, and the late one
      // is passed over. The raw socket shows the error about its own
      // request, never one about another's; the datagram socket, never
      // connected, is told of no error at all.
      const bool raw = kind == EchoSocket::Kind::Raw;
      EXPECT_EQ(rows[1][1], raw ? L"56" : L"");
      EXPECT_EQ(rows[1][2], raw ? L"non-echo type 3 recvd" : L"timeout");
      EXPECT_EQ(rows[3][1], L"");
      EXPECT_EQ(rows[3][2], L"timeout");
    }));
  }
}

TEST(EchoSeries, AnEchoWaitingForItsReplyGivesUpWhenTheProgramQuits) {
  // Loopback answers every echo at once; only a namespace of our own has one that never does.
  NetworkNamespace space;
  RV_REQUIRE_ROOT(NamespaceMissing("a host that never answers needs a namespace of our own", space,
                                   {{"ipv4/icmp_echo_ignore_all", "1"}, {"ipv4/ping_group_range", GroupRange()}}));
  ASSERT_TRUE(space.Run([] {
    Server server;
    server.settings.timeout = 30;
    // Before or during the wait for the first reply: the series ends either way.
    std::thread quit([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      win::BeginShutdown();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.Run(L"127.0.0.1", 2), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    quit.join();
    win::EndShutdown();
    EXPECT_LT(took, std::chrono::seconds(20));  // the time-out is 30 s for each of the two
    EXPECT_EQ(server.data.GetStatusText().rfind(L"recvfrom failed: ", 0), 0u)
        << testing::PrintToString(server.data.GetStatusText());
    EXPECT_LE(server.data.Rows(EchoSeries::kTable).size(), 1u);
  }));
}

TEST(EchoSeries, TwoServersPingedAtOnceTakeTurnsAndEachCountsItsOwnReplies) {
  RV_REQUIRE_PEER(IcmpMissing(EchoSocket::Kind::Any));
  Server first;
  Server second;
  ASSERT_TRUE(NetworkNamespace::RunApart([&] {
    std::thread a([&] { first.Run(L"127.0.0.1", 4); });
    std::thread b([&] { second.Run(L"127.0.0.1", 4); });
    a.join();
    b.join();
  }));
  first.ExpectAllFourAnswered();
  second.ExpectAllFourAnswered();
  ASSERT_EQ(first.echoes.size(), 4u);
  ASSERT_EQ(second.echoes.size(), 4u);
  // One series ran whole before the other began.
  EXPECT_TRUE(first.echoes.back() < second.echoes.front() || second.echoes.back() < first.echoes.front());
}

TEST(EchoSeries, WithNeitherSocketAllowedTheStatusSaysIcmpIsNotPermitted) {
  NetworkNamespace space;
  RV_REQUIRE_ROOT(NamespaceMissing("refusing both sockets needs a namespace of our own", space,
                                   {{"ipv4/ping_group_range", "1 0"}}));
  ASSERT_TRUE(space.Run([] {
    // This thread alone gives up the right to raw sockets.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    ASSERT_EQ(::syscall(SYS_capget, &header, caps), 0);
    caps[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    ASSERT_EQ(::syscall(SYS_capset, &header, caps), 0);
    Server server;
    EXPECT_EQ(server.Run(L"127.0.0.1", 2), 0);
    EXPECT_EQ(server.data.GetStatusText().rfind(L"ICMP not permitted", 0), 0u);
    EXPECT_EQ(server.data.GetAuxStatus(), L" ");
    EXPECT_EQ(server.data.GetState(), RV_STATE_DOWN);
    EXPECT_TRUE(server.data.Rows(EchoSeries::kTable).empty());
    EXPECT_EQ(server.interim, 0);
  }));
}

TEST(EchoSeries, TheEchoCountIsKeptWithinOneToAHundred) {
  RV_REQUIRE_PEER(IcmpMissing(EchoSocket::Kind::Any));
  EXPECT_EQ(EchoSeries::ClampCount(0), 1);
  EXPECT_EQ(EchoSeries::ClampCount(-5), 1);
  EXPECT_EQ(EchoSeries::ClampCount(100), 100);
  EXPECT_EQ(EchoSeries::ClampCount(100000), 100);
  Server server;
  ASSERT_TRUE(NetworkNamespace::RunApart([&] { server.Run(L"127.0.0.1", 0); }));
  EXPECT_EQ(server.data.GetAuxStatus(), L"1/1 successful");
  EXPECT_EQ(server.data.Rows(EchoSeries::kTable).size(), 1u);
}

TEST(EchoSeries, AnUnresolvableAddressIsReportedWithoutRows) {
  RV_REQUIRE_PEER(IcmpMissing(EchoSocket::Kind::Any));
  Server server;
  EXPECT_EQ(server.Run(L"not a host name", 4), 0);
  EXPECT_EQ(server.data.GetStatusText(), L"Unable to resolve not a host name");
  EXPECT_EQ(server.data.GetAuxStatus(), L" ");
  EXPECT_EQ(server.data.GetState(), RV_STATE_DOWN);
  EXPECT_TRUE(server.data.Rows(EchoSeries::kTable).empty());
  EXPECT_EQ(server.interim, 0);
}

TEST(EchoSeries, ASocketKindTheSystemRefusesIsSaidInTheStatus) {
  const auto check = [] {
    Server server;
    server.Run(L"127.0.0.1", 2, EchoSocket::Kind::Datagram);
    EXPECT_EQ(server.data.GetStatusText().rfind(L"ICMP not permitted", 0), 0u) << server.data.GetStatusText().size();
    EXPECT_EQ(server.data.GetState(), RV_STATE_DOWN);
    EXPECT_TRUE(server.data.Rows(EchoSeries::kTable).empty());
  };
  // The usual default refuses the datagram socket; where the machine allows
  // it, a namespace of our own refuses it.
  if (!IcmpMissing(EchoSocket::Kind::Datagram).empty()) {
    check();
    return;
  }
  NetworkNamespace space;
  RV_REQUIRE_ROOT(NamespaceMissing("ICMP datagram sockets are allowed here, and refusing them needs a namespace of our own",
                                   space, {{"ipv4/ping_group_range", "1 0"}}));
  ASSERT_TRUE(space.Run(check));
}
