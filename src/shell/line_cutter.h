// Cuts a stream of output into lines, each at most a fixed length: a program
// that prints without line feeds cannot make the reader buffer without end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace orvyn::shell {

/// The longest line delivered; the rest of a longer line, up to its line feed, is dropped.
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;

class LineCutter {
 public:
  explicit LineCutter(std::size_t max_line = kMaxLineBytes) : max_(max_line) {}

  /// Emits every line the bytes complete, without its line feed.
  template <class F>
  void feed(std::string_view in, F&& emit) {
    while (!in.empty()) {
      const std::size_t nl = in.find('\n');
      const bool ended = nl != std::string_view::npos;
      const std::string_view part = in.substr(0, nl);
      if (skipping_) {
        skipping_ = !ended;
      } else if (const std::size_t room = max_ - pending_.size(); part.size() > room) {
        pending_.append(part.substr(0, room));
        emit(take());
        skipping_ = !ended;
      } else {
        pending_.append(part);
        if (ended) {
          emit(take());
        }
      }
      in.remove_prefix(ended ? nl + 1 : in.size());
    }
  }

  /// At the end of the stream: a last line without a line feed.
  template <class F>
  void finish(F&& emit) {
    if (!pending_.empty()) {
      emit(take());
    }
    skipping_ = false;
  }

 private:
  std::string take() {
    std::string line = std::move(pending_);
    pending_.clear();
    return line;
  }

  std::size_t max_;
  std::string pending_;
  bool skipping_ = false;  // inside the dropped rest of an over-long line
};

}  // namespace orvyn::shell
