// One running engine instance: outbounds, router, inbounds and the REST
// interface, started in the engine's order and closed together.
#pragma once

#include <boost/asio/io_context.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connections.h"
#include "faults.h"
#include "inbounds.h"
#include "logger.h"
#include "options.h"
#include "outbounds.h"
#include "router.h"

namespace sbsub {

class ClashApi;

/// The last successful URL test of an outbound.
struct DelayHistory {
  std::string time;  // RFC 3339 with nanoseconds and the local offset
  int delay = 0;
};

/// State shared by the router, the inbounds and the REST interface. Everything
/// runs on one thread, so nothing here is locked.
class Engine : public ConnectionHandler {
 public:
  Engine(asio::io_context& io, Options options, Faults faults, Logger& log);
  ~Engine() override;

  /// Loads rule sets and builds the router (creation errors, after
  /// "create service: ").
  Status create();
  /// Opens the inbounds and then the REST port (errors after "start service: ").
  /// `on_started` runs when everything is listening.
  void start(const std::function<void(Status)>& on_started);
  /// Closes the listeners and every connection.
  void close();

  // ConnectionHandler
  Action route(const Metadata& m) override;
  awaitable<std::shared_ptr<Stream>> dial(const std::string& outbound, const Destination& dest,
                                          std::vector<std::string>& groups) override;
  void relay(std::shared_ptr<Stream> client, std::shared_ptr<Stream> remote,
             const Destination& dest, const std::string& outbound,
             std::vector<std::string> groups) override;
  Logger& log() override { return log_; }

  // State for the REST interface.
  [[nodiscard]] const Options& options() const { return options_; }
  [[nodiscard]] const Faults& faults() const { return faults_; }
  OutboundManager& outbounds() { return outbounds_; }
  ConnectionTracker& tracker() { return tracker_; }
  [[nodiscard]] const std::string& mode() const { return mode_; }
  /// Applies a mode by exact or case-insensitive match; false when unknown.
  bool set_mode(const std::string& requested);
  /// Selects a selector member; persists the choice.
  void on_selected(const std::string& selector);
  /// The default outbound: route.final, else the first outbound.
  [[nodiscard]] std::string default_outbound() const;
  std::map<std::string, DelayHistory>& history() { return history_; }
  asio::io_context& io() { return io_; }

 private:
  void load_cache();
  void save_cache();

  asio::io_context& io_;
  Options options_;
  Faults faults_;
  Logger& log_;
  OutboundManager outbounds_;
  ConnectionTracker tracker_;
  std::map<std::string, RuleSet> rule_sets_;
  Router router_;
  std::vector<std::unique_ptr<Inbound>> inbounds_;
  std::unique_ptr<ClashApi> api_;
  std::string mode_;
  std::map<std::string, DelayHistory> history_;
};

}  // namespace sbsub
