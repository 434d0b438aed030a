// Small address helpers shared by the configuration and the network code.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sbsub {

/// An IP literal (brackets around IPv6 allowed), or nothing.
std::optional<boost::asio::ip::address> parse_ip_literal(std::string_view text);

/// Splits "host:port" ("[v6]:port" too). Nothing when malformed.
std::optional<std::pair<std::string, uint16_t>> split_host_port(std::string_view text);

/// "host:port", bracketing IPv6 literals.
std::string join_host_port(const std::string& host, uint16_t port);

/// Whether an address is loopback, private, link-local or otherwise not public.
bool is_private_address(const boost::asio::ip::address& a);

}  // namespace sbsub
