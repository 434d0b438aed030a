// Small HTTP/1.1 servers on loopback for tests and benchmarks: plain or TLS,
// recording what each request carried (head, body, SNI), answering with bytes
// the test chooses, or holding the connection open without an answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_ca.h"

namespace orvyn::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  std::string sni;  // TLS only: the server name the client asked for

  /// The first header of this name (any letter case), or nullopt.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> header_names() const;
};

struct Reply {
  std::string bytes;       // the raw answer
  bool hold_open = false;  // after the bytes, keep the connection open and say nothing more
};

/// An answer with this status, body and extra header lines ("Name: value").
Reply http_reply(int status, std::string_view body, const std::vector<std::string>& headers = {});

class LocalHttpServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  /// Listens on a loopback address ("127.0.0.1", "::1"), on an ephemeral port unless one is
  /// given. With tls, speaks HTTPS with that certificate. Check listening() after.
  LocalHttpServer(std::string address, Handler handler, std::optional<TlsIdentity> tls = {},
                  std::uint16_t port = 0);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  [[nodiscard]] bool listening() const { return listen_fd_ >= 0; }
  /// Why the server could not listen.
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  /// "http://host:port" or "https://host:port" for this server's own address.
  [[nodiscard]] std::string base_url() const;

  [[nodiscard]] std::vector<ReceivedRequest> requests() const;
  /// TCP connections accepted so far.
  [[nodiscard]] int connections() const { return connections_.load(); }

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);
  bool wait_readable(int fd);

  std::string address_;
  Handler handler_;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::string error_;
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

/// A loopback listener whose accept queue is full: a further connection attempt gets no answer
/// to its SYN, so connecting to it times out.
class FullBacklogListener {
 public:
  explicit FullBacklogListener(const std::string& address = "127.0.0.1");
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
  bool ready_ = false;
};

}  // namespace orvyn::testing
