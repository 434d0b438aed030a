// The XDG autostart entry, the Linux build's launch at login.
#include <fmt/core.h>

#include <string_view>

#include "autostart/launch_at_login.h"
#include "autostart/launch_at_login_files.h"

namespace orvyn::autostart {
namespace fs = std::filesystem;

std::string desktop_exec_arg(std::string_view arg) {
  // Quoting of one argument: needed for blanks and the reserved characters; inside the quotes
  // '"', '`', '$' and '\' take a backslash.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  if (arg.find_first_of(kReserved) != std::string_view::npos || arg.empty()) {
    quoted.push_back('"');
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') {
        quoted.push_back('\\');
      }
      quoted.push_back(c);
    }
    quoted.push_back('"');
  } else {
    quoted.assign(arg);
  }
  // Then the escapes of a string value, and "%" which would start a field code.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '%':
        out += "%%";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string desktop_entry(std::string_view name, std::string_view exe_path) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} {}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      name, desktop_exec_arg(exe_path), kMinimizedArg);
}

Result<fs::path> xdg_autostart_dir(const EnvLookup& env) {
  if (auto config = env("XDG_CONFIG_HOME"); config && !config->empty() && (*config)[0] == '/') {
    return fs::path(*config) / "autostart";
  }
  auto home = env_text(env, "HOME");
  if (!home) {
    return std::move(home).take_error();
  }
  return fs::path(*home) / ".config" / "autostart";
}

namespace {

Result<fs::path> entry_path(const EnvLookup& env) {
  auto dir = xdg_autostart_dir(env);
  if (!dir) {
    return dir;
  }
  return *dir / (std::string(kLabel) + ".desktop");
}

class XdgAutostart final : public LaunchAtLogin {
 public:
  XdgAutostart(EnvLookup env, ExePath exe) : env_(std::move(env)), exe_(std::move(exe)) {}

  Status enable() override {
    auto exe = current_exe_path(exe_);
    if (!exe) {
      return std::move(exe).take_error();
    }
    auto dir = xdg_autostart_dir(env_);
    if (!dir) {
      return std::move(dir).take_error();
    }
    if (auto made = create_dirs(*dir); !made) {
      return made;
    }
    auto path = entry_path(env_);
    if (!path) {
      return std::move(path).take_error();
    }
    return write_whole_file(*path, desktop_entry(kLabel, *exe));
  }

  Status disable() override {
    auto path = entry_path(env_);
    if (!path) {
      return Ok();
    }
    return remove_if_present(*path);
  }

  bool is_enabled() override {
    auto exe = current_exe_path(exe_);
    auto path = entry_path(env_);
    if (!exe || !path) {
      return false;
    }
    auto text = read_utf8_file(*path);
    std::string exec_line = "\nExec=" + desktop_exec_arg(*exe) + " ";
    return text && text->find(exec_line) != std::string::npos &&
           text->find(kMinimizedArg) != std::string::npos;
  }

 private:
  EnvLookup env_;
  ExePath exe_;
};

}  // namespace

std::unique_ptr<LaunchAtLogin> make_xdg_autostart(EnvLookup env, ExePath exe) {
  return std::make_unique<XdgAutostart>(std::move(env), std::move(exe));
}

}  // namespace orvyn::autostart
