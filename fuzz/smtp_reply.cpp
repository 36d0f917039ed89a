// SMTP replies: the input (after a set-up byte) is everything a mail server
// sends during one message, served from a listener on 127.0.0.1 to the real
// dialogue. Set-up bits: 0 authentication (EHLO, STARTTLS, SASL), 1 a body
// of lines that need dot stuffing. A failed dialogue leaves exactly one
// "Email Error" entry; a message sent leaves none.
#include "RVServices/RVError.h"
#include "email/SaslSession.h"
#include "email/SmtpDialogue.h"
#include "email/SmtpReply.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

int Listener(unsigned short& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    __builtin_trap();
  port = ntohs(address.sin_port);
  return fd;
}

// One connection: everything sent, the sending side shut, and whatever the
// client says read until it closes.
void Serve(int fd, std::string_view replies) {
  std::size_t sent = 0;
  while (sent < replies.size()) {
    const ssize_t n = send(fd, replies.data() + sent, replies.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  char sink[4096];
  while (recv(fd, sink, sizeof sink, 0) > 0) {
  }
  close(fd);
}

// The server runs on one thread for the whole run: a thread per input
// would make every input look like a leak to the fuzzer's leak check.
class Server {
 public:
  Server() : m_listener(Listener(m_port)), m_thread([this] { Loop(); }) { m_thread.detach(); }
  unsigned short Port() const { return m_port; }
  // Serves the replies to the next connection.
  void Offer(std::string_view replies) {
    std::lock_guard lock(m_lock);
    m_replies = replies;
    m_served = false;
  }
  void WaitServed() {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_served; });
  }

 private:
  void Loop() {
    for (;;) {
      const int fd = accept(m_listener, nullptr, nullptr);
      if (fd < 0) continue;
      std::string_view replies;
      {
        std::lock_guard lock(m_lock);
        replies = m_replies;
      }
      Serve(fd, replies);
      std::lock_guard lock(m_lock);
      m_served = true;
      m_changed.notify_all();
    }
  }

  unsigned short m_port = 0;
  int m_listener;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string_view m_replies;
  bool m_served = true;
  std::thread m_thread;
};

int Entries(const std::wstring& log) {
  int count = 0;
  for (std::size_t at = log.find(L"Email Error"); at != std::wstring::npos; at = log.find(L"Email Error", at + 1))
    ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  static Server& server = *new Server;
  static const bool sasl = SaslSession::Initialize();
  (void)sasl;
  const std::uint8_t setup = bytes[0];
  const std::string_view replies(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  EmailJob job;
  job.sendTo = L"admin@example.org";
  job.sendFrom = L"Ravensight <monitor@example.org>";
  job.address = L"127.0.0.1";
  job.port = server.Port();
  job.subject = L"Server down";
  job.body = (setup & 2) ? L".\r\n..lead\rmid\n.\n" : L"The server stopped answering.";
  job.useAuth = setup & 1;
  job.authUser = L"user";
  job.authPass = L"secret";
  job.timeoutMs = 5000;

  RVError::Shutdown();
  server.Offer(replies);
  SmtpDialogue dialogue(job, nullptr);
  const bool sent = dialogue.Run();
  server.WaitServed();
  const int errors = Entries(RVError::GetInstance()->GetLog());
  if (errors != (sent ? 0 : 1)) __builtin_trap();

  // The reader alone, fed a byte at a time, finds the same first reply as
  // when fed everything at once.
  SmtpReplyReader whole, bytewise;
  whole.Feed(replies);
  for (std::size_t i = 0; i < replies.size() && bytewise.GetState() == SmtpReplyReader::State::Incomplete; ++i)
    bytewise.Feed(replies.substr(i, 1));
  if (whole.GetState() != bytewise.GetState()) __builtin_trap();
  if (whole.GetState() == SmtpReplyReader::State::Complete && whole.Text() != bytewise.Text()) __builtin_trap();
  if (whole.Text().size() > SmtpReplyReader::kMaxReply) __builtin_trap();
  return 0;
}
