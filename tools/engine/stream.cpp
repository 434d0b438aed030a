#include "stream.h"

#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>

namespace sbsub {

awaitable<size_t> TcpStream::read_some(asio::mutable_buffer buf) {
  co_return co_await socket_.async_read_some(buf, asio::use_awaitable);
}

awaitable<void> TcpStream::write(asio::const_buffer buf) {
  co_await asio::async_write(socket_, buf, asio::use_awaitable);
}

void TcpStream::shutdown_send() {
  boost::system::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
}

void TcpStream::close() {
  boost::system::error_code ec;
  socket_.close(ec);
}

awaitable<size_t> PrefixedStream::read_some(asio::mutable_buffer buf) {
  if (!prefix_.empty()) {
    size_t n = std::min(buf.size(), prefix_.size());
    std::memcpy(buf.data(), prefix_.data(), n);
    prefix_.erase(0, n);
    co_return n;
  }
  co_return co_await inner_->read_some(buf);
}

awaitable<std::string> read_until(Stream& s, std::string_view delimiter, size_t limit) {
  std::string out;
  char buf[4096];
  while (out.find(delimiter) == std::string::npos) {
    if (out.size() >= limit)
      throw DialError("header too long");
    size_t n = co_await s.read_some(asio::buffer(buf, std::min(sizeof buf, limit - out.size())));
    out.append(buf, n);
  }
  co_return out;
}

awaitable<std::string> read_exact(Stream& s, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n)
    got += co_await s.read_some(asio::buffer(out.data() + got, n - got));
  co_return out;
}

}  // namespace sbsub
