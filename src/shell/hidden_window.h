// What a shell does with its web view while the main window is hidden, decided without a display:
// the page stops what only feeds the screen by itself (it sees its document turn hidden); a moment
// after the window hides, once the page has let go of what the screen held, the web view is asked
// to give memory back (its caches, unused compiled code, the JavaScript heap), and again now and
// then for as long as the window stays hidden. Showing the window ends it. The GTK and Cocoa
// shells each carry the asks out on their web view.
#pragma once

#include <chrono>
#include <optional>

namespace orvyn::shell {

class HiddenWindowCare {
 public:
  using Clock = std::chrono::steady_clock;

  /// The first ask, this long after the window hides.
  static constexpr std::chrono::seconds kFirstRelease{5};
  /// The next ones, while it stays hidden.
  static constexpr std::chrono::minutes kRepeat{10};

  /// The window was hidden (again) at `now`; hiding a hidden window changes nothing.
  void hidden(Clock::time_point now);
  /// The window is shown: nothing more is asked until it is hidden again.
  void shown();

  /// Whether the web view should give memory back now; once it answers true it counts as done
  /// and the next ask is `kRepeat` later.
  bool release_due(Clock::time_point now);
  /// The same for a shell that may not see every show (AppKit can put a window back on screen by
  /// itself, from its Window menu, say): a window found on screen ends the care, as shown() does,
  /// instead of being asked.
  bool release_due(Clock::time_point now, bool on_screen);

  /// How long from `now` until the next ask falls due (zero when due); nothing while shown.
  [[nodiscard]] std::optional<Clock::duration> until_next(Clock::time_point now) const;

 private:
  std::optional<Clock::time_point> next_;
};

}  // namespace orvyn::shell
