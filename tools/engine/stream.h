// A byte stream that outbounds hand to the relay: plain TCP or an encrypted
// tunnel over it. Failures are thrown as boost::system::system_error (or
// DialError) and caught where a connection ends.
#pragma once

#include <utility>  // boost 1.74 awaitable.hpp needs std::exchange

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <stdexcept>
#include <string>

namespace sbsub {

namespace asio = boost::asio;
using asio::awaitable;
using tcp = asio::ip::tcp;

/// A failure to reach a destination, with the text logged and reported.
class DialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Stream {
 public:
  virtual ~Stream() = default;
  /// Reads at least one byte; throws asio::error::eof at the end.
  virtual awaitable<size_t> read_some(asio::mutable_buffer buf) = 0;
  /// Writes the whole buffer.
  virtual awaitable<void> write(asio::const_buffer buf) = 0;
  /// Signals the end of what this side sends (half close).
  virtual void shutdown_send() = 0;
  /// Ends the stream; pending operations fail.
  virtual void close() = 0;
};

/// A plain TCP connection.
class TcpStream : public Stream {
 public:
  explicit TcpStream(tcp::socket socket) : socket_(std::move(socket)) {}
  awaitable<size_t> read_some(asio::mutable_buffer buf) override;
  awaitable<void> write(asio::const_buffer buf) override;
  void shutdown_send() override;
  void close() override;
  tcp::socket& socket() { return socket_; }

 private:
  tcp::socket socket_;
};

/// A stream that first hands out bytes already read from the one below it.
class PrefixedStream : public Stream {
 public:
  PrefixedStream(std::unique_ptr<Stream> inner, std::string prefix)
      : inner_(std::move(inner)), prefix_(std::move(prefix)) {}
  awaitable<size_t> read_some(asio::mutable_buffer buf) override;
  awaitable<void> write(asio::const_buffer buf) override { return inner_->write(buf); }
  void shutdown_send() override { inner_->shutdown_send(); }
  void close() override { inner_->close(); }

 private:
  std::unique_ptr<Stream> inner_;
  std::string prefix_;
};

/// Reads until `delimiter` is seen (at most `limit` bytes); returns all bytes
/// read, which may run past the delimiter.
awaitable<std::string> read_until(Stream& s, std::string_view delimiter, size_t limit);
/// Reads exactly n bytes.
awaitable<std::string> read_exact(Stream& s, size_t n);

}  // namespace sbsub
