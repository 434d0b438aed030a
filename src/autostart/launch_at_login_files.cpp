#include "autostart/launch_at_login_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/core.h>

#include "lib/sys_error.h"
#include "lib/text.h"
#include "shell/paths.h"

namespace orvyn::autostart {
namespace fs = std::filesystem;

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
}

Result<std::string> current_exe_path(const ExePath& exe) {
  auto p = exe ? exe() : shell::current_executable();
  if (!p) {
    return std::move(p).take_error();
  }
  return utf8_lossy(p->string());
}

Result<std::string> env_text(const EnvLookup& env, const char* name) {
  auto v = env(name);
  if (!v) {
    return Err("environment variable not found");
  }
  if (!is_valid_utf8(*v)) {
    return Err(fmt::format("environment variable was not valid unicode: {:?}", utf8_lossy(*v)));
  }
  return *v;
}

Status create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return Err(error_text(ec));
  }
  return Ok();
}

Status write_whole_file(const fs::path& path, const std::string& content) {
  return write_text_file(path, content);
}

Status remove_if_present(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    return Ok();
  }
  if (::unlink(path.c_str()) != 0) {
    return Err(errno_text(errno));
  }
  return Ok();
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
  auto text = read_text_file(path);
  if (!text || !is_valid_utf8(*text)) {
    return std::nullopt;
  }
  return text;
}

}  // namespace orvyn::autostart
