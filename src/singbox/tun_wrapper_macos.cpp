// The macOS root wrapper: the template of the text handed to root (and kept as
// the record "tun-up.sh"), each {} filled by a shell-quoted value.
#include "singbox/tun_wrapper.h"

namespace orvyn::singbox {

namespace {

// Character for character the script that runs as root. The values go in where the {} stand,
// each replacing its quotes with quoting of its own (a single quote in a path would otherwise end
// the quoted text early).
constexpr std::string_view kMacosTemplate = R"SH(
#!/bin/sh
# ORVYNJS TUN wrapper：由 osascript 以 root 执行，托管 sing-box 生命周期。
set -u
umask 022

SING_BOX='{}'
CONFIG='{}'
WORK_DIR='{}'
RUN_DIR='{}'
PID_FILE='{}'
STOP_FLAG='{}'
LOG_FILE='{}'
DNS_BACKUP='{}'
BOX_LOG='{}'
TAB=$(printf '\t')
APP_PID={}
APP_UID={}
IFACE='{}'
GATEWAY='{}'

# root 只在本次新建的运行目录里建文件：mkdir 不跟随链接，同名项已存在即失败；
# 进入后确认它属于 root、就在工作目录之下，此后 PID_FILE、LOG_FILE 都是其中的相对路径。
mkdir "$RUN_DIR" && cd "$RUN_DIR" && [ -O . ] && [ .. -ef "$WORK_DIR" ] || {
  echo "refused: cannot make the run folder $RUN_DIR" >&2
  exit 1
}
# sing-box 以 root 追加写 box.log：它必须是用户自己的普通文件（不是链接）
if [ -z "$(find "$BOX_LOG" -prune -type f -user "$APP_UID" 2>/dev/null)" ]; then
  echo "refused: $BOX_LOG is not the user's own plain file" >&2
  exit 1
fi

# 备份里的 DNS 只认 IP 地址或 Empty（与主 App 的恢复同一规则），其余内容不交给 networksetup
dns_servers_ok() {
  set -f
  set -- $1
  [ "$#" -gt 0 ] || return 1
  [ "$#" -eq 1 ] && [ "$1" = Empty ] && return 0
  for s in "$@"; do
    case "$s" in
      *:*) a=${s%%%*} ;;
      *) a=$s ;;
    esac
    z=${s#"$a"}
    case "$a" in
      *::*::*) return 1 ;;
      *:*) case "$a" in *[!0-9A-Fa-f:.]*) return 1 ;; esac ;;
      *.*.*.*) case "$a" in *[!0-9.]*|*.*.*.*.*|*..*|.*|*.) return 1 ;; esac ;;
      *) return 1 ;;
    esac
    case "$z" in
      '') ;;
      %|%*[!0-9A-Za-z]*) return 1 ;;
    esac
  done
  return 0
}

# 清掉残留 sing-box（含旧 root 进程）与已废弃的 setuid helper
/usr/bin/pkill -x sing-box 2>/dev/null
rm -f '/Library/Application Support/ORVYNJS/orvynjs-helper'

"$SING_BOX" run -c "$CONFIG" -D "$WORK_DIR" >> "$LOG_FILE" 2>&1 &
SB_PID=$!
echo "$SB_PID" > "$PID_FILE"

if [ -n "$IFACE" ]; then
  /sbin/route add -ifscope "$IFACE" default "$GATEWAY" >/dev/null 2>&1
fi

# 接管系统 DNS：mDNSResponder 的查询按接口 scoped 直发物理网卡，绕过 TUN 的
# hijack-dns 而被污染；改指 TUN 网关 172.19.0.1 后查询必经 sing-box。
# 备份已存在时不覆盖（崩溃残留），保证里面永远是真正的原始 DNS。
# 备份先写在运行目录里，写完再改名到工作目录（改名不跟随那里的链接）。
if [ ! -f "$DNS_BACKUP" ]; then
  /usr/sbin/networksetup -listallnetworkservices 2>/dev/null | tail -n +2 | grep -v '^\*' |
  while IFS= read -r service; do
    servers=$(/usr/sbin/networksetup -getdnsservers "$service" 2>/dev/null | tr '\n' ' ')
    case "$servers" in
      *"aren't any"*) servers='Empty' ;;
    esac
    printf '%s\t%s\n' "$service" "$servers" >> dns-backup.txt
  done
  [ -f dns-backup.txt ] && mv -f dns-backup.txt "$DNS_BACKUP"
fi
while IFS="$TAB" read -r service servers; do
  /usr/sbin/networksetup -setdnsservers "$service" 172.19.0.1 >/dev/null 2>&1
done < "$DNS_BACKUP"
/usr/bin/dscacheutil -flushcache
/usr/bin/killall -HUP mDNSResponder 2>/dev/null

# 守护循环：停止标记出现 / 主 App 退出 / sing-box 自行退出时收尾
(
  while kill -0 "$SB_PID" 2>/dev/null; do
    [ -f "$STOP_FLAG" ] && break
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 1
  done
  kill "$SB_PID" 2>/dev/null
  sleep 1
  kill -9 "$SB_PID" 2>/dev/null
  if [ -n "$IFACE" ]; then
    /sbin/route delete -ifscope "$IFACE" default "$GATEWAY" >/dev/null 2>&1
  fi
  if [ -f "$DNS_BACKUP" ]; then
    while IFS="$TAB" read -r service servers; do
      dns_servers_ok "$servers" || continue
      # $servers 故意不加引号：多个 DNS 需拆成多个参数；无自定义时为 Empty
      /usr/sbin/networksetup -setdnsservers "$service" $servers >/dev/null 2>&1
    done < "$DNS_BACKUP"
    rm -f "$DNS_BACKUP"
    /usr/bin/dscacheutil -flushcache
    /usr/bin/killall -HUP mDNSResponder 2>/dev/null
  fi
  # 运行目录交还用户（下次启动时由用户自己删除）；pid 文件最后删除：主 App 在等它
  chown "$APP_UID" . "$LOG_FILE" 2>/dev/null
  rm -f "$STOP_FLAG" "$PID_FILE"
) </dev/null >/dev/null 2>&1 &
)SH";

}  // namespace

std::string macos_tun_wrapper(const TunWrapperValues& values, const WrapperTools& tools) {
  return fill_wrapper(kMacosTemplate.substr(1), tools,
                      {values.sing_box, values.config, values.work_dir, values.run_dir,
                       values.pid_file, values.stop_flag, values.log_file, values.dns_backup,
                       values.box_log, std::to_string(values.app_pid),
                       std::to_string(values.app_uid), values.iface, values.gateway});
}

}  // namespace orvyn::singbox
