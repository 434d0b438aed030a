// The Linux root wrapper "tun-up.sh", run as root through pkexec. The engine
// sets up the TUN routes and firewall rules itself and removes them when it
// ends on SIGTERM; the wrapper changes nothing else on the system.
#include "singbox/tun_wrapper.h"

namespace orvyn::singbox {

namespace {

constexpr std::string_view kLinuxTemplate = R"SH(
#!/bin/sh
# ORVYNJS TUN wrapper: run as root through pkexec; owns the sing-box engine's lifetime.
set -u

SING_BOX={}
CONFIG={}
WORK_DIR={}
PID_FILE={}
STOP_FLAG={}
LOG_FILE={}
APP_PID={}

# An engine of an earlier run that its guard has not ended yet: root's, and only this client's own
# program (any other sing-box on the machine, a system service for one, is left alone).
OWN_ENGINE=$(readlink -f "$SING_BOX")
for p in $(/usr/bin/pgrep -U 0 -x sing-box 2>/dev/null); do
  [ "$(readlink -f "/proc/$p/exe" 2>/dev/null)" = "$OWN_ENGINE" ] && kill "$p" 2>/dev/null
done
rm -f "$STOP_FLAG" "$PID_FILE"

"$SING_BOX" run -c "$CONFIG" -D "$WORK_DIR" >> "$LOG_FILE" 2>&1 &
SB_PID=$!
echo "$SB_PID" > "$PID_FILE"

# Guard: ends the engine when the stop flag appears, when the host is gone or when the engine ends
# by itself. On SIGTERM the engine takes its routes and firewall rules away: it gets ten seconds
# for that before SIGKILL. The pid file goes last: the host waits for it.
(
  while kill -0 "$SB_PID" 2>/dev/null; do
    [ -f "$STOP_FLAG" ] && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 1
  done
  kill "$SB_PID" 2>/dev/null
  i=0
  while kill -0 "$SB_PID" 2>/dev/null && [ "$i" -lt 50 ]; do
    sleep 0.2
    i=$((i + 1))
  done
  kill -9 "$SB_PID" 2>/dev/null
  rm -f "$STOP_FLAG" "$PID_FILE"
) </dev/null >/dev/null 2>&1 &
)SH";

}  // namespace

std::string linux_tun_wrapper(const TunWrapperValues& values, const WrapperTools& tools) {
  return fill_wrapper(kLinuxTemplate.substr(1), tools,
                      {values.sing_box, values.config, values.work_dir, values.pid_file,
                       values.stop_flag, values.log_file, std::to_string(values.app_pid)});
}

}  // namespace orvyn::singbox
