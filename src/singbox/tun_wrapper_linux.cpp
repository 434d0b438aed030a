// The Linux root wrapper, its text run as root through pkexec (and kept as the
// record "tun-up.sh"). The engine sets up the TUN routes and firewall rules
// itself and removes them when it ends on SIGTERM; the guard removes them too
// once the engine is gone, for an engine that was killed or crashed, and the
// next start repairs what a guard that never finished left behind.
#include <string>

#include "singbox/tun_wrapper.h"

namespace orvyn::singbox {

namespace {

constexpr std::string_view kLinuxTemplate = R"SH(
#!/bin/sh
# ORVYNJS TUN wrapper: run as root through pkexec; owns the sing-box engine's lifetime.
set -u
umask 022

SING_BOX={}
CONFIG={}
WORK_DIR={}
RUN_DIR={}
PID_FILE={}
STOP_FLAG={}
LOG_FILE={}
BOX_LOG={}
APP_PID={}
APP_UID={}
GRACE_STEPS={}

# Root creates files only in a folder it makes afresh for this run: mkdir never follows a link and
# fails when anything has the name. Once inside (root's folder, right below the working
# directory) PID_FILE and LOG_FILE are relative, whatever happens to the names around it.
mkdir "$RUN_DIR" && cd "$RUN_DIR" && [ -O . ] && [ .. -ef "$WORK_DIR" ] || {
  echo "refused: cannot make the run folder $RUN_DIR" >&2
  exit 1
}
# The engine appends to box.log as root: it must be the user's own plain file, not a link.
if [ -z "$(find "$BOX_LOG" -prune -type f -user "$APP_UID" 2>/dev/null)" ]; then
  echo "refused: $BOX_LOG is not the user's own plain file" >&2
  exit 1
fi

# Engines of this client's own program run by root (any other sing-box on the machine, a system
# service for one, is left alone); a dead one that is not yet reaped has no program.
OWN_ENGINE=$(readlink -f "$SING_BOX")
own_engines() {
  for p in $(/usr/bin/pgrep -U 0 -x sing-box 2>/dev/null); do
    [ "$(readlink -f "/proc/$p/exe" 2>/dev/null)" = "$OWN_ENGINE" ] && echo "$p"
  done
}

# What the engine's TUN sets up and removes when it closes: the rules of its route table (sing-box's
# rule priorities 9000 to 9010), the table (2022) and its nftables table.
restore_network() {
  for family in -4 -6; do
    p=9000
    while [ "$p" -le 9010 ]; do
      n=0
      while [ "$n" -lt 16 ] && /sbin/ip "$family" rule del priority "$p" 2>/dev/null; do
        n=$((n + 1))
      done
      p=$((p + 1))
    done
    /sbin/ip "$family" route flush table 2022 2>/dev/null
  done
  /usr/sbin/nft delete table inet sing-box 2>/dev/null
}

# An engine of an earlier run that its guard has not ended yet: asked to close, then killed.
OLD=$(own_engines)
if [ -n "$OLD" ]; then
  kill $OLD 2>/dev/null
  i=0
  while [ -n "$(own_engines)" ] && [ "$i" -lt "$GRACE_STEPS" ]; do
    sleep 0.2
    i=$((i + 1))
  done
  kill -9 $(own_engines) 2>/dev/null
fi
# What an engine that was killed or crashed left, when its guard could not remove it, and the
# folders of runs whose guard never finished.
restore_network
for d in "$WORK_DIR"/tun-*; do
  [ "$d" != "$RUN_DIR" ] && [ -d "$d" ] && [ ! -L "$d" ] && [ -O "$d" ] && rm -rf "$d"
done

"$SING_BOX" run -c "$CONFIG" -D "$WORK_DIR" >> "$LOG_FILE" 2>&1 &
SB_PID=$!
echo "$SB_PID" > "$PID_FILE"

# Guard: ends the engine when the stop flag appears, when the host is gone or when the engine ends
# by itself. On SIGTERM the engine takes its routes and firewall rules away; it gets a few seconds
# for that before SIGKILL, and the guard removes whatever is left once no engine of this program
# runs any more. The run folder goes back to the user; the pid file goes last: the host waits for
# it.
(
  while kill -0 "$SB_PID" 2>/dev/null; do
    [ -f "$STOP_FLAG" ] && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 1
  done
  kill "$SB_PID" 2>/dev/null
  i=0
  while kill -0 "$SB_PID" 2>/dev/null && [ "$i" -lt "$GRACE_STEPS" ]; do
    sleep 0.2
    i=$((i + 1))
  done
  kill -9 "$SB_PID" 2>/dev/null
  i=0
  while kill -0 "$SB_PID" 2>/dev/null && [ "$i" -lt 5 ]; do
    sleep 0.2
    i=$((i + 1))
  done
  [ -z "$(own_engines)" ] && restore_network
  chown "$APP_UID" . "$LOG_FILE" 2>/dev/null
  rm -f "$STOP_FLAG" "$PID_FILE"
) </dev/null >/dev/null 2>&1 &
)SH";

}  // namespace

std::string linux_tun_wrapper(const TunWrapperValues& values, const WrapperTools& tools) {
  return fill_wrapper(
      kLinuxTemplate.substr(1), tools,
      {values.sing_box, values.config, values.work_dir, values.run_dir, values.pid_file,
       values.stop_flag, values.log_file, values.box_log, std::to_string(values.app_pid),
       std::to_string(values.app_uid), std::to_string(kLinuxGuardGraceSeconds * 5)});
}

}  // namespace orvyn::singbox
