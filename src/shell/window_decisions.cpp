#include "shell/window_decisions.h"

namespace orvyn::shell {

ShowSteps steps_to_show(const WindowSnapshot& window) {
  ShowSteps steps;
  steps.unhide_app = window.app_hidden;
  steps.order_front = !window.miniaturized;
  return steps;
}

bool window_may_close(App& app, Window& window, const ExitSequence& exits,
                      const std::function<bool(App&, Window&)>& close_requested) {
  if (exits.exiting() || !close_requested) {
    return true;
  }
  return !close_requested(app, window);
}

ReopenAnswer answer_reopen(const WindowSnapshot* main_window) {
  if (main_window == nullptr) {
    return {false, false};
  }
  if (main_window->miniaturized && !main_window->app_hidden) {
    return {false, true};
  }
  return {true, false};
}

TrayClick classify_tray_click(const TrayPointer& pointer) {
  switch (pointer.button) {
    case TrayPointer::Button::Primary:
      return pointer.control ? TrayClick::OpenMenu : TrayClick::ShowWindow;
    case TrayPointer::Button::Secondary:
      return TrayClick::OpenMenu;
    case TrayPointer::Button::Other:
      break;
  }
  return TrayClick::Ignore;
}

}  // namespace orvyn::shell
