/*
 * Runs a Python aiosmtpd script as a test SMTP server that stores each received message as an .eml
 * file in its own temporary folder. The constructor spawns the script and reads the listening port
 * from the first line it prints. Messages and WaitForMessages read that folder back in file-name
 * order, and HeaderOf and BodyOf split one stored message. The destructor closes the script's
 * stdin, sends SIGTERM, and after ten seconds uses SIGKILL.
 */
#include "support/SmtpServer.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string Script() {
  const char* data = std::getenv("RV_TEST_DATA");
  // Without RV_TEST_DATA the path is relative to the current working directory.
  return std::string(data ? data : "tests") + "/support/aiosmtpd_server.py";
}

}  // namespace

std::string SmtpServer::Missing() {
  if (::access(kPython, X_OK) != 0) return "/usr/bin/python3 is missing";
  std::string command = std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null";
  // The shell command exits non-zero when the module cannot be imported.
  if (std::system(command.c_str()) != 0) return "python3-aiosmtpd is missing (scripts/install-deps installs it)";
  return {};
}

SmtpServer::SmtpServer(const Options& options) {
  if (!m_folder.Ok()) return;
  std::vector<std::string> args = {kPython, Script(), "--folder", m_folder.Path().string(),
                                   "--user", options.user, "--password", options.password};
  for (const std::string& mechanism : options.excludeMechanisms) args.insert(args.end(), {"--exclude", mechanism});
  if (!options.certFile.empty()) args.insert(args.end(), {"--cert", options.certFile, "--key", options.keyFile});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The child reads from in[0] and writes its first line to out[1]; the parent keeps in[1] as
  // m_input until the destructor, so the child's stdin stays open that long.
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // The server's own log stays out of the test's output.
  const std::string log = (m_folder / "server.log").string();
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(in[0]);
  // m_input is kept even if spawning failed, so the destructor still closes it.
  m_input = in[1];
  if (rc != 0) {
    close(out[0]);
    return;
  }
  m_pid = pid;
  // The first line is the port, once the server listens.
  std::string line;
  pollfd entry{out[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reading stops at the first newline, at end of file, or after 20 seconds; a poll that times out
  // just tries again.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&entry, 1, 200) <= 0) continue;
    char buffer[64];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // atoi reads the leading digits, so "2525\n" gives 2525; no line gives port 0.
  m_port = static_cast<std::uint16_t>(std::atoi(line.c_str()));
}

SmtpServer::~SmtpServer() {
  if (m_input >= 0) close(m_input);
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(m_pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> SmtpServer::Messages() const {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With an error_code, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path(), ec))
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  // Sorting by path makes the order follow the file names.
  std::sort(files.begin(), files.end());
  std::vector<std::string> messages;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    messages.push_back(text.str());
  }
  return messages;
}

bool SmtpServer::WaitForMessages(std::size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The folder is read again every 20 ms; a count of 0 returns true at once.
  while (Messages().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Searching backward from the first blank line keeps the search inside the header, and the first
// header line, which has no "\n" before it, is checked with compare. Example: "From: a\r\nSubject:
// Hi\r\n\r\nx" with "Subject" gives "Hi". Matching is case-sensitive. A match on the first line
// wins; otherwise the last match in the header is used.
std::string HeaderOf(const std::string& message, const std::string& name) {
  const std::string key = name + ": ";
  std::size_t at = message.rfind("\n" + key, message.find("\r\n\r\n"));
  std::size_t start = message.compare(0, key.size(), key) == 0 ? key.size()
                      : at == std::string::npos                ? std::string::npos
                                                               : at + 1 + key.size();
  if (start == std::string::npos) return {};
  const std::size_t end = message.find("\r\n", start);
  return message.substr(start, end - start);
}

std::string BodyOf(const std::string& message) {
  const std::size_t blank = message.find("\r\n\r\n");
  // Everything after the first blank line; empty when there is none.
  return blank == std::string::npos ? std::string() : message.substr(blank + 4);
}
