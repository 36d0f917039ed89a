// Echo series against the kernel's own ICMP echo on 127.0.0.1.
#include "icmp/EchoSeries.h"

#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "support/RequirePeer.h"

#include "RVHostApi/RVServerState.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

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

  Server() {
    settings.timeout = 2;
    data.DefineTable(EchoSeries::kTable, {L"Seq#", L"Bytes", L"Response Time"});
  }
  int Run(const std::wstring& address, int count, EchoSocket::Kind kind = EchoSocket::Kind::Any) {
    return EchoSeries::Run(address, &data, &settings, count, [this] { ++interim; }, kind);
  }
};

}  // namespace

TEST(EchoSeries, EveryEchoToLoopbackIsAnsweredWithItsOwnReply) {
  // The raw socket also reads the requests themselves on loopback: none of
  // them may count or show.
  for (EchoSocket::Kind kind : {EchoSocket::Kind::Raw, EchoSocket::Kind::Datagram}) {
    const std::string missing = IcmpMissing(kind);
    if (!missing.empty()) {
      if (kind == EchoSocket::Kind::Raw) RV_REQUIRE_PEER(missing);
      continue;  // the datagram socket is the system's choice
    }
    Server server;
    EXPECT_EQ(server.Run(L"127.0.0.1", 4, kind), 4);
    EXPECT_EQ(server.data.GetStatusText(), L"Server Responded Successfully");
    EXPECT_EQ(server.data.GetAuxStatus(), L"4/4 successful");
    EXPECT_EQ(server.data.GetState(), RV_STATE_UP);
    EXPECT_EQ(server.interim, 4);
    const auto rows = server.data.Rows(EchoSeries::kTable);
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(rows[i][0], std::to_wstring(i));
      EXPECT_EQ(rows[i][1], L"64");
      EXPECT_EQ(rows[i][2].substr(rows[i][2].size() - 2), L"ms");
    }
  }
}

TEST(EchoSeries, TheEchoCountIsKeptWithinOneToAHundred) {
  RV_REQUIRE_PEER(IcmpMissing(EchoSocket::Kind::Any));
  EXPECT_EQ(EchoSeries::ClampCount(0), 1);
  EXPECT_EQ(EchoSeries::ClampCount(-5), 1);
  EXPECT_EQ(EchoSeries::ClampCount(100), 100);
  EXPECT_EQ(EchoSeries::ClampCount(100000), 100);
  Server server;
  server.Run(L"127.0.0.1", 0);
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
  // Only where the datagram socket is not allowed (the usual default).
  if (IcmpMissing(EchoSocket::Kind::Datagram).empty()) GTEST_SKIP() << "ICMP datagram sockets are allowed here";
  Server server;
  server.Run(L"127.0.0.1", 2, EchoSocket::Kind::Datagram);
  EXPECT_EQ(server.data.GetStatusText().rfind(L"ICMP not permitted", 0), 0u) << server.data.GetStatusText().size();
  EXPECT_EQ(server.data.GetState(), RV_STATE_DOWN);
  EXPECT_TRUE(server.data.Rows(EchoSeries::kTable).empty());
}
