// refresh_floor: the least a refresh pass of this design can cost, as a yard
// stick for refresh_pass. One worker thread per server, all woken by one
// timer thread; each makes a UDP socket, sends its request, polls with a
// time-out, receives, closes the socket and posts one message to the main
// thread, which drains them. Nothing is parsed or shown beyond the reply's
// type byte.
//
//   refresh_floor --protocol quake3|source --servers FILE [--timeout MS] [--passes N]
//
// quake3: "getstatus", one reply. source: the rules and players requests
// without a challenge and the info request, then rules and players with the
// challenge of the first 'A' reply: five datagrams each way, as the Source
// query makes them against a server that answers info without a challenge.
//
// A first pass (the threads' first run) and then N later passes (default
// 5); prints one line of "key value" pairs: the first pass's wall and CPU
// seconds and the median later pass's (CPU of the whole process, getrusage).
#include <arpa/inet.h>
#include <linux/futex.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Protocol { Quake3, Source };

const char kHeader[] = "\xFF\xFF\xFF\xFF";

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The main thread's message queue: one message per finished query.
class Inbox {
 public:
  void Post(bool answered) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_messages.push_back(answered);
    }
    m_wake.notify_one();
  }
  // Drains until `count` messages came; gives how many said answered.
  int Drain(std::size_t count) {
    int answered = 0;
    std::size_t taken = 0;
    std::vector<bool> batch;
    while (taken < count) {
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait(lock, [&] { return !m_messages.empty(); });
        batch.swap(m_messages);
      }
      for (bool a : batch) answered += a ? 1 : 0;
      taken += batch.size();
      batch.clear();
    }
    return answered;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::vector<bool> m_messages;
};

// A worker's wake-up: a futex and nothing else (std::binary_semaphore spins
// with sched_yield before it sleeps, which is CPU the design need not spend).
class Gate {
 public:
  void Open() {
    m_open.store(1, std::memory_order_release);
    syscall(SYS_futex, &m_open, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  void Pass() {
    while (m_open.exchange(0, std::memory_order_acquire) == 0)
      syscall(SYS_futex, &m_open, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
  }

 private:
  std::atomic<int> m_open{0};
};

struct Worker {
  sockaddr_in address{};
  Gate go;
  std::thread thread;
};

class Floor {
 public:
  Floor(Protocol protocol, std::vector<sockaddr_in> servers, int timeoutMs)
      : m_protocol(protocol), m_timeoutMs(timeoutMs) {
    for (const sockaddr_in& a : servers) {
      auto w = std::make_unique<Worker>();
      w->address = a;
      m_workers.push_back(std::move(w));
    }
    for (auto& w : m_workers) w->thread = std::thread([this, p = w.get()] { work(*p); });
    m_timer = std::thread([this] { time(); });
  }
  ~Floor() {
    {
      std::lock_guard<std::mutex> guard(m_timerLock);
      m_quit = true;
    }
    m_timerWake.notify_one();
    m_timer.join();
    for (auto& w : m_workers) w->go.Open();
    for (auto& w : m_workers) w->thread.join();
  }

  // One pass: the timer thread wakes every worker; the main thread drains.
  int Pass() {
    {
      std::lock_guard<std::mutex> guard(m_timerLock);
      m_due = true;
    }
    m_timerWake.notify_one();
    return m_inbox.Drain(m_workers.size());
  }

 private:
  void time() {
    for (;;) {
      std::unique_lock<std::mutex> lock(m_timerLock);
      m_timerWake.wait(lock, [&] { return m_due || m_quit; });
      if (m_quit) return;
      m_due = false;
      lock.unlock();
      for (auto& w : m_workers) w->go.Open();
    }
  }

  void work(Worker& w) {
    for (;;) {
      w.go.Pass();
      if (m_quit) return;
      m_inbox.Post(m_protocol == Protocol::Quake3 ? QueryQuake3(w.address) : QuerySource(w.address));
    }
  }

  // Waits for one datagram until the deadline; its length, or -1.
  int Receive(int fd, char* buffer, std::size_t size, Clock::time_point deadline) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0) return -1;
      pollfd entry{fd, POLLIN, 0};
      const int ready = poll(&entry, 1, static_cast<int>(left));
      if (ready == 0) return -1;
      if (ready < 0) continue;
      const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
      if (n >= 0) return static_cast<int>(n);
    }
  }

  int Open(const sockaddr_in& address) const {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  bool QueryQuake3(const sockaddr_in& address) const {
    const int fd = Open(address);
    if (fd < 0) return false;
    static const std::string request = std::string(kHeader) + "getstatus\n";
    bool answered = false;
    char buffer[4096];
    if (send(fd, request.data(), request.size(), 0) >= 0) {
      const int n = Receive(fd, buffer, sizeof buffer, Clock::now() + std::chrono::milliseconds(m_timeoutMs));
      answered = n > 4 && std::memcmp(buffer, kHeader, 4) == 0;
    }
    close(fd);
    return answered;
  }

  bool QuerySource(const sockaddr_in& address) const {
    const int fd = Open(address);
    if (fd < 0) return false;
    auto sendText = [fd](const std::string& request) { return send(fd, request.data(), request.size(), 0) >= 0; };
    auto challenged = [](char type, const char* challenge) {
      return std::string(kHeader) + type + std::string(challenge, 4);
    };
    const char none[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
    bool sent = sendText(challenged('V', none)) && sendText(challenged('U', none)) &&
                sendText(std::string(kHeader) + "TSource Engine Query" + '\0');
    bool info = false, players = false, rules = false, challengeKnown = false;
    char buffer[4096];
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    while (sent && !(info && players && rules)) {
      const int n = Receive(fd, buffer, sizeof buffer, deadline);
      if (n < 5 || std::memcmp(buffer, kHeader, 4) != 0) {
        if (n < 0) break;
        continue;
      }
      switch (buffer[4]) {
        case 'A':
          if (!challengeKnown && n >= 9) {
            challengeKnown = true;
            sent = sendText(challenged('V', buffer + 5)) && sendText(challenged('U', buffer + 5));
          }
          break;
        case 'I': info = true; break;
        case 'D': players = true; break;
        case 'E': rules = true; break;
        default: break;
      }
    }
    close(fd);
    return info && players && rules;
  }

  Protocol m_protocol;
  int m_timeoutMs;
  std::vector<std::unique_ptr<Worker>> m_workers;
  Inbox m_inbox;
  std::thread m_timer;
  std::mutex m_timerLock;
  std::condition_variable m_timerWake;
  bool m_due = false;
  std::atomic<bool> m_quit{false};  // also read by the workers after their wake-up
};

int Usage(const char* why) {
  std::cerr << "refresh_floor: " << why << "\n"
            << "usage: refresh_floor --protocol quake3|source --servers FILE [--timeout MS] [--passes N]\n";
  return 2;
}

bool ReadServers(const std::string& file, std::vector<sockaddr_in>& out) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    const int port = std::atoi(line.c_str() + colon + 1);
    if (port < 1 || port > 65535 || inet_pton(AF_INET, line.substr(0, colon).c_str(), &a.sin_addr) != 1)
      return false;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    out.push_back(a);
  }
  return !out.empty();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string protocol, serversFile;
  int timeoutMs = 5000, passes = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--protocol") protocol = value;
    else if (arg == "--servers") serversFile = value;
    else if (arg == "--timeout") timeoutMs = std::atoi(value.c_str());
    else if (arg == "--passes") passes = std::atoi(value.c_str());
    else return Usage(("unknown option " + arg).c_str());
  }
  if (protocol != "quake3" && protocol != "source") return Usage("--protocol must be quake3 or source");
  if (passes < 1 || timeoutMs < 1) return Usage("--passes and --timeout must be positive");
  std::vector<sockaddr_in> servers;
  if (!ReadServers(serversFile, servers)) return Usage("--servers needs a file of IPv4 HOST:PORT lines");

  Floor floor(protocol == "quake3" ? Protocol::Quake3 : Protocol::Source, servers, timeoutMs);
  auto measure = [&](double& wall, double& cpu) {
    const double cpuStart = CpuSeconds();
    const Clock::time_point start = Clock::now();
    const int answered = floor.Pass();
    wall = std::chrono::duration<double>(Clock::now() - start).count();
    cpu = CpuSeconds() - cpuStart;
    return answered;
  };
  double firstWall = 0, firstCpu = 0;
  const int answered = measure(firstWall, firstCpu);
  std::vector<double> walls, cpus;
  int laterAnswered = static_cast<int>(servers.size());
  for (int i = 0; i < passes; ++i) {
    double wall = 0, cpu = 0;
    laterAnswered = std::min(laterAnswered, measure(wall, cpu));
    walls.push_back(wall);
    cpus.push_back(cpu);
  }
  std::printf("floor %s servers %zu answered %d wall_s %.4f cpu_s %.4f later_answered %d later_wall_s %.4f "
              "later_cpu_s %.4f passes %d\n",
              protocol.c_str(), servers.size(), answered, firstWall, firstCpu, laterAnswered, Median(walls),
              Median(cpus), passes);
  return answered == static_cast<int>(servers.size()) ? 0 : 3;
}
