// A shell without a display: the real facilities (paths, tools, child
// processes, pool, managed state) and a main-thread queue instead of GTK.
// Used by the host tests and by the test harness.
#pragma once

#include <atomic>
#include <memory>

#include "shell/app.h"
#include "shell/headless/main_queue.h"

namespace orvyn::shell {

class HeadlessWindow final : public Window {
 public:
  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  void set_focus() override { ++focus_count_; }
  [[nodiscard]] bool is_visible() const override { return visible_; }
  [[nodiscard]] int focus_count() const { return focus_count_; }

 private:
  std::atomic<bool> visible_{true};
  std::atomic<int> focus_count_{0};
};

struct HeadlessOptions {
  Paths paths = Paths::fixed({}, {}, {}, {});
  ToolPaths tools = ToolPaths::system_defaults();
  Clock* clock = nullptr;  // the real clock when null
  /// Where programs shipped beside the executable are looked up.
  std::filesystem::path sidecar_dir;
  RunEventHandler on_run_event;
  bool with_main_window = true;
  /// How the blocking pool starts its threads (tests make it fail).
  BlockingPool::ThreadStarter thread_starter = BlockingPool::start_detached;
};

class HeadlessApp final : public App {
 public:
  explicit HeadlessApp(HeadlessOptions options);
  ~HeadlessApp() override;

  StateRegistry& states() override { return states_; }
  [[nodiscard]] const Paths& paths() const override { return options_.paths; }
  ProcessRunner& tools() override { return *tools_; }
  ChildProcessFacility& children() override { return *children_; }
  Clock& clock() override { return *clock_; }
  BlockingPool& pool() override { return *pool_; }
  Window* window(std::string_view label) override;
  void request_exit(std::optional<int> code) override;
  void run_on_main(std::function<void()> fn) override { queue_.post(std::move(fn)); }

  MainQueue& queue() { return queue_; }
  HeadlessWindow* main_window() { return window_.get(); }
  /// Runs the main queue until an exit goes through; returns its code.
  int run() { return queue_.run(); }

 private:
  HeadlessOptions options_;
  StateRegistry states_;
  std::unique_ptr<ProcessRunner> tools_;
  std::unique_ptr<ChildProcessFacility> children_;
  Clock* clock_;
  std::unique_ptr<HeadlessWindow> window_;
  MainQueue queue_;
  std::unique_ptr<BlockingPool> pool_;  // last: joins before the rest goes
};

}  // namespace orvyn::shell
