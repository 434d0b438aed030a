// Fault injection for tests, read once from the environment. Nothing here is
// active unless its variable is set.
//
//   SBSUB_FATAL=msg             after validation: "FATAL[0000] msg", exit 1
//   SBSUB_EXIT_AFTER_MS=N[:C]   run, then exit with C (default 1) after N ms
//   SBSUB_START_DELAY_MS=N      wait N ms before opening the inbounds
//   SBSUB_API_DELAY_MS=N        wait N ms between the inbounds and the REST port
//   SBSUB_NO_API=1              never open the REST port
//   SBSUB_API_PORT_BUSY=1       fail as if the REST port were taken
//   SBSUB_DELAY=ok:N|timeout|error|map:{"tag":"ok:N"|"timeout"|"error"}
//                               scripted delay-test results instead of probes
//   SBSUB_TRAFFIC=U,D           fixed /traffic samples
//   SBSUB_CLOSE_DELAY_MS=N      take N ms to close after SIGTERM/SIGINT
//   SBSUB_IGNORE_SIGTERM=1      ignore SIGTERM/SIGINT (only SIGKILL ends it)
//   SBSUB_IGNORE_SIGTERM_MS=N   ignore SIGTERM/SIGINT during the first N ms
//   SBSUB_CALL_LOG=path         append one JSON line per REST call
//   SBSUB_DELAY_TEST_URL=url    the default delay-test URL (instead of
//                               https://www.gstatic.com/generate_204)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "options.h"

namespace sbsub {

struct ScriptedDelay {
  enum Kind { kOk, kTimeout, kError } kind = kOk;
  int delay_ms = 50;
};

struct Faults {
  std::optional<std::string> fatal;
  std::optional<int64_t> exit_after_ms;
  int exit_code = 1;
  int64_t start_delay_ms = 0;
  int64_t api_delay_ms = 0;
  bool no_api = false;
  bool api_port_busy = false;
  std::optional<ScriptedDelay> delay;                 // same for every tag
  std::map<std::string, ScriptedDelay> delay_by_tag;  // from map:
  bool delay_scripted = false;
  std::optional<std::pair<uint64_t, uint64_t>> traffic;
  int64_t close_delay_ms = 0;
  bool ignore_sigterm = false;
  int64_t ignore_sigterm_ms = 0;
  std::string call_log;
  std::string delay_test_url;

  /// The scripted result for a tag, if delay tests are scripted.
  [[nodiscard]] std::optional<ScriptedDelay> delay_for(const std::string& tag) const;
};

/// Reads the variables; a malformed value is an error naming the variable.
Result<Faults> read_faults(const EnvLookup& env);

}  // namespace sbsub
