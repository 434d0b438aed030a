#include "singbox/state.h"

namespace orvyn::singbox {

bool SingboxState::replace_child(std::unique_ptr<shell::ChildHandle> handle) {
  std::lock_guard lock(child_mu_);
  if (closing_.load()) {
    (void)handle->kill();
    return false;
  }
  if (child_) {
    (void)child_->kill();
  }
  child_ = std::move(handle);
  return true;
}

void SingboxState::kill_child() {
  std::lock_guard lock(child_mu_);
  auto handle = std::move(child_);
  if (handle) {
    (void)handle->kill();
  }
}

bool SingboxState::clear_child_if(std::uint32_t pid) {
  std::lock_guard lock(child_mu_);
  if (child_ && child_->pid() == pid) {
    child_.reset();
    return true;
  }
  return false;
}

std::optional<std::uint32_t> SingboxState::child_pid() {
  std::lock_guard lock(child_mu_);
  if (child_) {
    return child_->pid();
  }
  return std::nullopt;
}

std::optional<std::string> SingboxState::last_error() {
  std::lock_guard lock(last_error_mu_);
  return last_error_;
}

void SingboxState::clear_last_error() {
  std::lock_guard lock(last_error_mu_);
  last_error_.reset();
}

void SingboxState::set_tun_run(std::string run_id, std::optional<std::uint32_t> pid) {
  std::lock_guard lock(tun_pid_mu_);
  tun_run_ = TunRecord{std::move(run_id), pid};
}

std::optional<TunRecord> SingboxState::take_tun_run() {
  std::lock_guard lock(tun_pid_mu_);
  auto run = std::move(tun_run_);
  tun_run_.reset();
  return run;
}

bool SingboxState::clear_tun_run_if(const std::string& run_id) {
  std::lock_guard lock(tun_pid_mu_);
  if (tun_run_ && tun_run_->run_id == run_id) {
    tun_run_.reset();
    return true;
  }
  return false;
}

std::optional<std::uint32_t> SingboxState::live_tun_pid() {
  std::lock_guard lock(tun_pid_mu_);
  if (!tun_run_ || !tun_run_->pid) {
    return std::nullopt;
  }
  if (!pid_alive(*tun_run_->pid)) {
    tun_run_.reset();
    return std::nullopt;
  }
  return tun_run_->pid;
}

bool SingboxState::pid_alive(std::uint32_t pid) const {
  return macos_pid_alive(pid, probe_);
}

bool SingboxState::begin_start() {
  std::lock_guard lock(starts_mu_);
  if (closing_.load()) {
    return false;
  }
  ++starts_;
  return true;
}

void SingboxState::end_start() {
  {
    std::lock_guard lock(starts_mu_);
    --starts_;
  }
  starts_cv_.notify_all();
}

void SingboxState::shut_down(std::chrono::milliseconds wait) {
  {
    std::unique_lock lock(starts_mu_);
    closing_.store(true);
    starts_cv_.wait_for(lock, wait, [&] { return starts_ == 0; });
  }
  kill_child();
}

}  // namespace orvyn::singbox
