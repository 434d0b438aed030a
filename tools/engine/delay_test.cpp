#include "delay_test.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net_util.h"

namespace sbsub {

namespace {

struct SslDeleter {
  void operator()(SSL* s) const { SSL_free(s); }
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  void operator()(BIO* b) const { BIO_free(b); }
};

// TLS over any Stream through a BIO pair: the engine's streams are not
// sockets, so OpenSSL reads and writes memory and we move the bytes.
class TlsClient {
 public:
  TlsClient(Stream& s, const std::string& host) : s_(s) {
    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_)
      throw DialError("tls: cannot create a context");
    SSL_CTX_set_default_verify_paths(ctx_.get());
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
    ssl_.reset(SSL_new(ctx_.get()));
    BIO* inner = nullptr;
    BIO* outer = nullptr;
    BIO_new_bio_pair(&inner, 0, &outer, 0);
    net_.reset(outer);
    SSL_set_bio(ssl_.get(), inner, inner);
    SSL_set_tlsext_host_name(ssl_.get(), host.c_str());
    if (!parse_ip_literal(host))
      SSL_set1_host(ssl_.get(), host.c_str());
    SSL_set_connect_state(ssl_.get());
  }

  awaitable<void> handshake() {
    co_await drive([this] { return SSL_do_handshake(ssl_.get()); });
  }

  awaitable<void> write(const std::string& data) {
    co_await drive(
        [&] { return SSL_write(ssl_.get(), data.data(), static_cast<int>(data.size())); });
  }

  awaitable<std::string> read_some() {
    char buf[4096];
    int n = co_await drive([&] { return SSL_read(ssl_.get(), buf, sizeof buf); });
    co_return std::string(buf, static_cast<size_t>(n));
  }

 private:
  template <class Op>
  awaitable<int> drive(Op op) {
    char buf[16384];
    while (true) {
      ERR_clear_error();
      int r = op();
      int err = SSL_get_error(ssl_.get(), r);
      while (BIO_ctrl_pending(net_.get()) > 0) {
        int n = BIO_read(net_.get(), buf, sizeof buf);
        if (n > 0)
          co_await s_.write(asio::buffer(buf, static_cast<size_t>(n)));
      }
      if (r > 0)
        co_return r;
      if (err == SSL_ERROR_WANT_READ) {
        size_t n = co_await s_.read_some(asio::buffer(buf, sizeof buf));
        BIO_write(net_.get(), buf, static_cast<int>(n));
        continue;
      }
      if (err == SSL_ERROR_WANT_WRITE)
        continue;
      char text[256];
      ERR_error_string_n(ERR_get_error(), text, sizeof text);
      throw DialError(std::string("tls: ") + text);
    }
  }

  Stream& s_;
  std::unique_ptr<SSL_CTX, SslDeleter> ctx_;
  std::unique_ptr<SSL, SslDeleter> ssl_;
  std::unique_ptr<BIO, SslDeleter> net_;
};

struct TestState {
  explicit TestState(const asio::any_io_executor& ex) : timer(ex) {}
  asio::steady_timer timer;
  bool done = false;
  DelayResult result;
  std::shared_ptr<Stream> stream;
};

awaitable<void> probe(std::shared_ptr<TestState> st, OutboundManager& outbounds, std::string tag,
                      ProbeUrl url) {
  auto start = std::chrono::steady_clock::now();
  DelayResult result;
  try {
    const Destination target{url.host, url.port};
    std::shared_ptr<Stream> s = co_await outbounds.dial(tag, target);
    st->stream = s;
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    bool default_port = url.port == (url.tls ? 443 : 80);
    std::string request = "HEAD " + url.path + " HTTP/1.1\r\nHost: " + host +
                          (default_port ? "" : ":" + std::to_string(url.port)) +
                          "\r\nUser-Agent: sing-box\r\nConnection: close\r\n\r\n";
    std::string got;
    if (url.tls) {
      TlsClient tls(*s, url.host);
      co_await tls.handshake();
      co_await tls.write(request);
      while (got.find("\r\n") == std::string::npos && got.size() < 16384)
        got += co_await tls.read_some();
    } else {
      co_await s->write(asio::buffer(request));
      got = co_await read_until(*s, "\r\n", 16384);
    }
    if (got.rfind("HTTP/", 0) != 0)
      throw DialError("malformed HTTP response");
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Round up: a loopback answer under a millisecond still counts as 1 ms.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    result.kind = DelayResult::kOk;
    result.delay_ms = static_cast<int>(std::max<int64_t>(1, (us + 999) / 1000));
    s->close();
  } catch (const std::exception& e) {
    result.kind = DelayResult::kError;
    result.error = e.what();
  }
  if (!st->done) {
    st->done = true;
    st->result = result;
    st->timer.cancel();
  }
}

}  // namespace

Result<ProbeUrl> parse_probe_url(const std::string& url) {
  ProbeUrl out;
  std::string rest;
  if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("https://", 0) == 0) {
    out.tls = true;
    rest = url.substr(8);
  } else {
    return Err("unsupported URL: " + url);
  }
  auto slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) {
    out.path = rest.substr(slash);
    if (out.path[0] != '/')
      out.path = "/" + out.path;
    if (auto hash = out.path.find('#'); hash != std::string::npos)
      out.path.resize(hash);
  }
  if (auto hp = split_host_port(authority)) {
    out.host = hp->first;
    out.port = hp->second;
  } else {
    out.host = authority;
    if (out.host.size() > 2 && out.host.front() == '[')
      out.host = out.host.substr(1, out.host.size() - 2);
    out.port = out.tls ? 443 : 80;
  }
  if (out.host.empty())
    return Err("missing host in URL: " + url);
  return out;
}

awaitable<DelayResult> run_delay_test(OutboundManager& outbounds, const std::string& tag,
                                      const ProbeUrl& url, std::chrono::milliseconds timeout) {
  if (timeout.count() <= 0)
    co_return DelayResult{DelayResult::kTimeout, 0, "timeout"};
  auto st = std::make_shared<TestState>(outbounds.executor());
  st->timer.expires_after(timeout);
  asio::co_spawn(outbounds.executor(), probe(st, outbounds, tag, url), asio::detached);
  boost::system::error_code ec;
  co_await st->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (!st->done) {
    st->done = true;
    st->result = DelayResult{DelayResult::kTimeout, 0, "timeout"};
    if (st->stream)
      st->stream->close();
  }
  co_return st->result;
}

}  // namespace sbsub
