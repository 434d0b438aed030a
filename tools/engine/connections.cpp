#include "connections.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>

namespace sbsub {

namespace {

constexpr size_t kBuffer = size_t{64} * 1024;

struct RelayState {
  std::shared_ptr<Stream> client;
  std::shared_ptr<Stream> remote;
  std::function<void()> done;
  int open = 2;
  void finish_one() {
    if (--open == 0) {
      client->close();
      remote->close();
      if (done)
        done();
    }
  }
};

awaitable<void> pipe(std::shared_ptr<RelayState> st, bool upward, uint64_t* counter) {
  Stream& from = upward ? *st->client : *st->remote;
  Stream& to = upward ? *st->remote : *st->client;
  std::unique_ptr<char[]> buf(new char[kBuffer]);
  try {
    while (true) {
      size_t n = co_await from.read_some(asio::buffer(buf.get(), kBuffer));
      co_await to.write(asio::buffer(buf.get(), n));
      *counter += n;
    }
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::eof) {
      to.shutdown_send();
    } else {
      // A reset or a failure on one side ends both.
      st->client->close();
      st->remote->close();
    }
  } catch (const std::exception&) {
    st->client->close();
    st->remote->close();
  }
  st->finish_one();
}

}  // namespace

ConnectionTracker::Handle ConnectionTracker::add(Entry entry) {
  entry.id = next_id_++;
  entries_.push_back(std::move(entry));
  return std::prev(entries_.end());
}

void ConnectionTracker::close_all() {
  for (auto& e : entries_) {
    if (auto c = e.client.lock())
      c->close();
    if (auto r = e.remote.lock())
      r->close();
  }
}

void ConnectionTracker::close_through(const std::string& group) {
  for (auto& e : entries_) {
    if (std::find(e.groups.begin(), e.groups.end(), group) == e.groups.end())
      continue;
    if (auto c = e.client.lock())
      c->close();
    if (auto r = e.remote.lock())
      r->close();
  }
}

void relay(const asio::any_io_executor& ex, std::shared_ptr<Stream> client,
           std::shared_ptr<Stream> remote, TrafficCounters& counters, std::function<void()> done) {
  auto st = std::make_shared<RelayState>();
  st->client = std::move(client);
  st->remote = std::move(remote);
  st->done = std::move(done);
  asio::co_spawn(ex, pipe(st, true, &counters.up), asio::detached);
  asio::co_spawn(ex, pipe(st, false, &counters.down), asio::detached);
}

}  // namespace sbsub
