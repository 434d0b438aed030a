#include "engine.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "clash_api.h"

namespace sbsub {

Engine::Engine(asio::io_context& io, Options options, Faults faults, Logger& log)
    : io_(io),
      options_(std::move(options)),
      faults_(std::move(faults)),
      log_(log),
      outbounds_(io.get_executor(), log) {
  mode_ = options_.clash_api.default_mode.empty() ? "Rule" : options_.clash_api.default_mode;
}

Engine::~Engine() = default;

Status Engine::create() {
  for (size_t i = 0; i < options_.rule_sets.size(); ++i) {
    const auto& rs = options_.rule_sets[i];
    auto prefix = "initialize router: parse rule-set[" + std::to_string(i) + "]: ";
    Result<RuleSet> set = RuleSet{};
    if (rs.type == "local" || rs.type == "local-source") {
      auto abs = std::filesystem::absolute(rs.path).lexically_normal().string();
      std::ifstream in(rs.path, std::ios::binary);
      if (!in) {
        std::error_code ec;
        bool exists = std::filesystem::exists(rs.path, ec);
        std::string message = prefix;
        message.append("open ").append(abs).append(": ").append(
            exists ? "permission denied" : "no such file or directory");
        return Err(message);
      }
      std::stringstream ss;
      ss << in.rdbuf();
      if (rs.type == "local") {
        set = RuleSet::from_file_data(ss.str());
      } else {
        auto doc = json::parse(ss.str(), nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
          set = Err("decode rule-set " + abs + ": invalid JSON");
        } else {
          set = RuleSet::from_source(doc.value("rules", json::array()));
        }
      }
    } else if (rs.type == "inline") {
      set = RuleSet::from_source(rs.inline_rules);
    } else {
      log_.warn("router: remote rule-set " + rs.tag +
                " is not downloaded by the development engine; it matches nothing");
    }
    if (!set)
      return Err(prefix + set.error());
    rule_sets_.emplace(rs.tag, std::move(*set));
  }
  auto router = Router::build(options_.route_rules, rule_sets_);
  if (!router)
    return Err("initialize router: " + router.error());
  router_ = std::move(*router);
  outbounds_.create(options_.outbounds);
  load_cache();
  return Ok();
}

void Engine::start(const std::function<void(Status)>& on_started) {
  if (auto st = outbounds_.start(); !st) {
    on_started(std::move(st));
    return;
  }
  auto open_api = [this, on_started] {
    if (!options_.clash_api.present || options_.clash_api.external_controller.empty() ||
        faults_.no_api) {
      on_started(Ok());
      return;
    }
    api_ = std::make_unique<ClashApi>(*this);
    on_started(api_->start());
  };
  auto open_inbounds = [this, open_api, on_started] {
    for (const auto& in : options_.inbounds) {
      if (in.type == "tun") {
        log_.info("inbound/tun[" + in.tag + "]: started at " +
                  (in.interface_name.empty() ? std::string("tun0") : in.interface_name) +
                  " (not created by the development engine)");
        continue;
      }
      if (in.type != "mixed" && in.type != "socks" && in.type != "http") {
        log_.warn("inbound/" + in.type + "[" + in.tag + "]: not served by the development engine");
        continue;
      }
      auto inbound = std::make_unique<Inbound>(io_.get_executor(), in, *this);
      if (auto st = inbound->start(); !st) {
        on_started(std::move(st));
        return;
      }
      inbounds_.push_back(std::move(inbound));
    }
    if (faults_.api_delay_ms > 0) {
      auto t = std::make_shared<asio::steady_timer>(
          io_, std::chrono::milliseconds(faults_.api_delay_ms));
      t->async_wait([t, open_api](boost::system::error_code) { open_api(); });
    } else {
      open_api();
    }
  };
  if (faults_.start_delay_ms > 0) {
    auto t = std::make_shared<asio::steady_timer>(
        io_, std::chrono::milliseconds(faults_.start_delay_ms));
    t->async_wait([t, open_inbounds](boost::system::error_code) { open_inbounds(); });
  } else {
    open_inbounds();
  }
}

void Engine::close() {
  for (auto& in : inbounds_)
    in->close();
  if (api_)
    api_->close();
  tracker_.close_all();
}

Action Engine::route(const Metadata& m) {
  const std::string* mode = options_.clash_api.present ? &mode_ : nullptr;
  return router_.route(m, mode, default_outbound());
}

awaitable<std::shared_ptr<Stream>> Engine::dial(const std::string& outbound,
                                                const Destination& dest,
                                                std::vector<std::string>& groups) {
  if (outbound.empty()) {
    auto ex = io_.get_executor();
    co_return co_await connect_tcp(ex, dest.host, dest.port, std::chrono::seconds(10));
  }
  co_return co_await outbounds_.dial(outbound, dest, &groups);
}

void Engine::relay(std::shared_ptr<Stream> client, std::shared_ptr<Stream> remote,
                   const Destination& dest, const std::string& outbound,
                   std::vector<std::string> groups) {
  ConnectionTracker::Entry entry;
  entry.destination = dest.str();
  entry.outbound = outbound;
  entry.groups = std::move(groups);
  entry.client = client;
  entry.remote = remote;
  auto handle = tracker_.add(std::move(entry));
  sbsub::relay(io_.get_executor(), std::move(client), std::move(remote), tracker_.counters(),
               [this, handle] { tracker_.remove(handle); });
}

std::string Engine::default_outbound() const {
  if (!options_.final_outbound.empty())
    return options_.final_outbound;
  return options_.outbounds.empty() ? std::string() : options_.outbounds.front().tag;
}

bool Engine::set_mode(const std::string& requested) {
  const auto& list = options_.mode_list;
  std::string chosen;
  if (std::find(list.begin(), list.end(), requested) != list.end()) {
    chosen = requested;
  } else {
    for (const auto& m : list) {
      if (equal_fold(m, requested)) {
        chosen = m;
        break;
      }
    }
  }
  if (chosen.empty())
    return false;
  if (chosen != mode_) {
    mode_ = chosen;
    log_.info("clash-api: updated mode: " + mode_);
    save_cache();
  }
  return true;
}

void Engine::on_selected(const std::string& selector) {
  auto* group = dynamic_cast<Selector*>(outbounds_.find(selector));
  if (group != nullptr && group->interrupt_exist_connections())
    tracker_.close_through(selector);
  save_cache();
}

// The cache file keeps the mode and the selections across restarts; its
// format is this engine's own.
void Engine::load_cache() {
  if (!options_.cache_file_enabled)
    return;
  std::ifstream in(options_.cache_file_path);
  if (!in)
    return;
  auto doc = json::parse(in, nullptr, false);
  if (!doc.is_object())
    return;
  if (doc.contains("mode") && doc["mode"].is_string()) {
    for (const auto& m : options_.mode_list) {
      if (equal_fold(m, doc["mode"].get<std::string>()))
        mode_ = m;
    }
  }
  if (doc.contains("selected") && doc["selected"].is_object()) {
    for (const auto& [tag, member] : doc["selected"].items()) {
      auto* group = dynamic_cast<Selector*>(outbounds_.find(tag));
      if (group != nullptr && group->selectable() && member.is_string()) {
        group->select(member.get<std::string>());
      }
    }
  }
}

void Engine::save_cache() {
  if (!options_.cache_file_enabled)
    return;
  json doc{{"mode", mode_}, {"selected", json::object()}};
  for (const auto& o : outbounds_.all()) {
    if (auto* group = dynamic_cast<Selector*>(o.get()); group && group->selectable()) {
      doc["selected"][group->tag()] = group->now();
    }
  }
  std::string tmp = options_.cache_file_path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << doc.dump();
    if (!out) {
      log_.warn("cache-file: write " + tmp + " failed");
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, options_.cache_file_path, ec);
  if (ec)
    log_.warn("cache-file: " + ec.message());
}

}  // namespace sbsub
