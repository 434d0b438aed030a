// Local listeners: "mixed" (SOCKS5 and HTTP proxy on one port, told apart by
// the first byte), "socks" and "http". Each accepted connection names its
// destination, is routed, dialled through the chosen outbound and relayed.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>

#include "options.h"
#include "outbounds.h"
#include "result.h"
#include "router.h"

namespace sbsub {

/// What a protocol handler asks of the engine for one connection.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  /// The action for a destination.
  virtual Action route(const Metadata& m) = 0;
  /// Dials through an outbound tag and registers the connection; throws
  /// DialError.
  virtual awaitable<std::shared_ptr<Stream>> dial(const std::string& outbound,
                                                  const Destination& dest,
                                                  std::vector<std::string>& groups) = 0;
  /// Relays and tracks an established connection.
  virtual void relay(std::shared_ptr<Stream> client, std::shared_ptr<Stream> remote,
                     const Destination& dest, const std::string& outbound,
                     std::vector<std::string> groups) = 0;
  virtual Logger& log() = 0;
};

class Inbound {
 public:
  Inbound(asio::any_io_executor ex, InboundOptions options, ConnectionHandler& handler);
  /// Binds and listens; the error is the engine's text after "start service: ".
  Status start();
  void close();
  [[nodiscard]] std::string name() const {
    return "inbound/" + options_.type + "[" + options_.tag + "]";
  }
  [[nodiscard]] std::string address() const;

 private:
  awaitable<void> accept_loop();
  awaitable<void> serve(tcp::socket socket);
  awaitable<void> serve_socks(std::shared_ptr<Stream> client);
  awaitable<void> serve_http(std::shared_ptr<Stream> client);
  /// Routes and connects; returns the remote stream, or null after telling
  /// the client why not through `refuse`.
  awaitable<std::shared_ptr<Stream>> open(const Destination& dest, std::string& outbound,
                                          std::vector<std::string>& groups, std::string& error,
                                          bool& rejected);

  asio::any_io_executor executor_;
  InboundOptions options_;
  ConnectionHandler& handler_;
  std::unique_ptr<tcp::acceptor> acceptor_;
};

}  // namespace sbsub
