#include "shell/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lib/posix.h"

namespace orvyn::shell {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> non_empty(const Paths::EnvLookup& env, const char* name) {
  auto v = env(name);
  if (v && !v->empty()) {
    return v;
  }
  return std::nullopt;
}

// A relative XDG value is invalid and must be ignored.
std::optional<fs::path> xdg_dir(const Paths::EnvLookup& env, const char* name,
                                const std::optional<fs::path>& home, const char* fallback) {
  if (auto v = non_empty(env, name); v && fs::path(*v).is_absolute()) {
    return fs::path(*v);
  }
  if (home) {
    return *home / fallback;
  }
  return std::nullopt;
}

}  // namespace

Paths Paths::for_linux(const EnvLookup& env, const fs::path& executable) {
  Paths p;
  std::optional<fs::path> home;
  if (auto h = non_empty(env, "HOME")) {
    home = fs::path(*h);
  }
  if (auto d = xdg_dir(env, "XDG_DATA_HOME", home, ".local/share")) {
    p.data_ = *d / kAppIdentifier;
  }
  if (auto d = xdg_dir(env, "XDG_STATE_HOME", home, ".local/state")) {
    p.logs_ = *d / kAppIdentifier;
  }
  if (!executable.empty()) {
    p.executable_ = executable;
    p.resources_ = executable.parent_path() / "resources";
  }
  p.missing_home_error_ = "could not determine the home directory";
  return p;
}

Paths Paths::for_macos(const EnvLookup& env, const fs::path& executable) {
  Paths p;
  if (auto h = non_empty(env, "HOME")) {
    fs::path home(*h);
    p.data_ = home / "Library/Application Support" / kAppIdentifier;
    p.logs_ = home / "Library/Logs" / kAppIdentifier;
  }
  if (!executable.empty()) {
    p.executable_ = executable;
    p.resources_ = executable.parent_path().parent_path() / "Resources";
  }
  p.missing_home_error_ = "could not determine the home directory";
  return p;
}

Paths Paths::from_process() {
  auto exe = current_executable();
  EnvLookup env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  return for_platform(env, exe ? *exe : fs::path());
}

Paths Paths::fixed(fs::path data, fs::path resources, fs::path logs, fs::path executable) {
  Paths p;
  p.data_ = std::move(data);
  p.resources_ = std::move(resources);
  p.logs_ = std::move(logs);
  p.executable_ = std::move(executable);
  return p;
}

Result<fs::path> Paths::app_data_dir() const {
  if (data_) {
    return *data_;
  }
  return Err(missing_home_error_);
}

Result<fs::path> Paths::resource_dir() const {
  if (resources_) {
    return *resources_;
  }
  return Err("could not determine the resource directory");
}

Result<fs::path> Paths::app_log_dir() const {
  if (logs_) {
    return *logs_;
  }
  return Err(missing_home_error_);
}

Result<fs::path> Paths::executable() const {
  if (executable_) {
    return *executable_;
  }
  return current_executable();
}

Result<fs::path> current_executable() {
  return posix::current_executable();
}

}  // namespace orvyn::shell
