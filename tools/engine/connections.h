// Open proxied connections and the byte counters behind /traffic: every
// relayed byte is counted, and connections can be closed from the API.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "stream.h"

namespace sbsub {

/// Totals of bytes sent up (client to destination) and down.
struct TrafficCounters {
  uint64_t up = 0;
  uint64_t down = 0;
};

class ConnectionTracker {
 public:
  struct Entry {
    uint64_t id = 0;
    std::string destination;
    std::string outbound;             // the real outbound's tag
    std::vector<std::string> groups;  // selectors passed on the way
    std::weak_ptr<Stream> client;
    std::weak_ptr<Stream> remote;
  };
  using Handle = std::list<Entry>::iterator;

  Handle add(Entry entry);
  void remove(Handle h) { entries_.erase(h); }
  /// Closes every connection (DELETE /connections).
  void close_all();
  /// Closes connections that went through the group.
  void close_through(const std::string& group);
  [[nodiscard]] const std::list<Entry>& entries() const { return entries_; }

  TrafficCounters& counters() { return counters_; }

 private:
  std::list<Entry> entries_;
  uint64_t next_id_ = 1;
  TrafficCounters counters_;
};

/// Copies both ways between the streams until both sides have ended, counting
/// bytes; `done` runs once at the end.
void relay(const asio::any_io_executor& ex, std::shared_ptr<Stream> client,
           std::shared_ptr<Stream> remote, TrafficCounters& counters, std::function<void()> done);

}  // namespace sbsub
