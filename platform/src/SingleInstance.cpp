#include "win/instance.h"

#include "win/shutdown.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/window.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace win {

namespace {

// The folder exists (made here or before), is a real folder of ours and
// open to nobody else.
bool OwnPrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string FileStem(const std::wstring& name) {
  std::string stem;
  for (wchar_t c : name) {
    bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
    stem += plain ? static_cast<char>(c) : '-';
  }
  return stem.empty() ? "instance" : stem;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The claimed instance's lock, socket and status note, for KeepAcrossExec
// and SetStatus (the paths set once, never freed).
std::atomic<int> g_claimedLock{-1};
std::atomic<int> g_claimedListen{-1};
std::atomic<const std::string*> g_claimedStatus{nullptr};
// SetIdleStatus's note; those replaced stay allocated, as the paths do.
std::atomic<const std::string*> g_idleStatus{nullptr};

// Names the lock's and the listening socket's descriptors a start handed
// to the new start it execs.
constexpr char kKeptEnv[] = "RAVENSIGHT_INSTANCE_KEPT";
constexpr std::size_t kStatusLimit = 4096;

bool SameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A socket that listens under `path`: bound there, or under the name of its
// own it was bound to before it was renamed there (Claim).
bool ListensAt(int fd, const std::string& path) {
  sockaddr_un address{};
  socklen_t length = sizeof(address);
  int listening = 0;
  socklen_t size = sizeof(listening);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX ||
      getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
    return false;
  const std::string bound(address.sun_path, strnlen(address.sun_path, sizeof address.sun_path));
  return bound == path || bound.rfind(path + ".", 0) == 0;
}

// Paths replaced stay allocated: another thread may be reading one (a
// process claims once, tests a few times).
void RememberStatus(const std::string& path) {
  const std::string* now = g_claimedStatus.load();
  if (!now || *now != path) g_claimedStatus = new std::string(path);
}

void SetCloseOnExec(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, on ? flags | FD_CLOEXEC : flags & ~FD_CLOEXEC);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Posted to the answer window with a later start's connection (lParam):
// handled on the GUI thread, after the window's own message.
constexpr UINT kAnswer = 0x0401;
constexpr wchar_t kAnswerClass[] = L"RVSingleInstanceAnswer";

LRESULT AnswerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kAnswer) return DefWindowProc(hwnd, msg, wp, lp);
  const int peer = static_cast<int>(lp);
  const char answer = 1;
  [[maybe_unused]] ssize_t written = send(peer, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(peer);
  return 0;
}

}  // namespace

SingleInstance::SingleInstance(const std::wstring& name) {
  std::string folder = RuntimeFolder();
  if (folder.empty()) return;
  std::string stem = folder + "/" + FileStem(name);
  m_lockPath = stem + ".lock";
  m_socketPath = stem + ".sock";
  m_statusPath = stem + ".status";
}

SingleInstance::~SingleInstance() { Release(); }

std::string SingleInstance::RuntimeFolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime ? std::string(runtime) + "/ravensight" : "/tmp/ravensight-" + std::to_string(getuid());
}

std::string SingleInstance::RuntimeFolder() {
  std::string folder = RuntimeFolderPath();
  return OwnPrivateFolder(folder) ? folder : std::string();
}

// The lock and socket a start of this program handed over as it execed
// this one: still locked, and connections made meanwhile still queued.
bool SingleInstance::adoptKept() {
  const char* kept = std::getenv(kKeptEnv);
  if (!kept) return false;
  int lock = -1, listening = -1;
  const bool read = std::sscanf(kept, "%d,%d", &lock, &listening) == 2;
  // Not for the programs this one starts.
  unsetenv(kKeptEnv);
  if (!read || lock < 3) return false;
  // Descriptors that are not what they are said to be are left alone: they
  // may be anything of this process's.
  if (!SameFile(lock, m_lockPath) || flock(lock, LOCK_EX | LOCK_NB) != 0) return false;
  SetCloseOnExec(lock, true);
  m_lockFd = lock;
  g_claimedLock = lock;
  if (listening >= 3 && ListensAt(listening, m_socketPath)) {
    SetCloseOnExec(listening, true);
    m_listenFd = listening;
    g_claimedListen = listening;
  }
  return true;
}

InstanceClaim SingleInstance::Claim() {
  if (m_lockPath.empty()) return InstanceClaim::Unavailable;
  if (m_lockFd >= 0) return InstanceClaim::First;
  if (!adoptKept()) {
    // Close-on-exec: a game started from the program must not keep the lock.
    const int fd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceClaim::Unavailable;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      bool taken = errno == EWOULDBLOCK;
      close(fd);
      if (taken) SetLastError(ERROR_ALREADY_EXISTS);
      return taken ? InstanceClaim::Running : InstanceClaim::Unavailable;
    }
    m_lockFd = fd;
    g_claimedLock = fd;
  }
  RememberStatus(m_statusPath);
  if (m_listenFd >= 0) return InstanceClaim::First;  // handed over with the lock
  SetStatus("");  // what a crashed instance left

  // The socket appears whole under its name: bound under a name of its own,
  // then renamed over whatever a crashed instance left.
  sockaddr_un address{};
  std::string temporary = m_socketPath + "." + std::to_string(getpid());
  int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(temporary.c_str());
  if (listenFd >= 0 && FillAddress(temporary, address) &&
      bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      chmod(temporary.c_str(), 0600) == 0 && listen(listenFd, 8) == 0 &&
      rename(temporary.c_str(), m_socketPath.c_str()) == 0) {
    m_listenFd = listenFd;
    g_claimedListen = listenFd;
  } else {
    // Still the only instance; later ones just cannot reach it.
    if (listenFd >= 0) close(listenFd);
    unlink(temporary.c_str());
  }
  return InstanceClaim::First;
}

bool SingleInstance::SignalFirst(std::chrono::milliseconds answerBound) {
  sockaddr_un address{};
  if (m_socketPath.empty() || !FillAddress(m_socketPath, address)) return false;
  const auto answerBy = std::chrono::steady_clock::now() + answerBound;
  // The first instance may hold the lock a moment before its socket exists.
  auto deadline = std::chrono::steady_clock::now() + std::min<std::chrono::milliseconds>(std::chrono::seconds(5), answerBound);
  do {
    // Never waits to connect: a first instance held before it took any
    // connection has its queue full after a few later starts, and a
    // blocking connect would then hang this one for ever (EAGAIN below).
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      // The connection is the signal; the answer tells that the first
      // instance's GUI thread took it. Nothing is sent that could fail.
      ucred credentials{};
      socklen_t length = sizeof(credentials);
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) m_firstPid = credentials.pid;
      // Kept while no answer came: a first instance still starting answers later.
      CloseFd(m_pendingFd);
      m_pendingFd = fd;
      pollfd answer{fd, POLLIN, 0};
      int ready;
      const auto left = [&answerBy] {
        const auto rest = answerBy - std::chrono::steady_clock::now();
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(rest).count()));
      };
      // A termination meanwhile ends the wait.
      while ((ready = ::poll(&answer, 1, left())) < 0 && errno == EINTR && !IsShuttingDown()) {
      }
      if (ready == 1) {
        if (LateAnswer()) return true;
        // Closed without an answer: a first instance that starts itself
        // again (the same process, its socket kept) takes connections anew.
        if (m_pendingFd < 0 && std::chrono::steady_clock::now() < answerBy && !IsShuttingDown()) {
          deadline = answerBy;
          usleep(20 * 1000);
          continue;
        }
        return false;
      }
      if (ready != 0 || IsShuttingDown()) CloseFd(m_pendingFd);
      return false;
    }
    close(fd);
    if (errno != ENOENT && errno != ECONNREFUSED) return false;
    usleep(20 * 1000);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool SingleInstance::Listen(HWND target, UINT message) {
  if (m_listenFd < 0 || m_listener.joinable()) return false;
  if (pipe2(m_stopPipe, O_CLOEXEC) != 0) return false;
  m_target = target;
  m_message = message;
  WNDCLASS wc;
  wc.lpfnWndProc = &AnswerProc;
  wc.lpszClassName = kAnswerClass;
  RegisterClass(&wc);  // made by an earlier instance object of the process, maybe
  m_answerWindow = CreateWindow(kAnswerClass, L"", nullptr);
  if (StartThread(m_listener, [this] { acceptLoop(); },
                  "a later start of Ravensight cannot bring this one's window up (it says this one does not answer)"))
    return true;
  CloseFd(m_stopPipe[0]);
  CloseFd(m_stopPipe[1]);
  if (m_answerWindow) DestroyWindow(m_answerWindow);
  m_answerWindow = nullptr;
  return false;
}

void SingleInstance::SetTarget(HWND target) { m_target = target; }

void SingleInstance::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int peer = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    // Only this user's own processes may raise the window.
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    bool ours = getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                credentials.uid == getuid();
    HWND target = m_target.load();
    // Answered once the GUI thread has taken the message; a connection left
    // unanswered (the thread is held) is closed when the process ends.
    if (ours && target && PostMessage(target, m_message, 0, 0) && m_answerWindow &&
        PostMessage(m_answerWindow, kAnswer, 0, static_cast<LPARAM>(peer)))
      continue;
    close(peer);
  }
}

bool SingleInstance::LateAnswer() {
  char byte = 0;
  ssize_t n;
  while ((n = recv(m_pendingFd, &byte, 1, MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  CloseFd(m_pendingFd);
  return n == 1;
}

void SingleInstance::Release() {
  CloseFd(m_pendingFd);
  if (m_listener.joinable()) {
    char stop = 1;
    [[maybe_unused]] ssize_t written = write(m_stopPipe[1], &stop, 1);
    m_listener.join();
  }
  CloseFd(m_stopPipe[0]);
  CloseFd(m_stopPipe[1]);
  if (m_answerWindow) DestroyWindow(m_answerWindow);
  m_answerWindow = nullptr;
  if (m_listenFd >= 0) {
    // Under the lock the socket under our name is ours.
    unlink(m_socketPath.c_str());
    g_claimedListen = -1;
    CloseFd(m_listenFd);
  }
  if (m_lockFd >= 0) {
    g_idleStatus = nullptr;
    SetStatus("");
    g_claimedLock = -1;
  }
  CloseFd(m_lockFd);
}

std::string SingleInstance::KeepAcrossExec() {
  const int lock = g_claimedLock.load();
  if (lock < 0) return {};
  const int listening = g_claimedListen.load();
  SetCloseOnExec(lock, false);
  if (listening >= 0) SetCloseOnExec(listening, false);
  return std::string(kKeptEnv) + "=" + std::to_string(lock) + "," + std::to_string(listening);
}

void SingleInstance::SetStatus(const std::string& text) {
  const std::string* path = g_claimedStatus.load();
  if (!path || g_claimedLock.load() < 0) return;
  const std::string* idle = g_idleStatus.load();
  if (text.empty() && idle) return SetStatus(*idle);
  if (text.empty()) {
    unlink(path->c_str());
    return;
  }
  // Whole under its name: written beside it, then renamed over it.
  const std::string temporary = *path + "." + std::to_string(getpid());
  const std::string content = std::to_string(getpid()) + "\n" + text.substr(0, kStatusLimit);
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  if (!written || rename(temporary.c_str(), path->c_str()) != 0) unlink(temporary.c_str());
}

void SingleInstance::SetIdleStatus(const std::string& text) {
  const std::string* path = g_claimedStatus.load();
  if (text.empty()) {
    const bool was = g_idleStatus.exchange(nullptr) != nullptr;
    if (was) SetStatus("");
    return;
  }
  g_idleStatus = new std::string(text);
  struct stat st {};
  if (path && lstat(path->c_str(), &st) != 0) SetStatus(text);
}

std::string SingleInstance::FirstStatus() const {
  if (m_statusPath.empty()) return {};
  const int fd = open(m_statusPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st {};
  std::string content;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[kStatusLimit + 32];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n > 0) content.assign(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  const std::size_t line = content.find('\n');
  if (line == std::string::npos) return {};
  char* end = nullptr;
  const long pid = std::strtol(content.c_str(), &end, 10);
  if (end != content.c_str() + line || pid <= 0) return {};
  // Only the first instance's own (a crashed one's is stale).
  const bool theFirst = m_firstPid ? pid == m_firstPid : kill(static_cast<pid_t>(pid), 0) == 0;
  return theFirst ? content.substr(line + 1) : std::string();
}

}  // namespace win
