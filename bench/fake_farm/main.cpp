// fake_farm: many fake game servers in one process for the refresh
// benchmark. N UDP sockets on 127.0.0.1, served by one epoll loop, each
// answering as a Quake 3 server ("getstatus", "getinfo") or a Source server (info,
// players and rules, with the challenge on players and rules). The replies
// come from the test peers' builders.
//
//   fake_farm --protocol quake3|source --count N [--base-port P] --ports-file FILE
//
// Without --base-port every socket takes a free port. FILE gets one
// 127.0.0.1:PORT line per server once all are bound. Runs until SIGINT or
// SIGTERM.
#include "peers/A2SScript.h"
#include "peers/QuakeScript.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

ScriptedUdpPeer::Script QuakeServer() {
  const QuakeScript::Rules rules = {{"sv_hostname", "Bench Arena"}, {"mapname", "q3dm17"},
                                    {"sv_maxclients", "16"},        {"g_gametype", "0"},
                                    {"protocol", "68"},             {"version", "Q3 1.32 linux-i386"}};
  const std::string status = QuakeScript::Reply(QuakeScript::Dialect::Quake3, rules,
                                                {"12 48 \"Sarge\"", "7 95 \"Major\"", "0 0 \"Visor\""});
  // Some clients ask "getinfo" first: the short form, without players.
  const std::string info = std::string(4, '\xFF') + "infoResponse\n\\hostname\\Bench Arena\\mapname\\q3dm17"
                           "\\clients\\3\\sv_maxclients\\16\\gametype\\0\\protocol\\68";
  // Clients differ in what follows the word (nothing, a line end, a blank).
  const std::string request = QuakeScript::Request(QuakeScript::Dialect::Quake3);
  const std::string getStatus = request.substr(0, request.size() - 1);
  const std::string getInfo = std::string(4, '\xFF') + "getinfo";
  return [=](int, const std::string& got) {
    if (got.compare(0, getStatus.size(), getStatus) == 0) return std::vector<std::string>{status};
    if (got.compare(0, getInfo.size(), getInfo) == 0) return std::vector<std::string>{info};
    return std::vector<std::string>{};
  };
}

ScriptedUdpPeer::Script SourceServer() {
  A2SScript::SourceServer server;
  A2SScript::SourceInfo info;
  info.name = "Bench Source";
  info.players = 3;
  server.info = A2SScript::Info(info);
  server.players = A2SScript::Players({{0, "Alpha", 12, 301.5f}, {1, "Bravo", 7, 120.0f}, {2, "Charlie", 0, 5.0f}});
  server.rules = A2SScript::RulesReply({{"mp_timelimit", "30"}, {"sv_gravity", "800"}, {"mp_friendlyfire", "0"}});
  return A2SScript::Serve(server);
}

int Usage(const char* why) {
  std::cerr << "fake_farm: " << why << "\n"
            << "usage: fake_farm --protocol quake3|source --count N [--base-port P] --ports-file FILE\n";
  return 2;
}

int OpenSocket(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Answers everything waiting on one socket.
void Serve(int fd, const ScriptedUdpPeer::Script& script, long& answered) {
  char buffer[2048];
  for (;;) {
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0) return;  // EAGAIN: drained
    for (const std::string& datagram : script(0, std::string(buffer, static_cast<std::size_t>(n)))) {
      sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
      ++answered;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string protocol, portsFile;
  int count = 0, basePort = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--protocol") protocol = value;
    else if (arg == "--count") count = std::atoi(value.c_str());
    else if (arg == "--base-port") basePort = std::atoi(value.c_str());
    else if (arg == "--ports-file") portsFile = value;
    else return Usage(("unknown option " + arg).c_str());
  }
  if (protocol != "quake3" && protocol != "source") return Usage("--protocol must be quake3 or source");
  if (count < 1 || portsFile.empty()) return Usage("--count and --ports-file are needed");
  if (basePort < 0 || basePort + count - 1 > 65535) return Usage("ports beyond 65535");
  const ScriptedUdpPeer::Script script = protocol == "quake3" ? QuakeServer() : SourceServer();

  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  int epoll = epoll_create1(EPOLL_CLOEXEC);
  std::vector<int> sockets;
  std::string lines;
  for (int i = 0; i < count; ++i) {
    int fd = OpenSocket(basePort ? basePort + i : 0);
    if (fd < 0) {
      std::cerr << "fake_farm: cannot bind server " << i << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    sockets.push_back(fd);
    lines += "127.0.0.1:" + std::to_string(PortOf(fd)) + "\n";
  }
  // Written aside and renamed: a reader sees every port or none.
  std::string part = portsFile + ".part";
  std::ofstream(part) << lines;
  if (std::rename(part.c_str(), portsFile.c_str()) != 0) return Usage("cannot write the ports file");

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  long answered = 0;
  std::vector<epoll_event> events(256);
  while (!g_stop) {
    int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 200);
    for (int i = 0; i < n; ++i) Serve(events[i].data.fd, script, answered);
  }
  for (int fd : sockets) close(fd);
  close(epoll);
  std::cerr << "fake_farm: sent " << answered << " datagrams\n";
  return 0;
}
