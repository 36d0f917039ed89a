/*
 * Starts, checks and stops the pyftpdlib server behind FtpServer. The constructor first checks
 * that the module imports. It then runs the embedded script with python3 and waits for the port
 * file the script writes. Any failure leaves a reason in m_problem. A failure before the process
 * starts also leaves m_pid at -1, so the destructor does nothing.
 */
#include "support/FtpServer.h"

#include "win/shell.h"
#include "win/text.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

// Binds port 0 and announces the port through a file renamed into place.
constexpr const char* kScript = R"(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.CRITICAL)
home, user, password, portfile = sys.argv[1:5]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm='elradfmwMT')
FTPHandler.authorizer = authorizer
server = FTPServer(('127.0.0.1', 0), FTPHandler)
with open(portfile + '.tmp', 'w') as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(portfile + '.tmp', portfile)
server.serve_forever()
)";

}  // namespace

std::string FtpServer::Missing() {
  // The shell's status for the import is 0 only when python3 runs and finds the module; its error
  // output is dropped.
  if (std::system((std::string(Python()) + " -c 'import pyftpdlib' 2>/dev/null").c_str()) == 0) return {};
  return "python3-pyftpdlib is not installed (make test installs it)";
}

FtpServer::FtpServer(const std::string& user, const std::string& password) {
  m_problem = Missing();
  if (!m_problem.empty()) return;
  // Inside m_run, a folder of this server's own, so the file exists only once this server has
  // written it.
  const std::filesystem::path portFile = m_run / "port";
  m_pid = win::StartProcess({win::Utf8ToWide(Python()), L"-c", win::Utf8ToWide(kScript), m_home.Path().wstring(),
                             win::Utf8ToWide(user), win::Utf8ToWide(password), portFile.wstring()},
                            L"");
  if (m_pid <= 0) {
    m_problem = "the FTP server could not be started";
    return;
  }
  // The script writes the port under a temporary name and renames it, so once the file exists it
  // holds the whole number.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(portFile)) {
    if (std::chrono::steady_clock::now() > until) {
      m_problem = "the FTP server did not announce its port";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int port = 0;
  // Left at 0 when the file cannot be read or holds no number, which the check below reports.
  std::ifstream(portFile) >> port;
  m_port = static_cast<std::uint16_t>(port);
  if (m_port == 0) m_problem = "the FTP server gave no port";
}

FtpServer::~FtpServer() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  // The platform reaps the child; wait until it is gone.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Signal 0 only asks whether the process still exists; the wait ends when it is gone or after 10
  // seconds.
  while (kill(m_pid, 0) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
