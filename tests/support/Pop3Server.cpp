/*
 * Runs a real dovecot as a POP3-only server inside a temporary folder, for tests. The test first
 * calls AddMailbox and AddMessage, which write passwd-file lines and maildir files straight into
 * the folder. Start then writes a dovecot.conf that points every path into that folder, starts
 * dovecot in the foreground and polls the port until it greets. The destructor signals that one
 * process and reaps it, and Missing lets a test skip when dovecot or its users are absent.
 */
#include "support/Pop3Server.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kDovecot = "/usr/sbin/dovecot";

// Binding to port 0 on loopback lets the kernel choose a port, which getsockname then reads back;
// the result is 0 when either call fails.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// True only when a connection succeeds and the first bytes received begin with '+', as a POP3
// "+OK" greeting does; a refused connection or a "-ERR" greeting gives false.
bool Greets(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    char buffer[64] = {};
    ok = ::recv(fd, buffer, sizeof buffer - 1, 0) > 0 && buffer[0] == '+';
  }
  ::close(fd);
  return ok;
}

// Hands the folder and everything below it to uid/gid; chown results are not checked.
void ChownTree(const std::filesystem::path& root, uid_t uid, gid_t gid) {
  ::chown(root.c_str(), uid, gid);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    ::chown(entry.path().c_str(), uid, gid);
}

}  // namespace

Pop3Server::Pop3Server() = default;

// Only a spawned server (m_pid > 0) is signalled; waitpid reaps it so no zombie is left.
Pop3Server::~Pop3Server() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
}

std::string Pop3Server::Missing() {
  if (::access(kDovecot, X_OK) != 0) return "dovecot-pop3d is not installed (/usr/sbin/dovecot)";
  if (::access("/usr/lib/dovecot/pop3", X_OK) != 0) return "dovecot-pop3d is not installed (/usr/lib/dovecot/pop3)";
  // The users are checked only as root, because only then does the configuration name dovenull and
  // mail.
  if (::geteuid() == 0 && (!::getpwnam("mail") || !::getpwnam("dovenull")))
    return "the users mail and dovenull that dovecot runs as are missing";
  return std::string();
}

void Pop3Server::AddMailbox(const std::string& user, const std::string& password) {
  // A maildir needs cur, new and tmp; create_directories also makes mail/<user> on the way.
  for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(m_dir / ("mail/" + user + "/Maildir/" + sub));
  // The "{PLAIN}" scheme matches passdb's scheme=PLAIN; appending means adding the same user twice
  // leaves two lines.
  std::ofstream(m_dir / "passwd", std::ios::app) << user << ":{PLAIN}" << password << "\n";
}

void Pop3Server::AddMessage(const std::string& user, const Message& message) {
  ++m_messages;
  // The counter is raised first, so the second message, for example, is named
  // 1700000002.M2P1.rvtest; names are unique within one server, and new/ holds the unread
  // messages.
  const std::string name = std::to_string(1700000000 + m_messages) + ".M" + std::to_string(m_messages) + "P1.rvtest";
  std::ofstream file(m_dir / ("mail/" + user + "/Maildir/new/" + name), std::ios::binary);
  // CRLF line ends, then a blank line before a fixed one-line body.
  file << "From: " << message.from << "\r\nSubject: " << message.subject << "\r\nDate: " << message.date
       << "\r\n\r\nHello.\r\n";
}

void Pop3Server::UseTls(const std::string& certFile, const std::string& keyFile) {
  m_certFile = certFile;
  m_keyFile = keyFile;
}

// An empty string when the log file does not exist yet.
std::string Pop3Server::Log() const {
  std::ifstream log(m_dir / "dovecot.log");
  return std::string(std::istreambuf_iterator<char>(log), {});
}

bool Pop3Server::Start() {
  if (!m_dir.Ok()) {
    m_error = "no temporary folder";
    return false;
  }
  // The port is chosen before the configuration is written, because the pop3 listener is given
  // this port.
  m_port = FreePort();
  const std::string root = m_dir.Path().string();
  std::filesystem::permissions(m_dir.Path(), std::filesystem::perms(0755));
  std::filesystem::create_directories(m_dir / "run");
  std::filesystem::create_directories(m_dir / "state");
  std::filesystem::create_directories(m_dir / "mail");
  // Opening in append mode and closing creates an empty passwd file when no mailbox was added, so
  // passdb's file always exists.
  std::ofstream(m_dir / "passwd", std::ios::app).flush();
  const bool root_user = ::geteuid() == 0;
  std::string owner;
  // As root the mail tree belongs to user "mail", matching uid=mail in userdb; otherwise the
  // test's own ids are used.
  if (root_user) {
    const passwd* mail = ::getpwnam("mail");
    ChownTree(m_dir / "mail", mail->pw_uid, mail->pw_gid);
    owner = "uid=mail gid=mail ";
  } else {
    owner = "uid=" + std::to_string(::getuid()) + " gid=" + std::to_string(::getgid()) + " ";
  }
  std::ofstream conf(m_dir / "dovecot.conf");
  // SSL is on only after UseTls. A zero failure delay lets a failed login answer at once, and %u
  // puts each user's maildir under mail/<user>. Port 0 turns off the pop3s and IMAP listeners.
  conf << "base_dir = " << root << "/run\n"
       << "state_dir = " << root << "/state\n"
       << "log_path = " << root << "/dovecot.log\n"
       << "protocols = pop3\nlisten = 127.0.0.1\ndisable_plaintext_auth = no\n"
       << (m_certFile.empty() ? std::string("ssl = no\n")
                              : "ssl = yes\nssl_cert = <" + m_certFile + "\nssl_key = <" + m_keyFile + "\n")
       << "auth_failure_delay = 0\n"
       << (root_user ? "default_login_user = dovenull\ndefault_internal_user = mail\nfirst_valid_uid = 1\n" : "")
       << "mail_location = maildir:" << root << "/mail/%u/Maildir\n"
       << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << root << "/passwd\n}\n"
       << "userdb {\n  driver = static\n  args = " << owner << "home=" << root << "/mail/%u\n}\n"
       << "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << m_port
       << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
       << "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}\n";
  conf.close();
  const std::string confPath = (m_dir / "dovecot.conf").string();
  // -F keeps dovecot in the foreground, so m_pid is the master process that the destructor stops.
  std::vector<std::string> args = {kDovecot, "-F", "-c", confPath};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // On failure m_pid goes back to -1, so the destructor signals nothing.
  if (::posix_spawn(&m_pid, kDovecot, nullptr, nullptr, argv.data(), environ) != 0) {
    m_pid = -1;
    m_error = "dovecot could not be started";
    return false;
  }
  // Up to 100 tries 100 ms apart, so about ten seconds.
  for (int i = 0; i < 100; ++i) {
    if (Greets(m_port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  m_error = "dovecot did not greet: " + Log();
  return false;
}
