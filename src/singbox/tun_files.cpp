#include "singbox/tun_files.h"

#include <cstdint>
#include <random>

#include <fmt/core.h>

#include "singbox/work_dir.h"

namespace orvyn::singbox {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRunPrefix = "tun-";
constexpr std::string_view kStopSuffix = ".stop";
constexpr size_t kIdDigits = 16;

bool is_run_id(std::string_view id) {
  if (id.size() != kIdDigits) {
    return false;
  }
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string new_tun_run_id() {
  std::random_device random;
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  return fmt::format("{:016x}", (high << 32U) ^ low);
}

fs::path tun_run_dir(const fs::path& work_dir, std::string_view id) {
  return work_dir / (std::string(kRunPrefix) + std::string(id));
}

fs::path tun_pid_path(const fs::path& work_dir, std::string_view id) {
  return tun_run_dir(work_dir, id) / kTunPidFile;
}

fs::path tun_log_path(const fs::path& work_dir, std::string_view id) {
  return tun_run_dir(work_dir, id) / kTunLog;
}

fs::path tun_stop_path(const fs::path& work_dir, std::string_view id) {
  return work_dir / (std::string(kRunPrefix) + std::string(id) + std::string(kStopSuffix));
}

bool is_tun_run_entry(std::string_view name) {
  if (!name.starts_with(kRunPrefix)) {
    return false;
  }
  name.remove_prefix(kRunPrefix.size());
  if (name.ends_with(kStopSuffix)) {
    name.remove_suffix(kStopSuffix.size());
  }
  return is_run_id(name);
}

}  // namespace orvyn::singbox
