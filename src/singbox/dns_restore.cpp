#include "singbox/dns_restore.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fmt/core.h>
#include <algorithm>
#include <cctype>

#include "lib/log.h"
#include "lib/text.h"
#include "shell/store_file.h"
#include "singbox/elevated_run.h"
#include "singbox/file_ops.h"
#include "singbox/work_dir.h"

namespace orvyn::singbox {

namespace {

constexpr std::string_view kNetworksetup = "/usr/sbin/networksetup";
constexpr std::string_view kEmpty = "Empty";

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ascii_space(s[i])) {
      ++i;
    }
    size_t start = i;
    while (i < s.size() && !is_ascii_space(s[i])) {
      ++i;
    }
    if (i > start) {
      out.push_back(s.substr(start, i - start));
    }
  }
  return out;
}

// The servers as shell arguments, or nullopt when the field is anything but addresses or Empty.
std::optional<std::string> server_arguments(std::string_view servers) {
  auto tokens = split_white_space(servers);
  if (tokens.size() == 1 && tokens[0] == kEmpty) {
    return std::string(kEmpty);
  }
  std::string out;
  for (auto t : tokens) {
    if (!is_ip_address(t)) {
      return std::nullopt;
    }
    if (!out.empty()) {
      out.push_back(' ');
    }
    out += shell_quote(t);
  }
  return out;
}

}  // namespace

bool is_ip_address(std::string_view text) {
  std::string s(text);
  if (s.empty()) {
    return false;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    return true;
  }
  std::string zone;
  if (auto pct = s.find('%'); pct != std::string::npos) {
    zone = s.substr(pct + 1);
    s.resize(pct);
    if (zone.empty()) {
      return false;
    }
    for (char c : zone) {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
        return false;
      }
    }
  }
  in6_addr v6{};
  return inet_pton(AF_INET6, s.c_str(), &v6) == 1;
}

DnsRestorePlan plan_dns_restore(std::string_view backup) {
  DnsRestorePlan plan;
  for (auto line : split_lines(backup)) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) {
      continue;
    }
    std::string_view service = line.substr(0, tab);
    std::string_view servers = trim(line.substr(tab + 1));
    if (servers.empty()) {
      continue;
    }
    auto args = server_arguments(servers);
    // A NUL would cut the shell text short when it is handed to the system.
    if (!args || line.find('\0') != std::string_view::npos) {
      plan.refused.emplace_back(line);
      continue;
    }
    plan.commands.push_back(
        fmt::format("{} -setdnsservers {} {}", kNetworksetup, shell_quote(service), *args));
  }
  return plan;
}

void restore_leftover_macos_dns(shell::App& app) {
  auto dir = work_dir(app.paths());
  if (!dir) {
    return;
  }
  auto backup = *dir / kDnsBackup;
  auto bytes = read_file_bytes(backup);
  if (!bytes || !is_valid_utf8(*bytes)) {
    return;
  }
  auto plan = plan_dns_restore(*bytes);
  for (auto line : plan.refused) {
    // The backup lies in a folder the user can write and is restored through a shell,
    // possibly as root: only addresses or Empty are ever put into that shell text.
    std::replace(line.begin(), line.end(), '\0', ' ');
    log::warn(log::kSingbox,
              "restore leftover system DNS: refused backup line (DNS servers must be IP "
              "addresses or Empty), backup kept: {}",
              utf8_lossy(line));
  }
  const bool keep_backup = !plan.refused.empty();
  if (plan.commands.empty()) {
    if (!keep_backup) {
      ::unlink(backup.c_str());
    }
    return;
  }
  std::string joined;
  for (const auto& c : plan.commands) {
    if (!joined.empty()) {
      joined += " && ";
    }
    joined += c;
  }
  auto as_user = app.tools().run(shell::Tool::Sh, {"-c", joined});
  if (!as_user || !as_user->success()) {
    auto elevated = run_elevated(app.tools(), joined);
    if (!elevated || !elevated->success()) {
      log::warn(log::kSingbox, "restore leftover system DNS failed, backup kept");
      return;
    }
  }
  if (keep_backup) {
    // What was restored is not restored again at the next start (nor asked for again as
    // administrator): only the refused lines stay in the backup.
    std::string rest;
    for (const auto& line : plan.refused) {
      rest += line + "\n";
    }
    if (auto kept = shell::write_file_atomically(backup, rest, 0600); !kept) {
      log::warn(log::kSingbox, "restore leftover system DNS: rewrite backup: {}", kept.error());
    }
  } else {
    ::unlink(backup.c_str());
  }
  (void)app.tools().run(shell::Tool::Dscacheutil, {"-flushcache"});
  (void)app.tools().run(shell::Tool::Killall, {"-HUP", "mDNSResponder"});
  log::info(log::kSingbox, "restored leftover system DNS from {}", backup.string());
}

}  // namespace orvyn::singbox
