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

void SingboxState::set_tun_pid(std::uint32_t pid) {
  std::lock_guard lock(tun_pid_mu_);
  tun_pid_ = pid;
}

std::optional<std::uint32_t> SingboxState::take_tun_pid() {
  std::lock_guard lock(tun_pid_mu_);
  auto pid = tun_pid_;
  tun_pid_.reset();
  return pid;
}

std::optional<std::uint32_t> SingboxState::live_tun_pid() {
  std::lock_guard lock(tun_pid_mu_);
  if (tun_pid_ && !pid_alive(*tun_pid_)) {
    tun_pid_.reset();
  }
  return tun_pid_;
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
