// A one-page HTTP server on 127.0.0.1 for tests: answers every request with
// the status, headers and body it is given, one connection at a time.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class TinyHttpServer {
 public:
  // Listens on a free port of 127.0.0.1.
  TinyHttpServer();
  ~TinyHttpServer();
  TinyHttpServer(const TinyHttpServer&) = delete;
  TinyHttpServer& operator=(const TinyHttpServer&) = delete;

  // e.g. "200 OK", "404 Not Found", "302 Found"; extra header lines end in
  // "\r\n".
  void Serve(const std::string& status, const std::string& body,
             const std::string& extraHeaders = "");
  int Port() const { return m_port; }
  std::string Url(const std::string& path = "/version.txt") const;
  int Requests() const { return m_requests.load(); }

 private:
  void run();
  void answer(int client);

  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::mutex m_mutex;
  std::string m_response;
  std::thread m_thread;
};
