// The stateful fake networksetup (tests/fakes/networksetup) for host tests:
// its state file in a test folder, and a runner that puts it in place of
// /usr/sbin/networksetup.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/process_runner.h"
#include "test_support.h"

namespace orvyn::testing {

inline std::filesystem::path fake_networksetup_script() {
  return std::filesystem::path(ORVYN_SOURCE_DIR) / "tests" / "fakes" / "networksetup";
}

class FakeNetworksetup {
 public:
  /// A fake whose state (see the script's header) starts as given.
  FakeNetworksetup(const std::filesystem::path& dir, const nlohmann::json& state)
      : state_file_(dir / "networksetup-state.json"), tool_(dir / "networksetup") {
    set_state(state);
    // The state file comes with the tool, so that tests can run side by side.
    write_file(tool_, "#!/bin/sh\nFAKE_NETWORKSETUP_STATE='" + state_file_.string() + "' exec '" +
                          fake_networksetup_script().string() + "' \"$@\"\n");
    chmod(tool_.c_str(), 0755);
  }

  /// The path to run in place of networksetup.
  [[nodiscard]] const std::filesystem::path& path() const { return tool_; }

  [[nodiscard]] shell::ToolPaths tool_paths() const {
    return shell::ToolPaths::system_defaults().with(shell::Tool::Networksetup, tool_.string());
  }

  [[nodiscard]] nlohmann::json state() const {
    return nlohmann::json::parse(read_file(state_file_));
  }
  void set_state(const nlohmann::json& state) { write_file(state_file_, state.dump(2)); }

  /// The service's "web", "secureWeb" or "socks" proxy: {enabled, server, port}.
  [[nodiscard]] nlohmann::json proxy(const std::string& service, const std::string& kind) const {
    return find(service).at(kind);
  }
  [[nodiscard]] nlohmann::json find(const std::string& service) const {
    const nlohmann::json all = state();
    for (const auto& s : all.at("services")) {
      if (s.at("name") == service) {
        return s;
      }
    }
    return nlohmann::json();
  }

  /// Every call so far, each as its argument list.
  [[nodiscard]] std::vector<std::vector<std::string>> calls() const {
    return state()
        .value("calls", nlohmann::json::array())
        .get<std::vector<std::vector<std::string>>>();
  }
  void forget_calls() {
    nlohmann::json s = state();
    s["calls"] = nlohmann::json::array();
    set_state(s);
  }

  /// Makes calls of verb (for service, when given) fail with stderr text.
  void fail(const std::string& verb, const std::string& service, const std::string& stderr_text) {
    nlohmann::json s = state();
    nlohmann::json f = {{"verb", verb}, {"stderr", stderr_text}};
    if (!service.empty()) {
      f["service"] = service;
    }
    s["failures"].push_back(f);
    set_state(s);
  }

 private:
  std::filesystem::path state_file_;
  std::filesystem::path tool_;
};

}  // namespace orvyn::testing
