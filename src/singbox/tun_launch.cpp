#include "singbox/tun_launch.h"

#include <unistd.h>

#include <charconv>

#include <fmt/core.h>

#include "lib/log.h"
#include "lib/text.h"
#include "shell/store_file.h"
#include "singbox/file_ops.h"
#include "singbox/tun_files.h"
#include "singbox/tun_path_check.h"
#include "singbox/work_dir.h"

namespace orvyn::singbox {
namespace fs = std::filesystem;

namespace {

constexpr size_t kLogTailLines = 5;

std::string path_text(const fs::path& p) {
  return utf8_lossy(p.string());
}

}  // namespace

TunWrapperValues TunRun::wrapper_values(std::uint32_t app_pid, std::uint32_t app_uid) const {
  TunWrapperValues v;
  v.sing_box = path_text(engine);
  v.config = path_text(config);
  v.work_dir = path_text(dir);
  v.run_dir = path_text(run_dir);
  v.pid_file = kTunPidFile;  // relative: the wrapper works inside the run folder
  v.stop_flag = path_text(stop_flag);
  v.log_file = kTunLog;
  v.dns_backup = path_text(dns_backup);
  v.box_log = path_text(box_log);
  v.app_pid = app_pid;
  v.app_uid = app_uid;
  return v;
}

Result<TunRun> prepare_tun_run(shell::App& app) {
  auto dir = work_dir(app.paths());
  if (!dir) {
    return std::move(dir).take_error();
  }
  auto executable = app.paths().executable();
  if (!executable) {
    return std::move(executable).take_error();
  }
  TunRun run;
  run.dir = *dir;
  run.engine = executable->parent_path() / "sing-box";
  if (!metadata_readable(run.engine)) {
    return Err(fmt::format("缺少 sing-box 二进制 {}", path_text(run.engine)));
  }
  // Root works on paths in this folder: another user able to change any folder on the way
  // could send root's files elsewhere.
  if (auto safe = check_private_path(*dir, ::geteuid()); !safe) {
    return std::move(safe).take_error();
  }
  run.box_log = *dir / kBoxLog;
  if (auto log = ensure_user_log(run.box_log, ::geteuid()); !log) {
    return std::move(log).take_error();
  }
  run.id = new_tun_run_id();
  run.config = *dir / kConfigFile;
  run.run_dir = tun_run_dir(*dir, run.id);
  run.pid_file = tun_pid_path(*dir, run.id);
  run.stop_flag = tun_stop_path(*dir, run.id);
  run.log_file = tun_log_path(*dir, run.id);
  run.dns_backup = *dir / kDnsBackup;
  run.wrapper = *dir / kTunWrapper;
  return run;
}

Status write_tun_wrapper(const TunRun& run, std::string_view script) {
  return shell::write_file_atomically(run.wrapper, script, 0600);
}

Status check_wrapper_run(const Result<shell::ProcessOutput>& ran) {
  if (!ran) {
    return Err(fmt::format("提权脚本执行失败: {}", ran.error()));
  }
  if (!ran->success()) {
    log::warn(log::kSingbox, "tun wrapper failed: {}", trim(utf8_lossy(ran->err)));
    return Err(kTunNotAuthorized);
  }
  return Ok();
}

Status launch_root_wrapper(shell::App& app, SingboxState& state, const TunRun& run,
                           shell::Tool tool, const std::vector<std::string>& args) {
  log::info(log::kSingbox, "starting sing-box (TUN) via root wrapper");
  state.set_tun_run(run.id);
  auto ran = app.tools().run(tool, args);
  if (ran && !ran->success()) {
    // Refused at the prompt, or the wrapper refused before it started anything.
    state.clear_tun_run_if(run.id);
  }
  if (auto checked = check_wrapper_run(ran); !checked) {
    return checked;
  }
  auto confirmed = confirm_root_engine(app, state, run);
  if (!confirmed) {
    // The wrapper ran: its engine may be running without a pid the host knows. The guard ends
    // it; the next stop waits for the guard.
    if (auto flag = shell::write_file_atomically(run.stop_flag, "1", 0644); !flag) {
      log::warn(log::kSingbox, "cannot write tun stop flag: {}", flag.error());
    }
  }
  return confirmed;
}

Status confirm_root_engine(shell::App& app, SingboxState& state, const TunRun& run) {
  shell::Clock& clock = app.clock();
  const auto deadline = clock.now() + kTunPidWait;
  std::optional<std::uint32_t> pid;
  for (;;) {
    if (auto text = read_file_bytes(run.pid_file)) {
      pid = parse_tun_pid(utf8_lossy(*text));
    }
    if (pid) {
      break;
    }
    if (clock.now() >= deadline) {
      return Err(macos_tun_start_failure(run.log_file, kTunPidTimeout));
    }
    clock.sleep_for(kTunPidPoll);
  }
  clock.sleep_for(kTunAlivePause);
  if (!state.pid_alive(*pid)) {
    return Err(macos_tun_start_failure(run.log_file, kTunEngineExited));
  }
  state.set_tun_run(run.id, *pid);
  state.clear_last_error();
  log::info(log::kSingbox, "sing-box (TUN, root) started pid={}", *pid);
  return Ok();
}

std::optional<std::uint32_t> parse_tun_pid(std::string_view text) {
  std::string_view digits = trim(text);
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;  // too large
  }
  return value;
}

std::string macos_tun_start_failure(const fs::path& log_path, std::string_view message) {
  std::string tail;
  if (auto bytes = read_file_bytes(log_path)) {
    const std::string text = utf8_lossy(*bytes);
    const auto lines = split_lines(text);
    const size_t first = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
    for (size_t i = first; i < lines.size(); ++i) {
      if (i > first) {
        tail.push_back('\n');
      }
      tail.append(lines[i]);
    }
  }
  if (trim(tail).empty()) {
    return std::string(message);
  }
  return fmt::format("{}:\n{}", message, tail);
}

}  // namespace orvyn::singbox
