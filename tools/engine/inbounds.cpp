#include "inbounds.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/detail/base64.hpp>

#include "logger.h"
#include "net_util.h"

namespace sbsub {

namespace {

constexpr size_t kMaxHead = size_t{64} * 1024;

std::string lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string base64(const std::string& in) {
  std::string out(boost::beast::detail::base64::encoded_size(in.size()), '\0');
  out.resize(boost::beast::detail::base64::encode(out.data(), in.data(), in.size()));
  return out;
}

// The value of a header in a request head, or nothing.
std::optional<std::string> header_value(const std::string& head, const std::string& name) {
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 < head.size()) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start)
      break;
    std::string line = head.substr(start, end - start);
    auto colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == name) {
      auto value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      value.erase(value.find_last_not_of(" \t") + 1);
      return value;
    }
    pos = end;
  }
  return std::nullopt;
}

std::string http_reply(int code, const std::string& reason, const std::string& extra = {}) {
  std::string body = reason + "\n";
  return "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\n" + extra +
         "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

Inbound::Inbound(asio::any_io_executor ex, InboundOptions options, ConnectionHandler& handler)
    : executor_(std::move(ex)), options_(std::move(options)), handler_(handler) {}

std::string Inbound::address() const {
  return join_host_port(options_.listen, options_.listen_port);
}

Status Inbound::start() {
  if (options_.proxy_protocol) {
    return Err("start " + name() + ": proxy protocol is removed in sing-box 1.6.0");
  }
  boost::system::error_code ec;
  auto ip = parse_ip_literal(options_.listen);
  if (!ip)
    return Err("start " + name() + ": invalid listen address " + options_.listen);
  tcp::endpoint ep(*ip, options_.listen_port);
  acceptor_ = std::make_unique<tcp::acceptor>(executor_);
  acceptor_->open(ep.protocol(), ec);
  if (!ec)
    acceptor_->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec)
    acceptor_->bind(ep, ec);
  if (!ec)
    acceptor_->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::string reason = ec == asio::error::address_in_use  ? "bind: address already in use"
                         : ec == asio::error::access_denied ? "bind: permission denied"
                                                            : ec.message();
    return Err("start " + name() + ": listen tcp " + address() + ": " + reason);
  }
  options_.listen_port = acceptor_->local_endpoint().port();
  handler_.log().info(name() + ": tcp server started at " + address());
  asio::co_spawn(executor_, accept_loop(), asio::detached);
  return Ok();
}

void Inbound::close() {
  if (acceptor_) {
    boost::system::error_code ec;
    acceptor_->close(ec);
  }
}

awaitable<void> Inbound::accept_loop() {
  while (acceptor_ && acceptor_->is_open()) {
    boost::system::error_code ec;
    tcp::socket socket(executor_);
    co_await acceptor_->async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor_->is_open())
      co_return;
    if (ec)
      continue;
    socket.set_option(tcp::no_delay(true), ec);
    asio::co_spawn(executor_, serve(std::move(socket)), asio::detached);
  }
}

awaitable<void> Inbound::serve(tcp::socket socket) {
  auto raw = std::make_unique<TcpStream>(std::move(socket));
  try {
    char first = 0;
    co_await raw->read_some(asio::buffer(&first, 1));
    auto client = std::make_shared<PrefixedStream>(std::move(raw), std::string(1, first));
    bool socks = options_.type == "socks" || (options_.type == "mixed" && first == 5);
    if (socks) {
      if (first != 5) {
        handler_.log().debug(name() + ": unsupported socks version " + std::to_string(first));
        co_return;
      }
      co_await serve_socks(client);
    } else {
      co_await serve_http(client);
    }
  } catch (const std::exception& e) {
    handler_.log().debug(name() + ": connection ended: " + e.what());
  }
}

awaitable<std::shared_ptr<Stream>> Inbound::open(const Destination& dest, std::string& outbound,
                                                 std::vector<std::string>& groups,
                                                 std::string& error, bool& rejected) {
  handler_.log().info(name() + ": inbound connection to " + dest.str());
  Metadata m;
  m.inbound = options_.tag;
  m.port = dest.port;
  if (auto ip = parse_ip_literal(dest.host)) {
    m.ip = *ip;
  } else {
    m.domain = dest.host;
  }
  auto action = handler_.route(m);
  rejected = false;
  if (action.kind == ActionKind::kReject) {
    rejected = true;
    error = "rejected by rule";
    handler_.log().info(name() + ": connection to " + dest.str() + " rejected");
    co_return nullptr;
  }
  if (action.kind == ActionKind::kHijackDns) {
    error = "DNS over TCP is not served by the development engine";
    handler_.log().warn(name() + ": " + error + " (" + dest.str() + ")");
    co_return nullptr;
  }
  outbound = action.kind == ActionKind::kDirect ? std::string() : action.outbound;
  try {
    co_return co_await handler_.dial(outbound, dest, groups);
  } catch (const std::exception& e) {
    error = e.what();
    handler_.log().error(name() + ": open outbound connection to " + dest.str() + ": " + error);
  }
  co_return nullptr;
}

awaitable<void> Inbound::serve_socks(std::shared_ptr<Stream> client) {
  auto greet = co_await read_exact(*client, 2);
  auto methods = co_await read_exact(*client, static_cast<uint8_t>(greet[1]));
  bool need_auth = !options_.users.empty();
  char want = need_auth ? 2 : 0;
  if (methods.find(want) == std::string::npos) {
    {
      const std::string out = std::string("\x05\xff", 2);
      co_await client->write(asio::buffer(out));
    }
    co_return;
  }
  {
    const std::string out = std::string("\x05", 1) + want;
    co_await client->write(asio::buffer(out));
  }
  if (need_auth) {
    auto ver_ulen = co_await read_exact(*client, 2);
    auto user = co_await read_exact(*client, static_cast<uint8_t>(ver_ulen[1]));
    auto plen = co_await read_exact(*client, 1);
    auto pass = co_await read_exact(*client, static_cast<uint8_t>(plen[0]));
    bool ok = std::any_of(options_.users.begin(), options_.users.end(),
                          [&](const auto& u) { return u.first == user && u.second == pass; });
    {
      const std::string out = std::string("\x01", 1) + (ok ? '\0' : '\x01');
      co_await client->write(asio::buffer(out));
    }
    if (!ok)
      co_return;
  }
  auto req = co_await read_exact(*client, 4);
  if (req[0] != 5)
    co_return;
  Destination dest;
  if (req[3] == 1) {
    auto a = co_await read_exact(*client, 4);
    asio::ip::address_v4::bytes_type b;
    std::copy(a.begin(), a.end(), b.begin());
    dest.host = asio::ip::address_v4(b).to_string();
  } else if (req[3] == 4) {
    auto a = co_await read_exact(*client, 16);
    asio::ip::address_v6::bytes_type b;
    std::copy(a.begin(), a.end(), b.begin());
    dest.host = asio::ip::address_v6(b).to_string();
  } else if (req[3] == 3) {
    auto n = co_await read_exact(*client, 1);
    dest.host = co_await read_exact(*client, static_cast<uint8_t>(n[0]));
  } else {
    {
      const std::string out = std::string("\x05\x08\x00\x01\0\0\0\0\0\0", 10);
      co_await client->write(asio::buffer(out));
    }
    co_return;
  }
  auto port = co_await read_exact(*client, 2);
  dest.port =
      static_cast<uint16_t>(static_cast<uint8_t>(port[0]) << 8 | static_cast<uint8_t>(port[1]));
  if (req[1] != 1) {  // only CONNECT
    {
      const std::string out = std::string("\x05\x07\x00\x01\0\0\0\0\0\0", 10);
      co_await client->write(asio::buffer(out));
    }
    co_return;
  }
  std::string outbound;
  std::vector<std::string> groups;
  std::string error;
  bool rejected = false;
  auto remote = co_await open(dest, outbound, groups, error, rejected);
  if (!remote) {
    std::string reply("\x05\x01\x00\x01\0\0\0\0\0\0", 10);
    if (rejected)
      reply[1] = 2;
    co_await client->write(asio::buffer(reply));
    co_return;
  }
  {
    const std::string out = std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10);
    co_await client->write(asio::buffer(out));
  }
  handler_.relay(client, remote, dest, outbound, std::move(groups));
}

awaitable<void> Inbound::serve_http(std::shared_ptr<Stream> client) {
  auto data = co_await read_until(*client, "\r\n\r\n", kMaxHead);
  auto head_end = data.find("\r\n\r\n") + 4;
  std::string head = data.substr(0, head_end);
  std::string rest = data.substr(head_end);
  auto line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) {
    {
      const std::string out = http_reply(400, "Bad Request");
      co_await client->write(asio::buffer(out));
    }
    co_return;
  }
  std::string method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string version = line.substr(sp2 + 1);
  if (!options_.users.empty()) {
    auto auth = header_value(head, "proxy-authorization");
    bool ok = auth && std::any_of(options_.users.begin(), options_.users.end(), [&](const auto& u) {
                return *auth == "Basic " + base64(u.first + ":" + u.second);
              });
    if (!ok) {
      {
        const std::string out = http_reply(407, "Proxy Authentication Required",
                                           "Proxy-Authenticate: Basic realm=\"sing-box\"\r\n");
        co_await client->write(asio::buffer(out));
      }
      co_return;
    }
  }
  Destination dest;
  std::string forward;
  if (method == "CONNECT") {
    auto hp = split_host_port(target);
    if (!hp) {
      {
        const std::string out = http_reply(400, "Bad Request");
        co_await client->write(asio::buffer(out));
      }
      co_return;
    }
    dest = {hp->first, hp->second};
  } else {
    // An absolute URL: http://host[:port]/path
    if (lower(target.substr(0, 7)) != "http://") {
      {
        const std::string out = http_reply(400, "Bad Request");
        co_await client->write(asio::buffer(out));
      }
      co_return;
    }
    auto slash = target.find('/', 7);
    std::string authority =
        target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    std::string path = slash == std::string::npos ? "/" : target.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string::npos)
      authority = authority.substr(at + 1);
    if (auto hp = split_host_port(authority)) {
      dest = {hp->first, hp->second};
    } else {
      dest = {authority, 80};
      if (dest.host.size() > 2 && dest.host.front() == '[')
        dest.host = dest.host.substr(1, dest.host.size() - 2);
    }
    if (dest.host.empty()) {
      {
        const std::string out = http_reply(400, "Bad Request");
        co_await client->write(asio::buffer(out));
      }
      co_return;
    }
    forward = method + " " + path + " " + version + "\r\n";
    size_t pos = line_end + 2;
    while (pos < head.size() - 2) {
      size_t end = head.find("\r\n", pos);
      std::string header = head.substr(pos, end - pos);
      std::string name = lower(header.substr(0, header.find(':')));
      if (name != "proxy-connection" && name != "proxy-authorization" && name != "connection" &&
          name != "keep-alive") {
        forward += header + "\r\n";
      }
      pos = end + 2;
    }
    forward += "Connection: close\r\n\r\n" + rest;
  }
  std::string outbound;
  std::vector<std::string> groups;
  std::string error;
  bool rejected = false;
  auto remote = co_await open(dest, outbound, groups, error, rejected);
  if (!remote) {
    {
      const std::string out =
          rejected ? http_reply(403, "Forbidden") : http_reply(502, "Bad Gateway");
      co_await client->write(asio::buffer(out));
    }
    co_return;
  }
  if (method == "CONNECT") {
    {
      const std::string out = std::string("HTTP/1.1 200 Connection established\r\n\r\n");
      co_await client->write(asio::buffer(out));
    }
    if (!rest.empty())
      co_await remote->write(asio::buffer(rest));
  } else {
    co_await remote->write(asio::buffer(forward));
  }
  handler_.relay(client, remote, dest, outbound, std::move(groups));
}

}  // namespace sbsub
