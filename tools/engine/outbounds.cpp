#include "outbounds.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/detail/base64.hpp>

#include <set>

#include "logger.h"
#include "net_util.h"
#include "shadowsocks.h"

namespace sbsub {

namespace {

constexpr std::chrono::seconds kConnectTimeout{10};

class DirectOutbound : public Outbound {
 public:
  using Outbound::Outbound;
  awaitable<std::unique_ptr<Stream>> dial(const Destination& dest) override {
    auto ex = manager_.executor();
    co_return co_await connect_tcp(ex, dest.host, dest.port, kConnectTimeout);
  }
};

class BlockOutbound : public Outbound {
 public:
  using Outbound::Outbound;
  awaitable<std::unique_ptr<Stream>> dial(const Destination&) override {
    throw DialError("blocked");
    co_return nullptr;
  }
};

class UnsupportedOutbound : public Outbound {
 public:
  using Outbound::Outbound;
  awaitable<std::unique_ptr<Stream>> dial(const Destination&) override {
    throw DialError("outbound type " + type() +
                    " is not supported by the development engine; use a shadowsocks, socks or "
                    "http line to test traffic");
    co_return nullptr;
  }
};

class SocksOutbound : public Outbound {
 public:
  using Outbound::Outbound;
  awaitable<std::unique_ptr<Stream>> dial(const Destination& dest) override {
    if (options_.socks_version != "5") {
      throw DialError("socks" + options_.socks_version + " is not supported; use version 5");
    }
    auto s = co_await dial_server();
    bool auth = !options_.username.empty() || !options_.password.empty();
    std::string hello = auth ? std::string("\x05\x01\x02", 3) : std::string("\x05\x01\x00", 3);
    co_await s->write(asio::buffer(hello));
    auto choice = co_await read_exact(*s, 2);
    if (choice[0] != 5)
      throw DialError("socks: bad server version");
    if (choice[1] == 2) {
      std::string req = "\x01";
      req.push_back(static_cast<char>(options_.username.size()));
      req += options_.username;
      req.push_back(static_cast<char>(options_.password.size()));
      req += options_.password;
      co_await s->write(asio::buffer(req));
      auto status = co_await read_exact(*s, 2);
      if (status[1] != 0)
        throw DialError("socks: authentication failed");
    } else if (choice[1] != 0) {
      throw DialError("socks: no acceptable authentication method");
    }
    std::string req = std::string("\x05\x01\x00", 3) + socks_address(dest.host, dest.port);
    co_await s->write(asio::buffer(req));
    auto head = co_await read_exact(*s, 4);
    if (head[1] != 0) {
      throw DialError("socks: server refused the connection (reply " +
                      std::to_string(static_cast<uint8_t>(head[1])) + ")");
    }
    size_t rest = head[3] == 1 ? 4 : head[3] == 4 ? 16 : 0;
    if (head[3] == 3) {
      const std::string length = co_await read_exact(*s, 1);
      rest = static_cast<uint8_t>(length[0]);
    }
    co_await read_exact(*s, rest + 2);
    co_return s;
  }
};

class HttpOutbound : public Outbound {
 public:
  using Outbound::Outbound;
  [[nodiscard]] bool udp() const override { return false; }
  awaitable<std::unique_ptr<Stream>> dial(const Destination& dest) override {
    if (options_.tls)
      throw DialError("http: TLS to the proxy is not supported here");
    auto s = co_await dial_server();
    std::string target = join_host_port(dest.host, dest.port);
    std::string req = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!options_.username.empty()) {
      std::string cred = options_.username + ":" + options_.password;
      std::string enc(boost::beast::detail::base64::encoded_size(cred.size()), '\0');
      enc.resize(boost::beast::detail::base64::encode(enc.data(), cred.data(), cred.size()));
      req += "Proxy-Authorization: Basic " + enc + "\r\n";
    }
    req += "\r\n";
    co_await s->write(asio::buffer(req));
    auto head = co_await read_until(*s, "\r\n\r\n", 16384);
    auto end = head.find("\r\n\r\n") + 4;
    auto space = head.find(' ');
    if (space == std::string::npos || head.compare(space + 1, 3, "200") != 0) {
      throw DialError("http: proxy answered " + head.substr(0, head.find("\r\n")));
    }
    co_return std::make_unique<PrefixedStream>(std::move(s), head.substr(end));
  }
};

class ShadowsocksOutbound : public Outbound {
 public:
  using Outbound::Outbound;
  [[nodiscard]] bool udp() const override { return true; }
  awaitable<std::unique_ptr<Stream>> dial(const Destination& dest) override {
    auto method = find_aead_method(options_.method);
    if (!method) {
      throw DialError("shadowsocks: method " + options_.method +
                      " is not supported by the development engine");
    }
    auto s = co_await dial_server();
    auto ss = std::make_unique<ShadowsocksStream>(
        std::move(s), *method, derive_master_key(options_.password, method->key_size),
        socks_address(dest.host, dest.port));
    co_return ss;
  }
};

}  // namespace

std::string Destination::str() const {
  return join_host_port(host, port);
}

std::string Outbound::display_type() const {
  static const std::map<std::string, std::string> names{{"direct", "Direct"},
                                                        {"block", "Reject"},
                                                        {"selector", "Selector"},
                                                        {"urltest", "URLTest"},
                                                        {"socks", "SOCKS"},
                                                        {"http", "HTTP"},
                                                        {"shadowsocks", "Shadowsocks"},
                                                        {"vmess", "VMess"},
                                                        {"vless", "VLESS"},
                                                        {"trojan", "Trojan"},
                                                        {"hysteria", "Hysteria"},
                                                        {"hysteria2", "Hysteria2"},
                                                        {"tuic", "TUIC"},
                                                        {"anytls", "AnyTLS"},
                                                        {"shadowtls", "ShadowTLS"},
                                                        {"ssh", "SSH"},
                                                        {"tor", "Tor"}};
  auto it = names.find(type());
  return it == names.end() ? type() : it->second;
}

bool Outbound::udp() const {
  static const std::set<std::string> tcp_only{"http", "ssh", "tor", "shadowtls", "anytls"};
  return !tcp_only.count(type());
}

awaitable<std::unique_ptr<Stream>> Outbound::dial_server() {
  if (options_.server.empty() || options_.server_port == 0) {
    throw DialError("missing server address");
  }
  if (!options_.detour.empty()) {
    const Destination server{options_.server, options_.server_port};
    co_return co_await manager_.dial(options_.detour, server);
  }
  auto ex = manager_.executor();
  co_return co_await connect_tcp(ex, options_.server, options_.server_port, kConnectTimeout);
}

Selector::Selector(const OutboundOptions& options, OutboundManager& manager)
    : Outbound(options, manager),
      now_(options.default_member.empty() ? options.members.front() : options.default_member) {}

bool Selector::udp() const {
  auto* member = manager_.find(now_);
  return member ? member->udp() : false;
}

bool Selector::select(const std::string& member) {
  if (std::find(members().begin(), members().end(), member) == members().end())
    return false;
  now_ = member;
  return true;
}

awaitable<std::unique_ptr<Stream>> Selector::dial(const Destination& dest) {
  co_return co_await manager_.dial(now_, dest);
}

void OutboundManager::create(const std::vector<OutboundOptions>& options) {
  for (const auto& o : options) {
    std::unique_ptr<Outbound> out;
    if (o.type == "direct") {
      out = std::make_unique<DirectOutbound>(o, *this);
    } else if (o.type == "block") {
      out = std::make_unique<BlockOutbound>(o, *this);
    } else if (o.type == "selector" || o.type == "urltest") {
      out = std::make_unique<Selector>(o, *this);
    } else if (o.type == "socks") {
      out = std::make_unique<SocksOutbound>(o, *this);
    } else if (o.type == "http") {
      out = std::make_unique<HttpOutbound>(o, *this);
    } else if (o.type == "shadowsocks") {
      out = std::make_unique<ShadowsocksOutbound>(o, *this);
    } else {
      out = std::make_unique<UnsupportedOutbound>(o, *this);
    }
    by_tag_[o.tag] = out.get();
    list_.push_back(std::move(out));
  }
}

Status OutboundManager::start() {
  for (const auto& o : list_) {
    auto* group = dynamic_cast<Selector*>(o.get());
    if (group == nullptr)
      continue;
    auto prefix = "initialize outbound/" + o->type() + "[" + o->tag() + "]: ";
    for (const auto& m : group->members()) {
      if (!by_tag_.count(m))
        return Err(prefix.append("outbound ").append(m).append(" not found"));
    }
    if (!group->now().empty() && !by_tag_.count(group->now())) {
      return Err(prefix + "default outbound not found: " + group->now());
    }
    if (std::find(group->members().begin(), group->members().end(), group->now()) ==
        group->members().end()) {
      return Err(prefix + "default outbound not found: " + group->now());
    }
  }
  return Ok();
}

Outbound* OutboundManager::find(const std::string& tag) const {
  auto it = by_tag_.find(tag);
  return it == by_tag_.end() ? nullptr : it->second;
}

Outbound* OutboundManager::real(Outbound* o) const {
  for (int depth = 0; o != nullptr && depth < 16; ++depth) {
    auto* group = dynamic_cast<Selector*>(o);
    if (group == nullptr)
      return o;
    o = find(group->now());
  }
  return o;
}

awaitable<std::unique_ptr<Stream>> OutboundManager::dial(const std::string& tag,
                                                         const Destination& dest,
                                                         std::vector<std::string>* chain) {
  std::string current = tag;
  for (int depth = 0; depth < 16; ++depth) {
    auto* o = find(current);
    if (o == nullptr)
      throw DialError("outbound not found: " + current);
    auto* group = dynamic_cast<Selector*>(o);
    if (group == nullptr) {
      log_.info("outbound/" + o->type() + "[" + o->tag() + "]: outbound connection to " +
                dest.str());
      co_return co_await o->dial(dest);
    }
    if (chain)
      chain->push_back(group->tag());
    current = group->now();
  }
  throw DialError("outbound group loop at " + tag);
}

awaitable<std::unique_ptr<TcpStream>> connect_tcp(asio::any_io_executor ex, const std::string& host,
                                                  uint16_t port,
                                                  std::chrono::milliseconds timeout) {
  auto socket = std::make_shared<tcp::socket>(ex);
  auto timer = std::make_shared<asio::steady_timer>(ex, timeout);
  auto timed_out = std::make_shared<bool>(false);
  timer->async_wait([socket, timed_out](boost::system::error_code ec) {
    if (!ec) {
      *timed_out = true;
      boost::system::error_code ignored;
      socket->close(ignored);
    }
  });
  boost::system::error_code ec;
  tcp::resolver resolver(ex);
  const std::string service = std::to_string(port);
  auto endpoints =
      co_await resolver.async_resolve(host, service, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    timer->cancel();
    throw DialError("lookup " + host + ": " + ec.message());
  }
  co_await asio::async_connect(*socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
  timer->cancel();
  if (*timed_out)
    throw DialError("dial tcp " + join_host_port(host, port) + ": i/o timeout");
  if (ec)
    throw DialError("dial tcp " + join_host_port(host, port) + ": " + ec.message());
  socket->set_option(tcp::no_delay(true), ec);
  co_return std::make_unique<TcpStream>(std::move(*socket));
}

}  // namespace sbsub
