// Restoring the system DNS settings that a TUN run saved in "dns-backup.txt"
// and could not put back (the host and its root wrapper ended abruptly).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/app.h"

namespace orvyn::singbox {

/// What a backup file asks for.
struct DnsRestorePlan {
  /// One "/usr/sbin/networksetup -setdnsservers ..." command per usable line.
  std::vector<std::string> commands;
  /// Lines whose servers field is neither IP addresses nor the word Empty (or that hold a NUL):
  /// refused, never run.
  std::vector<std::string> refused;
};

/// True for an IPv4 or IPv6 address (an IPv6 zone such as "%en0" allowed).
bool is_ip_address(std::string_view text);

/// Reads the backup: "<service>\t<servers>" per line (LF or CRLF). Lines without a TAB, with an
/// empty service name or an empty servers field are skipped. The service name is shell-quoted;
/// each address becomes its own quoted argument; Empty stays the bare word.
DnsRestorePlan plan_dns_restore(std::string_view backup);

/// Runs the restore of a leftover backup as the user, or elevated when that fails; deletes the
/// backup after success (or when it holds no usable line) unless a line was refused.
void restore_leftover_macos_dns(shell::App& app);

}  // namespace orvyn::singbox
