// Loopback helpers for the engine tests: a small HTTP origin server, blocking
// HTTP and proxy clients, a WebSocket reader, and free-port probes. Every
// connection goes to 127.0.0.1.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sbtest {

/// A connected loopback TCP socket with a receive timeout; -1 on failure.
int connect_loopback(uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5));
bool send_all(int fd, const std::string& data);
/// Reads until the peer closes (or the timeout); returns what arrived.
std::string read_all(int fd);
/// Reads up to and including "\r\n\r\n"; leftover bytes go to `rest`.
std::string read_head(int fd, std::string& rest);
bool port_is_free(uint16_t port);
/// Waits until something accepts on the port.
bool wait_listening(uint16_t port, std::chrono::milliseconds timeout);
/// An unused loopback port.
uint16_t free_port();
/// A listening TCP socket on 127.0.0.1 at a port the system picks (given back in `port`).
int listen_loopback(uint16_t& port, int backlog = 16);

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string raw_head;
};

/// Parses a complete response (head and body; chunked bodies not decoded).
HttpResponse parse_response(const std::string& raw);

/// A direct request to 127.0.0.1:port.
HttpResponse http_request(uint16_t port, const std::string& method, const std::string& target,
                          const std::string& body = {},
                          const std::vector<std::string>& extra_headers = {});

/// GET http://host:port/path through an HTTP proxy (absolute form).
HttpResponse get_via_http_proxy(uint16_t proxy, const std::string& host, uint16_t port,
                                const std::string& path);
/// GET through an HTTP proxy's CONNECT tunnel.
HttpResponse get_via_connect(uint16_t proxy, const std::string& host, uint16_t port,
                             const std::string& path);
/// GET through a SOCKS5 proxy (domain-name address form).
HttpResponse get_via_socks5(uint16_t proxy, const std::string& host, uint16_t port,
                            const std::string& path);

/// A loopback HTTP/1.1 origin: "/" says hello with its name, "/generate_204"
/// answers 204, "/bytes/N" sends N bytes in slices with short pauses, "/slow"
/// answers after 2 s. Every request's Host header is recorded.
class OriginServer {
 public:
  explicit OriginServer(std::string name);
  ~OriginServer();
  OriginServer(const OriginServer&) = delete;
  OriginServer& operator=(const OriginServer&) = delete;
  [[nodiscard]] uint16_t port() const { return port_; }
  [[nodiscard]] int requests() const { return requests_.load(); }

 private:
  void serve(int fd);
  std::string name_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
  std::vector<std::thread> workers_;
};

/// A WebSocket client reading text frames from the engine.
class WsClient {
 public:
  /// Connects and upgrades; status is the HTTP status of the answer.
  WsClient(uint16_t port, const std::string& target, const std::vector<std::string>& headers = {});
  ~WsClient();
  [[nodiscard]] int status() const { return status_; }
  /// The next text message, or nothing on timeout or close.
  std::optional<std::string> next(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  int status_ = 0;
  std::string buf_;
};

}  // namespace sbtest

namespace sbtest {

/// A SOCKS5 server standing in for a proxy line: it records each requested
/// destination and answers the HTTP request itself with "<name> saw <host>".
class RecordingProxy {
 public:
  explicit RecordingProxy(std::string name);
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;
  [[nodiscard]] uint16_t port() const { return port_; }
  [[nodiscard]] std::vector<std::string> seen() const;

 private:
  void serve(int fd);
  std::string name_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> seen_;
  std::thread thread_;
  std::vector<std::thread> workers_;
};

}  // namespace sbtest
