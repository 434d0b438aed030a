// Outbounds: how a routed connection leaves the engine. Direct, block,
// selector (and urltest, which behaves as a selector here), SOCKS5 and HTTP
// CONNECT clients, and shadowsocks AEAD. Other proxy types are accepted in
// the configuration but cannot carry connections in this engine.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "result.h"
#include "stream.h"

namespace sbsub {

class Logger;
class OutboundManager;

struct Destination {
  std::string host;
  uint16_t port = 0;
  [[nodiscard]] std::string str() const;
};

class Outbound {
 public:
  Outbound(const OutboundOptions& options, OutboundManager& manager)
      : options_(options), manager_(manager) {}
  virtual ~Outbound() = default;
  Outbound(const Outbound&) = delete;
  Outbound& operator=(const Outbound&) = delete;

  [[nodiscard]] const std::string& type() const { return options_.type; }
  [[nodiscard]] const std::string& tag() const { return options_.tag; }
  /// The name the Clash API shows ("Direct", "Shadowsocks", "Reject", …).
  [[nodiscard]] std::string display_type() const;
  [[nodiscard]] virtual bool udp() const;
  /// Opens a stream to the destination; throws DialError on failure.
  virtual awaitable<std::unique_ptr<Stream>> dial(const Destination& dest) = 0;

 protected:
  /// Opens a TCP stream to this outbound's server, through its detour if any.
  awaitable<std::unique_ptr<Stream>> dial_server();

  OutboundOptions options_;
  OutboundManager& manager_;
};

/// A group whose current member carries its connections.
class Selector : public Outbound {
 public:
  Selector(const OutboundOptions& options, OutboundManager& manager);
  [[nodiscard]] bool udp() const override;
  awaitable<std::unique_ptr<Stream>> dial(const Destination& dest) override;
  [[nodiscard]] const std::vector<std::string>& members() const { return options_.members; }
  [[nodiscard]] const std::string& now() const { return now_; }
  /// Selects a member; false when it is not one.
  bool select(const std::string& member);
  [[nodiscard]] bool interrupt_exist_connections() const {
    return options_.interrupt_exist_connections;
  }
  [[nodiscard]] bool selectable() const { return options_.type == "selector"; }

 private:
  std::string now_;
};

class OutboundManager {
 public:
  OutboundManager(asio::any_io_executor executor, Logger& log)
      : executor_(std::move(executor)), log_(log) {}
  /// Creates every outbound in configuration order.
  void create(const std::vector<OutboundOptions>& options);
  /// Start-time checks: group members exist, defaults are members. The error
  /// is the engine's text after "start service: ".
  Status start();

  [[nodiscard]] Outbound* find(const std::string& tag) const;
  [[nodiscard]] const std::vector<std::unique_ptr<Outbound>>& all() const { return list_; }
  /// The outbound a tag finally uses, following selectors to their members.
  [[nodiscard]] Outbound* real(Outbound* o) const;

  /// Dials through the tagged outbound; `chain` receives the groups passed.
  awaitable<std::unique_ptr<Stream>> dial(const std::string& tag, const Destination& dest,
                                          std::vector<std::string>* chain = nullptr);

  asio::any_io_executor executor() const { return executor_; }
  Logger& log() { return log_; }

 private:
  asio::any_io_executor executor_;
  Logger& log_;
  std::vector<std::unique_ptr<Outbound>> list_;
  std::map<std::string, Outbound*> by_tag_;
};

/// Connects a TCP socket to host:port within the timeout; throws DialError.
awaitable<std::unique_ptr<TcpStream>> connect_tcp(asio::any_io_executor ex, const std::string& host,
                                                  uint16_t port, std::chrono::milliseconds timeout);

}  // namespace sbsub
