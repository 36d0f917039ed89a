/*
 * Runs a loopback SMTP server on its own thread that takes one connection at a time. It sends the
 * greeting, then splits the client's input into commands and passes each one to the script. After
 * a reply starting with 354, Talk reads a data block that ends at CRLF.CRLF. Commands are recorded
 * under m_lock, so the test thread can read them while the server thread appends. Replies builds a
 * default script keyed by the upper-cased first word.
 */
#include "peers/ScriptedSmtpPeer.h"

#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper-cases the text before the first space: "mail FROM:<a>" gives "MAIL". A command with no
// space is taken whole.
std::string Verb(const std::string& command) {
  std::string verb = command.substr(0, command.find(' '));
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return verb;
}

}  // namespace

ScriptedSmtpPeer::ScriptedSmtpPeer(Segments greeting, Script script)
    : m_greeting(std::move(greeting)), m_script(std::move(script)) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // On any failure the constructor returns with m_port still 0 and no thread started, and the
  // destructor joins only a joinable thread.
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, 4) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  m_port = ntohs(address.sin_port);
  // The thread starts last, after m_port is set.
  m_thread = std::thread([this] { Serve(); });
}

ScriptedSmtpPeer::~ScriptedSmtpPeer() {
  // Serve and Talk poll in 50 ms steps, so setting m_stop ends them within about that time, even
  // mid-conversation.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_listener >= 0) ::close(m_listener);
}

ScriptedSmtpPeer::Script ScriptedSmtpPeer::Replies(std::map<std::string, Segments> replies) {
  std::map<std::string, Segments> all = {
      {"EHLO", {"250-peer\r\n250 AUTH PLAIN LOGIN\r\n"}},
      {"HELO", {"250 peer\r\n"}},
      {"AUTH", {"235 2.7.0 Authentication successful\r\n"}},
      {"MAIL", {"250 OK\r\n"}},
      {"RCPT", {"250 OK\r\n"}},
      {"DATA", {"354 End data with <CR><LF>.<CR><LF>\r\n"}},
      {"DATA-END", {"250 Queued\r\n"}},
      {"QUIT", {"221 Bye\r\n"}},
  };
  // A given reply replaces the default for its verb; other verbs keep their defaults.
  for (auto& [verb, segments] : replies) all[verb] = segments;
  return [all](const std::string& command) {
    // The CRLF.CRLF ending is checked before the first word, so a data block whose body starts
    // with "QUIT" still counts as DATA-END.
    const std::string verb = command.size() >= 5 && command.compare(command.size() - 5, 5, "\r\n.\r\n") == 0
                                 ? "DATA-END"
                                 : Verb(command);
    auto it = all.find(verb);
    // Verbs with no entry get a 500 reply.
    return it == all.end() ? Segments{"500 Unknown\r\n"} : it->second;
  };
}

std::vector<std::string> ScriptedSmtpPeer::Commands() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_commands;
}

std::string ScriptedSmtpPeer::Command(const std::string& verb) const {
  // Returns the earliest matching command. Verb must be upper-case, since only the command side is
  // upper-cased.
  for (const std::string& command : Commands())
    if (Verb(command) == verb) return command;
  return {};
}

void ScriptedSmtpPeer::Record(const std::string& command) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_commands.push_back(command);
}

bool ScriptedSmtpPeer::SendSegments(int client, const Segments& segments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Pauses 40 ms between segments, never before the first, so each segment tends to arrive in a
    // separate read.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const std::string& segment = segments[i];
    // MSG_NOSIGNAL makes a closed client an error return instead of a SIGPIPE.
    if (::send(client, segment.data(), segment.size(), MSG_NOSIGNAL) < 0) return false;
  }
  return true;
}

void ScriptedSmtpPeer::Serve() {
  while (!m_stop) {
    pollfd entry{m_listener, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Talk runs on this thread, so a second client waits in the listen backlog until the first is
    // done.
    Talk(client);
    ::close(client);
  }
}

void ScriptedSmtpPeer::Talk(int client) {
  if (!SendSegments(client, m_greeting)) return;
  std::string pending;
  bool inData = false;
  while (!m_stop) {
    // In data mode a command ends at CRLF.CRLF and keeps that ending; otherwise it ends at CRLF,
    // which is dropped.
    const std::string end = inData ? "\r\n.\r\n" : "\r\n";
    const std::size_t at = pending.find(end);
    if (at == std::string::npos) {
      pollfd entry{client, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      // Zero (client closed) and errors both end the conversation.
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    const std::string command = inData ? pending.substr(0, at + end.size()) : pending.substr(0, at);
    pending.erase(0, at + end.size());
    Record(command);
    const Segments reply = m_script(command);
    // An empty reply is silence: the connection stays open and the next input is read as commands.
    inData = !reply.empty() && reply.front().compare(0, 3, "354") == 0;
    if (!SendSegments(client, reply)) return;
  }
}
