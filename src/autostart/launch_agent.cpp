// The LaunchAgent property list (what macOS builds use; compiled and tested everywhere).
#include <fmt/core.h>

#include <system_error>

#include "autostart/launch_at_login.h"
#include "autostart/launch_at_login_files.h"
#include "lib/sys_error.h"

namespace orvyn::autostart {
namespace fs = std::filesystem;

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string launch_agent_plist(std::string_view label, std::string_view exe_path) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>{}</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>{}</string>\n"
      "    <string>{}</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "</dict>\n"
      "</plist>\n",
      label, xml_escape(exe_path), xml_escape(kMinimizedArg));
}

Result<fs::path> launch_agents_dir(const EnvLookup& env) {
  auto home = env_text(env, "HOME");
  if (!home) {
    return std::move(home).take_error();
  }
  return fs::path(*home) / "Library" / "LaunchAgents";
}

Result<fs::path> launch_agent_plist_path(const EnvLookup& env) {
  auto dir = launch_agents_dir(env);
  if (!dir) {
    return dir;
  }
  return *dir / (std::string(kLabel) + ".plist");
}

namespace {

class LaunchAgent final : public LaunchAtLogin {
 public:
  LaunchAgent(EnvLookup env, ExePath exe) : env_(std::move(env)), exe_(std::move(exe)) {}

  Status enable() override {
    auto exe = current_exe_path(exe_);
    if (!exe) {
      return std::move(exe).take_error();
    }
    auto dir = launch_agents_dir(env_);
    if (!dir) {
      return std::move(dir).take_error();
    }
    if (auto made = create_dirs(*dir); !made) {
      return made;
    }
    auto path = launch_agent_plist_path(env_);
    if (!path) {
      return std::move(path).take_error();
    }
    return write_whole_file(*path, launch_agent_plist(kLabel, *exe));
  }

  Status disable() override {
    auto path = launch_agent_plist_path(env_);
    if (!path) {
      return Ok();
    }
    return remove_if_present(*path);
  }

  bool is_enabled() override {
    auto exe = current_exe_path(exe_);
    auto path = launch_agent_plist_path(env_);
    if (!exe || !path) {
      return false;
    }
    auto text = read_utf8_file(*path);
    return text && text->find(xml_escape(*exe)) != std::string::npos &&
           text->find(kMinimizedArg) != std::string::npos;
  }

 private:
  EnvLookup env_;
  ExePath exe_;
};

}  // namespace

std::unique_ptr<LaunchAtLogin> make_launch_agent(EnvLookup env, ExePath exe) {
  return std::make_unique<LaunchAgent>(std::move(env), std::move(exe));
}

}  // namespace orvyn::autostart
