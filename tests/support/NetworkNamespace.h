// A network namespace of the test's own, with its loopback up: its kernel
// settings (net.ipv4.ping_group_range, icmp_echo_ignore_all ...) can be set
// without touching the machine's. Making one needs root (CAP_SYS_ADMIN);
// Error() says why not otherwise. Code runs inside it on threads of its own.
#pragma once

#include <functional>
#include <string>

class NetworkNamespace {
 public:
  NetworkNamespace();
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  // Empty when the namespace was made.
  const std::string& Error() const { return m_error; }
  // Writes /proc/sys/net/<name> of the namespace (name such as
  // "ipv4/ping_group_range"); false when it could not.
  bool Set(const std::string& name, const std::string& value);
  // Runs body on a new thread inside the namespace and waits for it; false
  // (body not run) when the thread could not enter it.
  bool Run(const std::function<void()>& body);

  // Runs body apart from the other tests' traffic (their port unreachables,
  // floods ...): in a namespace of its own, where one can be made. Else (not
  // root) on the machine's network, saying so, and a failure where CI's
  // root is required. False when body did not run.
  static bool RunApart(const std::function<void()>& body);

 private:
  int m_fd = -1;  // the namespace, kept open
  std::string m_error;
};
