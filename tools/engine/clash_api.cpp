#include "clash_api.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <ctime>
#include <fstream>

#include "cors.h"
#include "delay_test.h"
#include "engine.h"
#include "net_util.h"

namespace sbsub {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using ojson = nlohmann::ordered_json;
using Request = http::request<http::string_body>;

namespace {

constexpr const char* kDefaultDelayUrl = "https://www.gstatic.com/generate_204";
constexpr const char* kVersion = "sing-box 1.13.2";

struct Reply {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  HeaderList headers;
};

Reply json_reply(unsigned status, const ojson& body) {
  return {status, "application/json", body.dump() + "\n", {}};
}

Reply message(unsigned status, const std::string& text) {
  return json_reply(status, ojson{{"message", text}});
}

Reply no_content() {
  return {204, "", "", {}};
}

Reply not_found_page() {
  return {404,
          "text/plain; charset=utf-8",
          "404 page not found\n",
          {{"X-Content-Type-Options", "nosniff"}}};
}

std::string percent_decode(std::string_view s, bool plus_as_space) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else if (plus_as_space && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::map<std::string, std::string> parse_query(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto part = q.substr(0, amp);
    auto eq = part.find('=');
    auto key = percent_decode(part.substr(0, eq), true);
    auto value =
        eq == std::string_view::npos ? std::string() : percent_decode(part.substr(eq + 1), true);
    out.emplace(key, value);  // the first value wins
    if (amp == std::string_view::npos)
      break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    out.emplace_back(path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos)
      break;
    start = slash + 1;
  }
  if (!out.empty() && out.back().empty())
    out.pop_back();
  return out;
}

std::string rfc3339_nano_now() {
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::system_clock::to_time_t(now);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() %
            1000000000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char base[32];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string frac = std::to_string(ns);
  frac = std::string(9 - frac.size(), '0') + frac;
  while (!frac.empty() && frac.back() == '0')
    frac.pop_back();
  std::string out = base;
  if (!frac.empty())
    out += "." + frac;
  long off = tm.tm_gmtoff;
  if (off == 0)
    return out + "Z";
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600,
                (std::labs(off) % 3600) / 60);
  return out + zone;
}

// Go parses the timeout with strconv.ParseInt(s, 10, 16).
std::optional<int> parse_timeout(const std::string& s) {
  int v = 0;
  const char* b = s.data();
  if (!s.empty() && s[0] == '+')
    ++b;
  auto [ptr, ec] = std::from_chars(b, s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || ptr != s.data() + s.size() || v > 32767 || v < -32768) {
    return std::nullopt;
  }
  return v;
}

class Handler {
 public:
  explicit Handler(Engine& e) : e_(e) {}

  ojson history_of(const std::string& tag) {
    auto* o = e_.outbounds().real(e_.outbounds().find(tag));
    ojson list = ojson::array();
    if (o == nullptr)
      return list;
    if (auto it = e_.history().find(o->tag()); it != e_.history().end()) {
      list.push_back(ojson{{"time", it->second.time}, {"delay", it->second.delay}});
    }
    return list;
  }

  ojson proxy_entry(Outbound& o) {
    ojson entry{{"type", o.display_type()},
                {"name", o.tag()},
                {"udp", o.udp()},
                {"history", history_of(o.tag())}};
    if (auto* group = dynamic_cast<Selector*>(&o)) {
      entry["now"] = group->now();
      entry["all"] = group->members();
    }
    return entry;
  }

  ojson global_entry() {
    std::string def = e_.default_outbound();
    std::vector<std::string> all;
    for (const auto& o : e_.outbounds().all()) {
      if (o->type() == "direct" || o->type() == "block" || o->type() == "dns")
        continue;
      if (o->tag() == def) {
        all.insert(all.begin(), o->tag());
      } else {
        all.push_back(o->tag());
      }
    }
    return ojson{{"all", all}, {"history", ojson::array()}, {"name", "GLOBAL"},
                 {"now", def}, {"type", "Fallback"},        {"udp", true}};
  }

  Reply configs() {
    std::string level = e_.options().log.level;
    if (level == "trace")
      level = "debug";
    if (level == "fatal" || level == "panic")
      level = "error";
    if (level == "warning")
      level = "warn";
    return json_reply(200, ojson{{"port", 0},
                                 {"socks-port", 0},
                                 {"redir-port", 0},
                                 {"tproxy-port", 0},
                                 {"mixed-port", 0},
                                 {"allow-lan", false},
                                 {"bind-address", "*"},
                                 {"mode", e_.mode()},
                                 {"mode-list", e_.options().mode_list},
                                 {"log-level", level},
                                 {"ipv6", false},
                                 {"tun", nullptr}});
  }

  Reply patch_configs(const std::string& body) {
    auto doc = json::parse(body, nullptr, false);
    if (doc.is_discarded() || !(doc.is_object() || doc.is_null()))
      return message(400, "Body invalid");
    if (doc.is_object() && doc.contains("mode")) {
      const auto& m = doc["mode"];
      if (!m.is_string() && !m.is_null())
        return message(400, "Body invalid");
      if (m.is_string() && !m.get<std::string>().empty())
        e_.set_mode(m.get<std::string>());
    }
    return no_content();
  }

  Reply proxies() {
    ojson all = ojson::object();
    all["GLOBAL"] = global_entry();
    for (const auto& o : e_.outbounds().all())
      all[o->tag()] = proxy_entry(*o);
    return {200, "text/plain; charset=utf-8", ojson{{"proxies", all}}.dump(), {}};
  }

  Reply proxy(const std::string& name) {
    auto* o = e_.outbounds().find(name);
    if (o == nullptr)
      return message(404, "Resource not found");
    return {200, "text/plain; charset=utf-8", proxy_entry(*o).dump(), {}};
  }

  Reply select(const std::string& name, const std::string& body) {
    auto* o = e_.outbounds().find(name);
    if (o == nullptr)
      return message(404, "Resource not found");
    auto doc = json::parse(body, nullptr, false);
    if (doc.is_discarded() || !(doc.is_object() || doc.is_null()))
      return message(400, "Body invalid");
    std::string member;
    if (doc.is_object() && doc.contains("name")) {
      if (!doc["name"].is_string() && !doc["name"].is_null())
        return message(400, "Body invalid");
      if (doc["name"].is_string())
        member = doc["name"].get<std::string>();
    }
    auto* group = dynamic_cast<Selector*>(o);
    if (group == nullptr || !group->selectable())
      return message(400, "Must be a Selector");
    std::string before = group->now();
    if (!group->select(member))
      return message(400, "Selector update error: not found");
    if (before != member)
      e_.on_selected(name);
    return no_content();
  }

  awaitable<DelayResult> test_one(Outbound& o, const std::string& url, int timeout_ms) {
    auto* real = e_.outbounds().real(&o);
    std::string real_tag = real ? real->tag() : o.tag();
    DelayResult result;
    if (auto scripted = e_.faults().delay_for(real_tag)) {
      asio::steady_timer t(e_.io());
      int wait = scripted->kind == ScriptedDelay::kOk        ? scripted->delay_ms
                 : scripted->kind == ScriptedDelay::kTimeout ? timeout_ms
                                                             : 0;
      if (scripted->kind == ScriptedDelay::kOk && wait >= timeout_ms) {
        wait = timeout_ms;
        scripted->kind = ScriptedDelay::kTimeout;
      }
      t.expires_after(std::chrono::milliseconds(std::max(0, wait)));
      boost::system::error_code ec;
      co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      result.kind = scripted->kind == ScriptedDelay::kOk        ? DelayResult::kOk
                    : scripted->kind == ScriptedDelay::kTimeout ? DelayResult::kTimeout
                                                                : DelayResult::kError;
      result.delay_ms = std::max(1, scripted->delay_ms);
    } else {
      auto parsed = parse_probe_url(url);
      if (!parsed) {
        result.kind = DelayResult::kError;
        result.error = parsed.error();
      } else {
        const std::chrono::milliseconds limit(timeout_ms);
        result = co_await run_delay_test(e_.outbounds(), o.tag(), *parsed, limit);
      }
    }
    if (result.kind == DelayResult::kOk) {
      e_.history()[real_tag] = DelayHistory{rfc3339_nano_now(), result.delay_ms};
    } else {
      e_.history().erase(real_tag);
      if (!result.error.empty())
        e_.log().debug("clash-api: delay test of " + o.tag() + ": " + result.error);
    }
    co_return result;
  }

  std::string delay_url(const std::map<std::string, std::string>& query) {
    auto it = query.find("url");
    std::string url = it == query.end() ? std::string() : it->second;
    if (url.empty() || url.rfind("http://", 0) == 0) {
      url = e_.faults().delay_test_url.empty() ? kDefaultDelayUrl : e_.faults().delay_test_url;
    }
    return url;
  }

  awaitable<Reply> delay(const std::string& name, const std::map<std::string, std::string>& query) {
    auto* o = e_.outbounds().find(name);
    if (o == nullptr)
      co_return message(404, "Resource not found");
    auto t = query.count("timeout") ? parse_timeout(query.at("timeout")) : std::nullopt;
    if (!t)
      co_return message(400, "Body invalid");
    const std::string url = delay_url(query);
    auto result = co_await test_one(*o, url, *t);
    if (result.kind == DelayResult::kOk)
      co_return json_reply(200, ojson{{"delay", result.delay_ms}});
    if (result.kind == DelayResult::kTimeout)
      co_return message(504, "Timeout");
    co_return message(503, "An error occurred in the delay test");
  }

  awaitable<Reply> group_delay(const std::string& name,
                               const std::map<std::string, std::string>& query) {
    auto* group = dynamic_cast<Selector*>(e_.outbounds().find(name));
    if (group == nullptr)
      co_return message(404, "Resource not found");
    int timeout = 0;
    {
      auto it = query.find("timeout");
      if (it == query.end() ||
          std::from_chars(it->second.data(), it->second.data() + it->second.size(), timeout).ec !=
              std::errc{}) {
        co_return message(400, "Body invalid");
      }
    }
    std::string url = delay_url(query);
    struct Gather {
      explicit Gather(asio::io_context& io) : done(io) {}
      asio::steady_timer done;
      size_t pending = 0;
      ojson result = ojson::object();
    };
    auto g = std::make_shared<Gather>(e_.io());
    g->done.expires_at(asio::steady_timer::time_point::max());
    std::vector<Outbound*> members;
    for (const auto& m : group->members()) {
      if (auto* o = e_.outbounds().find(m))
        members.push_back(o);
    }
    g->pending = members.size();
    for (auto* o : members) {
      asio::co_spawn(
          e_.io(),
          [this, g, o, url, timeout]() -> awaitable<void> {
            const int limit = std::min(timeout, 32767);
            auto r = co_await test_one(*o, url, limit);
            if (r.kind == DelayResult::kOk)
              g->result[o->tag()] = r.delay_ms;
            if (--g->pending == 0)
              g->done.cancel();
          },
          asio::detached);
    }
    if (g->pending > 0) {
      boost::system::error_code ec;
      co_await g->done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return json_reply(200, g->result);
  }

  Reply connections() {
    ojson list = ojson::array();
    for (const auto& c : e_.tracker().entries()) {
      list.push_back(ojson{{"id", std::to_string(c.id)},
                           {"metadata", ojson{{"network", "tcp"}, {"host", c.destination}}},
                           {"chains", c.groups},
                           {"rule", c.outbound}});
    }
    const auto& t = e_.tracker().counters();
    return json_reply(200, ojson{{"downloadTotal", t.down},
                                 {"uploadTotal", t.up},
                                 {"connections", list},
                                 {"memory", 0}});
  }

  /// Dispatches an ordinary (non-streaming) call. `allowed` receives the
  /// methods of a known path for a 405.
  awaitable<Reply> dispatch(const std::string& method, const std::vector<std::string>& seg,
                            const std::map<std::string, std::string>& query,
                            const std::string& body) {
    auto is = [&](std::initializer_list<const char*> parts) {
      if (seg.size() != parts.size())
        return false;
      size_t i = 0;
      for (const char* p : parts) {
        if (std::string(p) != "*" && seg[i] != p)
          return false;
        ++i;
      }
      return true;
    };
    if (seg.empty() && method == "GET")
      co_return json_reply(200, ojson{{"hello", "clash"}});
    if (is({"version"}) && method == "GET") {
      co_return json_reply(200, ojson{{"meta", true}, {"premium", true}, {"version", kVersion}});
    }
    if (is({"configs"})) {
      if (method == "GET")
        co_return configs();
      if (method == "PATCH")
        co_return patch_configs(body);
      if (method == "PUT")
        co_return no_content();
    }
    if (is({"proxies"}) && method == "GET")
      co_return proxies();
    if (is({"proxies", "*"})) {
      auto name = percent_decode(seg[1], false);
      if (method == "GET")
        co_return proxy(name);
      if (method == "PUT")
        co_return select(name, body);
    }
    if (is({"proxies", "*", "delay"}) && method == "GET") {
      const std::string name = percent_decode(seg[1], false);
      co_return co_await delay(name, query);
    }
    if (is({"group", "*", "delay"}) && method == "GET") {
      const std::string name = percent_decode(seg[1], false);
      co_return co_await group_delay(name, query);
    }
    if (is({"connections"})) {
      if (method == "GET")
        co_return connections();
      if (method == "DELETE") {
        e_.tracker().close_all();
        co_return no_content();
      }
    }
    if (is({"connections", "*"}) && method == "DELETE") {
      for (const auto& c : e_.tracker().entries()) {
        if (std::to_string(c.id) == seg[1]) {
          if (auto s = c.client.lock())
            s->close();
          if (auto s = c.remote.lock())
            s->close();
        }
      }
      co_return no_content();
    }
    co_return Reply{0, "", "", {}};  // not handled here
  }

  // Methods served on a known path, or empty for an unknown path.
  static std::string allowed_methods(const std::vector<std::string>& seg) {
    auto n = seg.size();
    if (n == 0)
      return "GET";
    const auto& a = seg[0];
    if (n == 1 &&
        (a == "version" || a == "proxies" || a == "traffic" || a == "logs" || a == "memory"))
      return "GET";
    if (n == 1 && a == "configs")
      return "GET, PATCH, PUT";
    if (n == 1 && a == "connections")
      return "GET, DELETE";
    if (n == 2 && a == "proxies")
      return "GET, PUT";
    if (n == 3 && (a == "proxies" || a == "group") && seg[2] == "delay")
      return "GET";
    if (n == 2 && a == "connections")
      return "DELETE";
    return "";
  }

 private:
  Engine& e_;
};

bool method_listed(const std::string& allowed, const std::string& method) {
  size_t start = 0;
  while (start < allowed.size()) {
    auto comma = allowed.find(", ", start);
    if (allowed.substr(start, comma == std::string::npos ? std::string::npos : comma - start) ==
        method) {
      return true;
    }
    if (comma == std::string::npos)
      break;
    start = comma + 2;
  }
  return false;
}

bool authorized(const Request& req, const std::string& secret,
                const std::map<std::string, std::string>& query) {
  if (secret.empty())
    return true;
  if (req[http::field::upgrade] == "websocket") {
    if (auto it = query.find("token"); it != query.end() && !it->second.empty())
      return it->second == secret;
  }
  std::string header(req[http::field::authorization]);
  auto space = header.find(' ');
  if (space == std::string::npos)
    return false;
  return header.substr(0, space) == "Bearer" && header.substr(space + 1) == secret;
}

}  // namespace

ClashApi::ClashApi(Engine& engine) : engine_(engine) {}

Status ClashApi::start() {
  const auto& addr = engine_.options().clash_api.external_controller;
  auto busy = [&] {
    return Err("finish-start clash server: external controller listen error: listen tcp " + addr +
               ": bind: address already in use");
  };
  if (engine_.faults().api_port_busy)
    return busy();
  auto hp = split_host_port(addr);
  boost::system::error_code ec;
  auto ip = hp && !hp->first.empty()
                ? parse_ip_literal(hp->first)
                : std::optional(asio::ip::address(asio::ip::address_v6::any()));
  if (!hp || !ip) {
    return Err("finish-start clash server: external controller listen error: listen tcp " + addr +
               ": invalid address");
  }
  tcp::endpoint ep(*ip, hp->second);
  acceptor_ = std::make_unique<tcp::acceptor>(engine_.io());
  acceptor_->open(ep.protocol(), ec);
  if (!ec)
    acceptor_->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec)
    acceptor_->bind(ep, ec);
  if (!ec)
    acceptor_->listen(asio::socket_base::max_listen_connections, ec);
  if (ec == asio::error::address_in_use)
    return busy();
  if (ec) {
    return Err("finish-start clash server: external controller listen error: listen tcp " + addr +
               ": " + ec.message());
  }
  engine_.log().info("clash-api: restful api listening at " + addr);
  asio::co_spawn(engine_.io(), accept_loop(), asio::detached);
  return Ok();
}

void ClashApi::close() {
  *closed_ = true;
  if (acceptor_) {
    boost::system::error_code ec;
    acceptor_->close(ec);
  }
}

awaitable<void> ClashApi::accept_loop() {
  auto closed = closed_;
  while (!*closed) {
    boost::system::error_code ec;
    tcp::socket socket(engine_.io());
    co_await acceptor_->async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
    if (*closed || ec == asio::error::operation_aborted)
      co_return;
    if (ec)
      continue;
    asio::co_spawn(engine_.io(), session(std::move(socket)), asio::detached);
  }
}

namespace {

void log_call(const std::string& path_file, const Request& req, const std::string& path,
              const std::string& query, unsigned status) {
  if (path_file.empty())
    return;
  std::ofstream out(path_file, std::ios::app);
  out << json{{"method", std::string(req.method_string())},
              {"path", path},
              {"query", query},
              {"body", req.body()},
              {"status", status}}
             .dump()
      << "\n";
}

// One /traffic sample every second until the peer goes away.
class TrafficSampler {
 public:
  explicit TrafficSampler(Engine& e) : e_(e), last_(e.tracker().counters()) {}
  std::string next() {
    uint64_t up = 0;
    uint64_t down = 0;
    if (auto fixed = e_.faults().traffic) {
      up = fixed->first;
      down = fixed->second;
    } else {
      auto now = e_.tracker().counters();
      up = now.up - last_.up;
      down = now.down - last_.down;
      last_ = now;
    }
    return ojson{{"up", up}, {"down", down}}.dump() + "\n";
  }

 private:
  Engine& e_;
  TrafficCounters last_;
};

}  // namespace

awaitable<void> ClashApi::session(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  Handler handler(engine_);
  const auto& api = engine_.options().clash_api;
  CorsPolicy policy{api.allow_origin, api.allow_private_network};
  try {
    while (true) {
      Request req;
      http::request_parser<http::string_body> parser;
      parser.body_limit(1 << 20);
      co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
      req = parser.release();
      std::string target(req.target());
      auto qmark = target.find('?');
      std::string raw_path = target.substr(0, qmark);
      std::string raw_query = qmark == std::string::npos ? std::string() : target.substr(qmark + 1);
      auto query = parse_query(raw_query);
      auto seg = split_path(raw_path);
      std::string method(req.method_string());

      CorsRequest cr{method, std::string(req[http::field::origin]),
                     std::string(req["Access-Control-Request-Method"]),
                     std::string(req["Access-Control-Request-Headers"]),
                     std::string(req["Access-Control-Request-Private-Network"])};
      Reply reply;
      bool is_ws = req[http::field::upgrade] == "websocket";
      if (is_preflight(cr)) {
        reply = {200, "", "", preflight_headers(cr, policy)};
      } else {
        auto allowed = Handler::allowed_methods(seg);
        if (allowed.empty()) {
          reply = not_found_page();
        } else if (!method_listed(allowed, method)) {
          reply = {405, "", "", {{"Allow", allowed}}};
        } else if (!authorized(req, api.secret, query)) {
          reply = message(401, "Unauthorized");
        } else if (seg.size() == 1 &&
                   (seg[0] == "traffic" || seg[0] == "logs" || seg[0] == "memory")) {
          log_call(engine_.faults().call_log, req, raw_path, raw_query, is_ws ? 101 : 200);
          auto cors = actual_headers(cr, policy);
          TrafficSampler sampler(engine_);
          bool traffic = seg[0] == "traffic";
          asio::steady_timer timer(engine_.io());
          auto closed = closed_;
          if (is_ws) {
            auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(std::move(stream));
            ws->set_option(websocket::stream_base::decorator([cors](websocket::response_type& res) {
              for (const auto& [k, v] : cors)
                res.insert(k, v);
            }));
            co_await ws->async_accept(req, asio::use_awaitable);
            ws->text(true);
            // Reading in the background notices a client that closes.
            auto gone = std::make_shared<bool>(false);
            asio::co_spawn(
                engine_.io(),
                [ws, gone]() -> awaitable<void> {
                  beast::flat_buffer b;
                  try {
                    while (true) {
                      co_await ws->async_read(b, asio::use_awaitable);
                      b.clear();
                    }
                  } catch (...) {
                  }
                  *gone = true;
                },
                asio::detached);
            while (!*gone && !*closed) {
              timer.expires_after(std::chrono::seconds(1));
              co_await timer.async_wait(asio::use_awaitable);
              if (*gone || *closed)
                break;
              if (!traffic)
                continue;
              const std::string sample = sampler.next();
              co_await ws->async_write(asio::buffer(sample), asio::use_awaitable);
            }
            boost::system::error_code ec;
            beast::get_lowest_layer(*ws).socket().close(ec);
            co_return;
          }
          std::string head =
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n";
          for (const auto& [k, v] : cors)
            head.append(k).append(": ").append(v).append("\r\n");
          head += "\r\n";
          auto& sock = stream.socket();
          co_await asio::async_write(sock, asio::buffer(head), asio::use_awaitable);
          while (!*closed) {
            timer.expires_after(std::chrono::seconds(1));
            co_await timer.async_wait(asio::use_awaitable);
            if (*closed || !traffic)
              continue;
            auto line = sampler.next();
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", line.size());
            const std::string chunk = std::string(size) + line + "\r\n";
            co_await asio::async_write(sock, asio::buffer(chunk), asio::use_awaitable);
          }
          co_return;
        } else {
          reply = co_await handler.dispatch(method, seg, query, req.body());
          if (reply.status == 0)
            reply = {405, "", "", {{"Allow", allowed}}};
        }
      }
      log_call(engine_.faults().call_log, req, raw_path, raw_query, reply.status);
      http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
      res.set(http::field::date, [] {
        char buf[64];
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        return std::string(buf);
      }());
      auto cors = is_preflight(cr) ? HeaderList{} : actual_headers(cr, policy);
      for (const auto& [k, v] : cors)
        res.insert(k, v);
      for (const auto& [k, v] : reply.headers)
        res.insert(k, v);
      if (!reply.content_type.empty())
        res.set(http::field::content_type, reply.content_type);
      res.body() = reply.body;
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      co_await http::async_write(stream, res, asio::use_awaitable);
      if (!req.keep_alive())
        break;
    }
  } catch (const std::exception&) {
    // The peer went away or sent something that is not HTTP.
  }
  boost::system::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace sbsub
