#include "support/Quake3Server.h"

#include "peers/ScriptedUdpPeer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The status requests that tell when the server answers come from an
// address of their own: the server limits requests per address (10 at once,
// then one a second), and those that piled up while it loaded its map must
// not use up what the test's own client, on 127.0.0.1, is allowed.
constexpr const char* kPollAddress = "127.0.0.2";

// A socket from the poll address to the server's port; -1 when none could
// be had.
int PollSocket(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in own{};
  own.sin_family = AF_INET;
  ::inet_pton(AF_INET, kPollAddress, &own.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One status request; true when a status reply (to it or to an earlier
// request) came within the wait.
bool Answers(int fd, std::chrono::milliseconds wait) {
  static const char kRequest[] = "\xFF\xFF\xFF\xFFgetstatus\n";
  static const char kReply[] = "\xFF\xFF\xFF\xFFstatusResponse";
  if (::send(fd, kRequest, sizeof kRequest - 1, 0) <= 0) return false;
  const auto end = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    pollfd entry{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) return false;  // refused: nothing listens yet
    if (n >= static_cast<ssize_t>(sizeof kReply - 1) && std::memcmp(buffer, kReply, sizeof kReply - 1) == 0)
      return true;
  }
}

}  // namespace

std::string Quake3Server::Missing() {
  if (::access(kProgram, X_OK) != 0)
    return std::string(kProgram) + " is missing (scripts/install-deps --peers installs openarena-server)";
  if (::access((std::string(kGameFolder) + "/baseoa").c_str(), R_OK) != 0)
    return std::string(kGameFolder) + "/baseoa is missing (openarena-server's game data)";
  return {};
}

Quake3Server::Quake3Server(const Options& options) : m_options(options) {
  m_port = ScriptedUdpPeer::UnusedPort();
  if (!m_home.Ok() || m_port == 0) return;
  // Run directly: the packaged wrapper names an internet master server.
  std::vector<std::string> args = {kProgram,
                                   "+set", "ttycon", "0",
                                   "+set", "com_basegame", "baseoa",
                                   "+set", "fs_basepath", kGameFolder,
                                   "+set", "dedicated", "1",
                                   "+set", "net_enabled", "1",
                                   "+set", "net_ip", "127.0.0.1",
                                   "+set", "net_port", std::to_string(m_port)};
  for (int i = 1; i <= 5; ++i)
    args.insert(args.end(), {"+set", "sv_master" + std::to_string(i), ""});
  args.insert(args.end(), {"+set", "sv_hostname", m_options.hostName,
                           "+set", "rconpassword", m_options.rconPassword,
                           "+map", m_options.map});
  for (const std::string& bot : m_options.bots) args.insert(args.end(), {"+addbot", bot, "1"});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env = {"HOME=" + m_home.Path().string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string log = (m_home / "console.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, m_home.Path().c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), envp.data()) == 0) m_pid = pid;
  posix_spawn_file_actions_destroy(&actions);
}

Quake3Server::~Quake3Server() { Stop(); }

bool Quake3Server::WaitUntilAnswering(std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  const int fd = PollSocket(m_port);
  bool answered = false;
  while (fd >= 0 && Started() && !answered && Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;  // exited on its own
      break;
    }
    const auto asked = Clock::now();
    answered = Answers(fd, std::chrono::milliseconds(500));
    // A refusal comes at once while the server is still starting.
    if (!answered && Clock::now() - asked < std::chrono::milliseconds(100))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (fd >= 0) ::close(fd);
  return answered;
}

std::string Quake3Server::LogTail(std::size_t bytes) const {
  std::ifstream in(m_home / "console.log", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

void Quake3Server::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  // A clean shutdown takes a moment; then it is ended for good.
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  int status = 0;
  while (::waitpid(m_pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  m_pid = -1;
}
