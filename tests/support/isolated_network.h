// Moves the calling thread into a network namespace of its own with only the
// loopback interface up, and back again when the scope ends. Threads started
// meanwhile from this thread (servers, worker pools, resolver threads) live in
// it too. Nothing sent there can reach another machine: a name lookup that
// should have been pinned fails instead of asking the real name server.
#pragma once

#include <string>

namespace orvyn::testing {

class IsolatedNetwork {
 public:
  IsolatedNetwork();
  ~IsolatedNetwork();
  IsolatedNetwork(const IsolatedNetwork&) = delete;
  IsolatedNetwork& operator=(const IsolatedNetwork&) = delete;

  /// False when the namespace could not be made (no privilege) or its loopback stayed down;
  /// error() says why.
  [[nodiscard]] bool ready() const { return entered_ && error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  int saved_ = -1;
  bool entered_ = false;
  std::string error_;
};

}  // namespace orvyn::testing
