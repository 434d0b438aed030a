// Fakes for the engine-control tests: a virtual clock, fake system tools that
// record their arguments, and a fake engine program.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/clock.h"
#include "test_support.h"

namespace orvyn::testing {

/// Time that passes only when someone sleeps. A hook sees the elapsed time after each sleep
/// (to free a port or remove a file "later").
class FakeClock final : public shell::Clock {
 public:
  using Hook = std::function<void(std::chrono::milliseconds elapsed)>;

  std::chrono::steady_clock::time_point now() override {
    std::lock_guard lock(mu_);
    return base_ + elapsed_;
  }
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::now();
  }
  void sleep_for(std::chrono::milliseconds d) override {
    Hook hook;
    std::chrono::milliseconds elapsed{};
    {
      std::lock_guard lock(mu_);
      elapsed_ += d;
      sleeps_.push_back(d);
      hook = hook_;
      elapsed = elapsed_;
    }
    if (hook) {
      hook(elapsed);
    }
    std::this_thread::yield();
  }
  void on_sleep(Hook hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }
  std::chrono::milliseconds elapsed() {
    std::lock_guard lock(mu_);
    return elapsed_;
  }
  std::vector<std::chrono::milliseconds> sleeps() {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  std::mutex mu_;
  std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds elapsed_{0};
  std::vector<std::chrono::milliseconds> sleeps_;
  Hook hook_;
};

inline std::filesystem::path write_script(const std::filesystem::path& path,
                                          const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

/// A fake tool "<dir>/<name>": appends each argument as one line and then "--" to
/// "<dir>/<name>.calls", then runs body (default: success).
inline std::filesystem::path fake_tool(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& body = "exit 0\n") {
  return write_script(dir / name,
                      "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.calls\"; done\n"
                      "echo -- >> \"$0.calls\"\n" +
                          body);
}

/// The recorded calls of a fake tool, each as its argument list.
inline std::vector<std::vector<std::string>> tool_calls(const std::filesystem::path& dir,
                                                        const std::string& name) {
  std::vector<std::vector<std::string>> calls;
  std::string text = read_file(dir / (name + ".calls"));
  std::vector<std::string> current;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl - start);
    start = nl == std::string::npos ? text.size() : nl + 1;
    if (line == "--") {
      calls.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return calls;
}

/// pkill limited to the test process's own children: records the call, then ends only the
/// engines this test started (a real "pkill -x sing-box" would reach every engine on the machine).
inline std::filesystem::path scoped_pkill(const std::filesystem::path& dir) {
  return fake_tool(dir, "pkill", "exec pkill -P \"$PPID\" \"$@\"\n");
}

/// A fake engine "sing-box" in dir: records its arguments (one per line) in "<-D>/engine.args"
/// and its process id in "<-D>/engine.pids", then runs the configuration file as a shell script.
inline std::filesystem::path fake_engine(const std::filesystem::path& dir) {
  return write_script(dir / "sing-box",
                      "printf '%s\\n' \"$@\" > \"$5/engine.args\"\n"
                      "echo $$ >> \"$5/engine.pids\"\n"
                      ". \"$3\"\n");
}

/// Runs fn until it returns true or the time is up (real time).
inline bool eventually(const std::function<bool()>& fn,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fn()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fn();
}

}  // namespace orvyn::testing
