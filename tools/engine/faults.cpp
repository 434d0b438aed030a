#include "faults.h"

#include <charconv>

namespace sbsub {

namespace {

std::optional<int64_t> parse_int(std::string_view s) {
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || ptr != s.data() + s.size() || v < 0)
    return std::nullopt;
  return v;
}

std::optional<ScriptedDelay> parse_delay(std::string_view s) {
  if (s == "timeout")
    return ScriptedDelay{ScriptedDelay::kTimeout, 0};
  if (s == "error")
    return ScriptedDelay{ScriptedDelay::kError, 0};
  if (s.substr(0, 3) == "ok:") {
    auto n = parse_int(s.substr(3));
    if (n && *n <= 65535)
      return ScriptedDelay{ScriptedDelay::kOk, static_cast<int>(*n)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<ScriptedDelay> Faults::delay_for(const std::string& tag) const {
  if (!delay_scripted)
    return std::nullopt;
  if (auto it = delay_by_tag.find(tag); it != delay_by_tag.end())
    return it->second;
  if (delay)
    return delay;
  return ScriptedDelay{ScriptedDelay::kOk, 50};
}

Result<Faults> read_faults(const EnvLookup& env) {
  Faults f;
  auto get = [&](const char* name) -> std::optional<std::string> {
    const char* v = env(name);
    if (v == nullptr)
      return std::nullopt;
    return std::string(v);
  };
  auto bad = [](const char* name, const std::string& v) {
    return Err(std::string("invalid ") + name + ": " + v);
  };
  auto ms = [&](const char* name, int64_t& out) -> Status {
    if (auto v = get(name)) {
      auto n = parse_int(*v);
      if (!n)
        return bad(name, *v);
      out = *n;
    }
    return Ok();
  };
  f.fatal = get("SBSUB_FATAL");
  if (auto v = get("SBSUB_EXIT_AFTER_MS")) {
    auto colon = v->find(':');
    auto n = parse_int(std::string_view(*v).substr(0, colon));
    if (!n)
      return bad("SBSUB_EXIT_AFTER_MS", *v);
    f.exit_after_ms = *n;
    if (colon != std::string::npos) {
      auto code = parse_int(std::string_view(*v).substr(colon + 1));
      if (!code || *code > 255)
        return bad("SBSUB_EXIT_AFTER_MS", *v);
      f.exit_code = static_cast<int>(*code);
    }
  }
  for (auto [name, target] : {std::pair{"SBSUB_START_DELAY_MS", &f.start_delay_ms},
                              std::pair{"SBSUB_API_DELAY_MS", &f.api_delay_ms},
                              std::pair{"SBSUB_CLOSE_DELAY_MS", &f.close_delay_ms},
                              std::pair{"SBSUB_IGNORE_SIGTERM_MS", &f.ignore_sigterm_ms}}) {
    if (auto st = ms(name, *target); !st)
      return std::move(st).take_error();
  }
  f.no_api = get("SBSUB_NO_API").value_or("") == "1";
  f.api_port_busy = get("SBSUB_API_PORT_BUSY").value_or("") == "1";
  f.ignore_sigterm = get("SBSUB_IGNORE_SIGTERM").value_or("") == "1";
  if (auto v = get("SBSUB_DELAY")) {
    f.delay_scripted = true;
    if (v->rfind("map:", 0) == 0) {
      auto doc = json::parse(v->substr(4), nullptr, false);
      if (!doc.is_object())
        return bad("SBSUB_DELAY", *v);
      for (const auto& [tag, value] : doc.items()) {
        auto d = value.is_string() ? parse_delay(value.get<std::string>()) : std::nullopt;
        if (!d)
          return bad("SBSUB_DELAY", *v);
        f.delay_by_tag[tag] = *d;
      }
    } else {
      f.delay = parse_delay(*v);
      if (!f.delay)
        return bad("SBSUB_DELAY", *v);
    }
  }
  if (auto v = get("SBSUB_TRAFFIC")) {
    auto comma = v->find(',');
    auto up = parse_int(std::string_view(*v).substr(0, comma));
    auto down = comma == std::string::npos ? std::nullopt
                                           : parse_int(std::string_view(*v).substr(comma + 1));
    if (!up || !down)
      return bad("SBSUB_TRAFFIC", *v);
    f.traffic = std::make_pair(static_cast<uint64_t>(*up), static_cast<uint64_t>(*down));
  }
  f.call_log = get("SBSUB_CALL_LOG").value_or("");
  f.delay_test_url = get("SBSUB_DELAY_TEST_URL").value_or("");
  return f;
}

}  // namespace sbsub
