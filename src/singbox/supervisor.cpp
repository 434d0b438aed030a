#include "singbox/supervisor.h"

#include <memory>

#include "lib/log.h"
#include "lib/text.h"
#include "shell/store_file.h"
#include "singbox/config_file.h"
#include "singbox/engine_events.h"
#include "singbox/file_ops.h"
#include "singbox/orphan.h"
#include "singbox/ports.h"
#include "singbox/tun.h"
#include "singbox/tun_files.h"
#include "singbox/work_dir.h"

namespace orvyn::singbox {
namespace fs = std::filesystem;

namespace {

// The root engine ends through its guard: the run's stop flag asks for it, and the guard removes
// the run's pid file as its very last step.
void stop_root_engine(shell::App& app, SingboxState& state, const TunRecord& run) {
  auto dir = work_dir(app.paths());
  if (!dir) {
    return;
  }
  const auto flag = tun_stop_path(*dir, run.run_id);
  if (auto written = shell::write_file_atomically(flag, "1", 0644); !written) {
    log::warn(log::kSingbox, "cannot write tun stop flag: {}", written.error());
    return;
  }
  shell::Clock& clock = app.clock();
  const auto deadline = clock.now() + kTunStopWait;
  const auto pid_file = tun_pid_path(*dir, run.run_id);
  for (;;) {
    if (clock.now() >= deadline) {
      break;
    }
    if (!metadata_readable(pid_file)) {
      // The guard removed the flag with the pid file. A flag that no guard took (the wrapper
      // has not run yet: a stop while the prompt is open) stays: a wrapper that runs later
      // ends its engine at once; the next host start removes the flag otherwise.
      log::info(log::kSingbox, "sing-box (TUN, root) stopped and network restored");
      return;
    }
    clock.sleep_for(kTunStopPoll);
  }
  if (run.pid && state.pid_alive(*run.pid)) {
    log::warn(log::kSingbox, "sing-box (TUN, root) pid={} still alive after stop flag", *run.pid);
  } else {
    log::warn(log::kSingbox,
              "sing-box (TUN, root) stopped but network restore did not finish in time");
  }
}

}  // namespace

Json to_json(const SingboxStatus& status) {
  Json out = Json::object();
  out["running"] = status.running;
  out["pid"] = status.pid ? Json(*status.pid) : Json(nullptr);
  out["lastError"] = status.last_error ? Json(*status.last_error) : Json(nullptr);
  return out;
}

void stop_internal(shell::App& app, SingboxState& state) {
  state.kill_child();
  if (auto run = state.take_tun_run()) {
    stop_root_engine(app, state, *run);
  }
  kill_orphan_singbox(app.tools());
}

Status start_singbox(shell::App& app, SingboxState& state, bool tun_mode) {
  // Quitting waits for a start in flight; this one gives up at its next step instead.
  StartInFlight in_flight(state);
  if (!in_flight) {
    return Err(kQuitting);
  }
  stop_internal(app, state);
  app.clock().sleep_for(kStartPause);
  if (state.closing()) {
    return Err(kQuitting);
  }
  auto dir = work_dir(app.paths());
  if (!dir) {
    return std::move(dir).take_error();
  }
  const fs::path config = *dir / kConfigFile;
  if (!metadata_readable(config)) {
    return Err(kConfigMissing);
  }
  if (tun_mode) {
    return start_tun(app, state);
  }
  if (auto ports = wait_for_local_ports_released(app.clock()); !ports) {
    return ports;
  }
  if (state.closing()) {
    return Err(kQuitting);
  }
  auto program = app.children().resolve_sidecar("sing-box");
  if (!program) {
    return Err(fmt::format("sidecar not found: {}", program.error()));
  }
  auto spawned = app.children().spawn(
      *program, {"run", "-c", utf8_lossy(config.string()), "-D", utf8_lossy(dir->string())});
  if (!spawned) {
    return Err(fmt::format("failed to spawn sing-box: {}", spawned.error()));
  }
  const std::uint32_t pid = spawned->handle->pid();
  if (!state.replace_child(std::move(spawned->handle))) {
    return Err(kQuitting);  // the program ended meanwhile: the new engine is already killed
  }
  state.clear_last_error();
  log::info(log::kSingbox, "sing-box started pid={}", pid);
  std::shared_ptr<shell::ChildEvents> events = std::move(spawned->events);
  if (auto watched =
          app.pool().spawn([&state, events, pid] { run_engine_events(state, *events, pid); });
      !watched) {
    state.kill_child();  // an engine nobody watches must not run
    return Err(fmt::format("failed to spawn sing-box: {}", watched.error()));
  }
  return Ok();
}

void stop_singbox(shell::App& app, SingboxState& state) {
  stop_internal(app, state);
  log::info(log::kSingbox, "sing-box stopped");
}

SingboxStatus singbox_status(SingboxState& state) {
  SingboxStatus status;
  status.last_error = state.last_error();
  if (auto pid = state.child_pid()) {
    status.running = true;
    status.pid = pid;
    return status;
  }
  if (auto pid = state.live_tun_pid()) {
    status.running = true;
    status.pid = pid;
  }
  return status;
}

}  // namespace orvyn::singbox
