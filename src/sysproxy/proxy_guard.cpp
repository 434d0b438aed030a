#include "sysproxy/proxy_guard.h"

#include <fmt/format.h>

#include "lib/log.h"

namespace orvyn::sysproxy {

ProxyGuard::ProxyGuard() : ProxyGuard(Seams{}) {}

ProxyGuard::ProxyGuard(Seams seams) : seams_(std::move(seams)) {
  if (!seams_.backend) {
    seams_.backend = platform_backend;
  }
  if (!seams_.watch) {
    seams_.watch = platform_proxy_watch;
  }
}

ProxyGuard::~ProxyGuard() = default;

void ProxyGuard::activate(shell::App& app, std::string server, std::vector<std::string> services) {
  if (closed_) {
    return;
  }
  server_ = std::move(server);
  services_ = std::move(services);
  active_ = true;
  gave_up_ = false;
  ++revision_;
  if (!watch_) {
    watch_ =
        seams_.watch(app.tools(), [this, &app] { app.run_on_main([this, &app] { check(app); }); });
  }
}

void ProxyGuard::deactivate() {
  active_ = false;
  ++revision_;
  watch_.reset();
}

void ProxyGuard::shut_down() {
  closed_ = true;
  deactivate();
}

void ProxyGuard::check(shell::App& app) {
  if (!active_) {
    return;
  }
  if (checking_) {
    again_ = true;  // one more read-back once this one is in
    return;
  }
  checking_ = true;
  const std::uint64_t revision = revision_;
  auto spawned = app.pool().spawn([this, &app, revision, server = server_, services = services_] {
    Result<ProxyReadBack> reading = Err(bad_server_text(server));
    if (auto target = split_server(server)) {
      reading = seams_.backend(app.tools())->read_back(*target, services);
    }
    app.run_on_main([this, &app, revision, reading = std::move(reading)]() mutable {
      finish(app, revision, std::move(reading));
    });
  });
  if (!spawned) {
    checking_ = false;
    log::warn(log::kSysproxy, "cannot read the system proxy back: {}", spawned.error());
  }
}

void ProxyGuard::finish(shell::App& app, std::uint64_t revision, Result<ProxyReadBack> reading) {
  checking_ = false;
  const bool again = std::exchange(again_, false);
  if (active_ && revision == revision_) {
    if (reading) {
      repair(app, *reading);
    } else {
      log::warn(log::kSysproxy, "reading the system proxy back failed: {}", reading.error());
    }
  }
  if (again) {
    check(app);
  }
}

void ProxyGuard::repair(shell::App& app, const ProxyReadBack& reading) {
  const auto now = app.clock().now();
  const GuardPlan plan = plan_guard(reading, limit_.allows(now));
  if (plan.give_up) {
    log::warn(log::kSysproxy,
              "the system proxy keeps being changed by another program ({}): set {} times in {} "
              "min, not setting it again",
              reading.mismatch, limit_.within(now), kReapplyWindow.count());
    deactivate();
    gave_up_ = true;
    if (seams_.gave_up) {
      seams_.gave_up(app);
    }
    return;
  }
  auto backend = seams_.backend(app.tools());
  if (!plan.new_services.empty()) {
    log::info(log::kSysproxy, "network services came up: {}; pointing them at {} too",
              fmt::join(plan.new_services, ", "), server_);
    auto change = backend->set_on_services(plan.new_services, server_);
    services_.insert(services_.end(), change.services.begin(), change.services.end());
    if (!change.status) {
      log::warn(log::kSysproxy, "setting the proxy on new services failed: {}",
                change.status.error());
    }
    ++revision_;
  }
  if (plan.set_again) {
    limit_.record(now);
    log::info(log::kSysproxy, "the system proxy was changed ({}): setting it again ({} of {})",
              reading.mismatch, limit_.within(now), kMaxReapplies);
    auto change = backend->set_proxy_enabled(true, server_);
    if (change.status || !change.services.empty()) {
      services_ = std::move(change.services);
    }
    if (!change.status) {
      log::warn(log::kSysproxy, "setting the system proxy again failed: {}", change.status.error());
    }
    ++revision_;
  }
}

}  // namespace orvyn::sysproxy
