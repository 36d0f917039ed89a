#include "support/TestCa.h"

#include "support/RunProgram.h"

#include <fstream>

namespace {
constexpr const char* kOpenssl = "/usr/bin/openssl";
}

TestCa::TestCa() {
  // Without a folder nothing runs, and Ok() stays false with Error() empty.
  if (!m_dir.Ok()) return;
  const std::string dir = m_dir.Path().string() + "/";
  {
    std::ofstream ext(dir + "ext.cnf");
    ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  }
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto run = [&](std::vector<std::string> args) {
    if (!m_error.empty()) return;
    try {
      ProgramResult r = RunProgram(kOpenssl, args);
      if (r.exitCode != 0) m_error = "openssl " + args[0] + ": " + r.err;
    } catch (const std::exception& e) {
      m_error = e.what();
    }
  };
  auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  run(with({"req", "-x509"}, with(ec, {"-keyout", dir + "ca.key", "-out", dir + "ca.pem", "-days", "2", "-subj",
                                       "/CN=Ravensight Test CA"})));
  run(with({"req"}, with(ec, {"-keyout", dir + "server.key", "-out", dir + "server.csr", "-subj", "/CN=127.0.0.1"})));
  run({"x509", "-req", "-in", dir + "server.csr", "-CA", dir + "ca.pem", "-CAkey", dir + "ca.key", "-CAcreateserial",
       "-out", dir + "server.pem", "-days", "2", "-extfile", dir + "ext.cnf"});
  run(with({"req", "-x509"}, with(ec, {"-keyout", dir + "rogue.key", "-out", dir + "rogue.pem", "-days", "2", "-subj",
                                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})));
  m_ok = m_error.empty();
}
