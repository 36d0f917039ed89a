/*
 * Serves one fixed HTTP response from a background thread. The constructor binds a loopback port
 * that the kernel picks, sets a default 404 reply and starts run. run accepts one client at a time
 * and passes it to answer. Serve may be called from the test thread at any moment: m_mutex guards
 * m_response, and answer copies it before sending.
 */
#include "peers/TinyHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

TinyHttpServer::TinyHttpServer() {
  m_listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Unlike a silent failure, any setup error throws, so a test never runs against a server without
  // a port.
  if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      listen(m_listener, 8) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("TinyHttpServer: cannot listen on 127.0.0.1");
  }
  m_port = ntohs(addr.sin_port);
  // The 404 stands until the test calls Serve.
  Serve("404 Not Found", "");
  m_thread = std::thread([this] { run(); });
}

TinyHttpServer::~TinyHttpServer() {
  m_stop = true;
  m_thread.join();
  close(m_listener);
}

void TinyHttpServer::Serve(const std::string& status, const std::string& body,
                           const std::string& extraHeaders) {
  std::lock_guard lock(m_mutex);
  // Content-Length is the body's byte count. Connection: close matches run closing the socket
  // after each reply.
  m_response = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders +
               "\r\n" + body;
}

std::string TinyHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void TinyHttpServer::run() {
  while (!m_stop) {
    pollfd p{m_listener, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int client = accept(m_listener, nullptr, nullptr);
    if (client >= 0) {
      answer(client);
      close(client);
    }
  }
}

void TinyHttpServer::answer(int client) {
  // Read the request head (bounded), then answer whatever it asked.
  std::string request;
  char buffer[1024];
  // Reads until the blank line that ends the head, or until 16384 bytes. A request body is never
  // read. Five seconds of silence or a closed socket ends the exchange with no reply and no count.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return;
    ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // A request is counted only once its head has been read in full.
  ++m_requests;
  std::string response;
  {
    std::lock_guard lock(m_mutex);
    response = m_response;
  }
  size_t sent = 0;
  // send may write less than asked, so each pass continues from `sent`. An error gives up on the
  // rest.
  while (sent < response.size()) {
    ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}
