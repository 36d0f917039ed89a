// FTP replies: the input is everything an FTP server sends on the control
// connection during one page upload with the log on, served to the real
// uploader (libcurl and our log). The target moves into a network namespace
// of its own first (root), so that whatever passive port a reply names is
// only ever one of its own: the control server listens on 127.0.0.1:2100,
// a data server on 127.0.0.1:2121. Where no namespace can be had the input
// is fed to the log handling alone. Either way the password never shows in
// the log of our own commands, masking is done once for all, and the report keeps to pieces of at most
// 499 characters, each within one line.
#include "web/FtpUpload.h"
#include "web/WebJob.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr const char* kPassword = "pw-7Qx9!Lk";
constexpr unsigned short kControlPort = 2100;
constexpr unsigned short kDataPort = 2121;

// A network namespace of our own with its loopback up.
bool PrivateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) close(fd);
  return up;
}

int Listen(unsigned short port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0)
    __builtin_trap();
  return fd;
}

void Drain(int fd) {
  char sink[4096];
  while (recv(fd, sink, sizeof sink, 0) > 0) {
  }
  close(fd);
}

// One thread per server for the whole run (a thread per input would look
// like a leak to the fuzzer). The control server sends the input, shuts its
// side and reads until the client closes; the data server takes the pages.
class Servers {
 public:
  Servers() : m_control(Listen(kControlPort)), m_data(Listen(kDataPort)) {
    std::thread([this] { ControlLoop(); }).detach();
    std::thread([this] {
      for (;;) {
        const int fd = accept(m_data, nullptr, nullptr);
        if (fd >= 0) Drain(fd);
      }
    }).detach();
  }
  void Offer(std::string_view replies) {
    std::lock_guard lock(m_lock);
    m_replies = replies;
    m_connections = 0;
  }
  // Waits until every connection the client made has been served.
  void WaitServed(int connectionsMade) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_connections >= connectionsMade; });
  }

 private:
  void ControlLoop() {
    for (;;) {
      const int fd = accept(m_control, nullptr, nullptr);
      if (fd < 0) continue;
      std::string_view replies;
      {
        std::lock_guard lock(m_lock);
        replies = m_replies;
      }
      std::size_t sent = 0;
      while (sent < replies.size()) {
        const ssize_t n = send(fd, replies.data() + sent, replies.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      Drain(fd);
      std::lock_guard lock(m_lock);
      ++m_connections;
      m_changed.notify_all();
    }
  }

  int m_control;
  int m_data;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string_view m_replies;
  int m_connections = 0;
};

void CheckReport(const std::wstring& report) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = report.find(L"\r\n", start);
    const std::wstring_view piece = std::wstring_view(report).substr(start, end == std::wstring::npos ? end : end - start);
    if (piece.size() > 499 || piece.find(L'\n') != std::wstring_view::npos) __builtin_trap();
    if (end == std::wstring::npos) return;
    start = end + 2;
  }
}

// Our own commands ("> " lines) never carry the password.
void CheckLog(const std::string& log) {
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string_view line = std::string_view(log).substr(start, end - start);
    if (line.substr(0, 2) == "> " && line.find(kPassword) != std::string_view::npos) __builtin_trap();
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const bool isolated = PrivateNetwork();
  const std::string replies(reinterpret_cast<const char*>(bytes), size);
  const std::string masked = FtpUpload::MaskPassword(replies);
  if (FtpUpload::MaskPassword(masked) != masked) __builtin_trap();
  CheckReport(FtpUpload::LogForReport(replies));
  if (!isolated) return 0;

  static Servers& servers = *new Servers;
  static std::FILE* page = [] {
    std::FILE* file = std::tmpfile();
    if (!file) __builtin_trap();
    std::fputs("<html><body>up</body></html>\n", file);
    return file;
  }();
  static const bool quick = [] {
    FtpUpload::Timeouts timeouts;
    timeouts.connect = 2;
    timeouts.response = 2;
    timeouts.lowSpeedTime = 2;
    FtpUpload::SetTimeouts(timeouts);
    return true;
  }();
  (void)quick;

  WebJob job;
  job.ftpAddress = L"127.0.0.1";
  job.ftpPort = kControlPort;
  job.ftpPath = L"/www/status";
  job.ftpLogin = L"monitor";
  job.ftpPassword = L"pw-7Qx9!Lk";
  servers.Offer(replies);
  {
    FtpUpload upload(job, nullptr);
    if (!upload.Ok()) __builtin_trap();
    upload.Upload(page, "server 1.html", true);
    CheckLog(upload.Log());
    CheckReport(FtpUpload::LogForReport(upload.Log()));
  }
  // libcurl closed its connection with the handle: the control server is done.
  servers.WaitServed(1);
  return 0;
}
