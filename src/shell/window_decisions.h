// What a desktop shell decides about the main window and the program's presence, without a
// display: showing a window back, a close request, the Dock icon clicked again, the last window
// gone, a click on the tray icon. The Cocoa shell asks these and only carries out the answers.
#pragma once

#include <functional>

#include "shell/app.h"
#include "shell/exit_sequence.h"

namespace orvyn::shell {

/// The main window as the system sees it.
struct WindowSnapshot {
  bool app_hidden = false;    // the whole application is hidden (Cmd-H)
  bool visible = false;       // on screen
  bool miniaturized = false;  // in the Dock
};

/// The steps that bring a window back on screen.
struct ShowSteps {
  bool unhide_app = false;   // a window of a hidden application stays off screen
  bool order_front = false;  // put it on screen
};
/// Showing the window (tray, second launch): the application unhidden, the window put on screen.
/// A minimised window is left in the Dock: only the Dock restores it.
ShowSteps steps_to_show(const WindowSnapshot& window);

/// The answer to a close request of the main window: true lets it close. While the program is
/// on its way out every window may close; otherwise the host's close handler decides (it hides
/// the window and cancels the close).
bool window_may_close(App& app, Window& window, const ExitSequence& exits,
                      const std::function<bool(App&, Window&)>& close_requested);

/// The Dock icon was clicked while the program runs (applicationShouldHandleReopen:).
struct ReopenAnswer {
  bool show_main = false;  // bring the main window back and focus it (as a second launch does)
  bool reply = false;      // what the delegate answers: true lets the system restore windows
};
/// A minimised window is restored by the system itself; a hidden one is shown by the host.
ReopenAnswer answer_reopen(const WindowSnapshot* main_window);

/// The program lives in the tray: it never ends because its last window closed.
inline constexpr bool kTerminateAfterLastWindowClosed = false;

/// A mouse button released on the tray icon.
struct TrayPointer {
  enum class Button { Primary, Secondary, Other };
  Button button = Button::Primary;
  bool control = false;  // Control held: a secondary click on a one-button mouse
};
enum class TrayClick { ShowWindow, OpenMenu, Ignore };
/// A primary click shows the window; the menu opens on a secondary click (or Control-click).
TrayClick classify_tray_click(const TrayPointer& pointer);

}  // namespace orvyn::shell
