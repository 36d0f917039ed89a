// FTP replies: the input is everything an FTP server sends on the control
// connection during one page upload with the log on, served to the real
// uploader (libcurl and our log). The target moves into a network namespace
// of its own first (root), so that whatever passive port a reply names is
// only ever one of its own: the control server listens on 127.0.0.1:2100,
// a data server on 127.0.0.1:2121. Where no namespace can be had the input
// is fed to the log handling alone, and the log says so in a line
// "skipped: ..." (scripts/fuzz-smoke names it, or fails where every peer is
// required). Either way the password never shows in
// the log of our own commands, masking is done once for all, and the report keeps to pieces of at most
// 499 characters, each within one line.
//
// What the lane's table says of it: everything an FTP server says on the
// control connection during one page upload with the log on, served to the real
// uploader (libcurl and our log) in a network namespace of the target's own,
// control port 2100, data port 2121; our commands in the log never carry the
// password, masking twice changes nothing, the report's pieces stay within one
// line and 499 characters (seeds in corpus/ftp/)
#include "web/FtpUpload.h"
#include "web/WebJob.h"

#include "LoopbackServer.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr const char* kPassword = "pw-7Qx9!Lk";
constexpr unsigned short kControlPort = 2100;
constexpr unsigned short kDataPort = 2121;

// A network namespace of our own with its loopback up; without one the
// uploader is not run, which the log tells the lane.
bool PrivateNetwork() {
  const auto skipped = [] {
    std::fputs("skipped: no network namespace of its own (that needs root): only the log handling was "
               "fuzzed, not the uploader\n", stderr);
    return false;
  };
  if (unshare(CLONE_NEWNET) != 0) return skipped();
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) close(fd);
  return up || skipped();
}

// The control server sends the input; the data server takes the pages.
struct Servers {
  fuzzloop::StreamServer control{kControlPort};
  Servers() {
    std::thread([] {
      unsigned short port = kDataPort;
      const int data = fuzzloop::Bind(SOCK_STREAM, port);
      for (;;) {
        const int fd = accept(data, nullptr, nullptr);
        if (fd >= 0) fuzzloop::Drain(fd);
      }
    }).detach();
  }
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
  servers.control.Offer(replies);
  {
    FtpUpload upload(job, nullptr);
    if (!upload.Ok()) __builtin_trap();
    upload.Upload(page, "server 1.html", true);
    CheckLog(upload.Log());
    CheckReport(FtpUpload::LogForReport(upload.Log()));
  }
  // libcurl closed its connection with the handle: the control server is done.
  servers.control.WaitServed(1);
  return 0;
}
