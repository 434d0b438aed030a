// Accuracy of the TCP probe `tcp_ping` against a known added delay.
//
// tc netem is not always there (minimal kernels lack it), so the delay is made
// in user space: inside a network namespace of the benchmark's own, a TUN
// interface carries 10.254.0.0/24; a responder thread reads the probe's SYN
// from it and answers with a SYN-ACK exactly D ms after the SYN arrived (and
// with a RST to the FIN that follows). The probe's handshake therefore takes
// D ms plus the kernel's and the responder's own time. A delayed accept()
// would change nothing: the kernel completes the handshake before accept.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "isolated_network.h"
#include "latency/tcp_ping.h"

namespace {

using namespace std::chrono_literals;
using orvyn::bench::micros;
using orvyn::bench::summarize;

constexpr const char* kTunName = "orvyn-delay0";
constexpr const char* kTunAddress = "10.254.0.1";
constexpr const char* kPeerAddress = "10.254.0.2";  // answered by the responder
constexpr std::uint16_t kPeerPort = 443;
constexpr int kRuns = 40;

std::uint16_t checksum(const std::uint8_t* data, size_t len, std::uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < len; i += 2) {
    sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  }
  if (len % 2 != 0) {
    sum += static_cast<std::uint32_t>(data[len - 1] << 8);
  }
  while (sum >> 16 != 0) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<std::uint16_t>(~sum);
}

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, static_cast<std::uint16_t>(v >> 16));
  put16(p + 2, static_cast<std::uint16_t>(v));
}

/// An IPv4/TCP segment without options or payload, answering `in` (addresses and ports swapped).
std::vector<std::uint8_t> answer(const std::uint8_t* in, size_t ihl, std::uint8_t flags,
                                 std::uint32_t seq, std::uint32_t ack) {
  std::vector<std::uint8_t> out(40, 0);
  std::uint8_t* ip = out.data();
  std::uint8_t* tcp = ip + 20;
  const std::uint8_t* in_tcp = in + ihl;
  ip[0] = 0x45;
  put16(ip + 2, 40);
  ip[8] = 64;  // TTL
  ip[9] = IPPROTO_TCP;
  std::memcpy(ip + 12, in + 16, 4);  // source: the SYN's destination
  std::memcpy(ip + 16, in + 12, 4);
  put16(ip + 10, checksum(ip, 20));
  std::memcpy(tcp, in_tcp + 2, 2);
  std::memcpy(tcp + 2, in_tcp, 2);
  put32(tcp + 4, seq);
  put32(tcp + 8, ack);
  tcp[12] = 5 << 4;
  tcp[13] = flags;
  put16(tcp + 14, 65535);
  std::uint8_t pseudo[12];
  std::memcpy(pseudo, ip + 12, 8);
  pseudo[8] = 0;
  pseudo[9] = IPPROTO_TCP;
  put16(pseudo + 10, 20);
  std::uint32_t sum = 0;
  for (int i = 0; i < 12; i += 2) {
    sum += static_cast<std::uint32_t>(pseudo[i] << 8 | pseudo[i + 1]);
  }
  put16(tcp + 16, checksum(tcp, 20, sum));
  return out;
}

class DelayedResponder {
 public:
  explicit DelayedResponder(int tun) : tun_(tun), thread_([this] { loop(); }) {}
  ~DelayedResponder() {
    stop_ = true;
    thread_.join();
  }
  void set_delay(std::chrono::milliseconds d) { delay_us_ = d.count() * 1000; }

 private:
  void loop() {
    std::uint8_t buf[2048];
    while (!stop_) {
      pollfd p{tun_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) {
        continue;
      }
      ssize_t n = ::read(tun_, buf, sizeof buf);
      auto arrived = std::chrono::steady_clock::now();
      if (n < 40 || (buf[0] >> 4) != 4 || buf[9] != IPPROTO_TCP) {
        continue;
      }
      size_t ihl = static_cast<size_t>(buf[0] & 0x0F) * 4;
      const std::uint8_t* tcp = buf + ihl;
      std::uint8_t flags = tcp[13];
      constexpr std::uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;
      std::vector<std::uint8_t> out;
      if ((flags & kSyn) != 0 && (flags & kAck) == 0) {
        std::this_thread::sleep_until(arrived + std::chrono::microseconds(delay_us_.load()));
        out = answer(buf, ihl, kSyn | kAck, 0x10000000, be32(tcp + 4) + 1);
      } else if ((flags & kFin) != 0) {
        out = answer(buf, ihl, kRst, be32(tcp + 8), 0);
      } else {
        (void)kRst;
        continue;
      }
      (void)!::write(tun_, out.data(), out.size());
    }
  }

  int tun_;
  std::atomic<bool> stop_{false};
  std::atomic<long> delay_us_{0};
  std::thread thread_;
};

/// The TUN interface, up with 10.254.0.1/24; -1 and a printed reason on failure.
int open_tun() {
  int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (tun < 0) {
    std::printf("skipped: /dev/net/tun: %s\n", std::strerror(errno));
    return -1;
  }
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, kTunName, IFNAMSIZ - 1);
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  auto* addr = reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr);
  bool ok = ::ioctl(tun, TUNSETIFF, &ifr) == 0;
  ifr.ifr_flags = 0;
  addr->sin_family = AF_INET;
  ok = ok && inet_pton(AF_INET, kTunAddress, &addr->sin_addr) == 1 &&
       ::ioctl(s, SIOCSIFADDR, &ifr) == 0;
  ok = ok && inet_pton(AF_INET, "255.255.255.0", &addr->sin_addr) == 1 &&
       ::ioctl(s, SIOCSIFNETMASK, &ifr) == 0;
  ok = ok && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  if (!ok) {
    std::printf("skipped: cannot set up the TUN interface: %s\n", std::strerror(errno));
    ::close(tun);
    tun = -1;
  }
  ::close(s);
  return tun;
}

/// A loopback listener that accepts and closes at once, with a deep queue.
class AcceptAndClose {
 public:
  AcceptAndClose() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd_, 4096);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
          int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (c >= 0) {
            ::close(c);
          }
        }
      }
    });
  }
  ~AcceptAndClose() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void loopback_baseline() {
  AcceptAndClose server;
  std::vector<double> reported;
  std::vector<double> wall;
  for (int i = 0; i < 200; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = orvyn::latency::tcp_ping_blocking("127.0.0.1", server.port(), 1000);
    wall.push_back(micros(std::chrono::steady_clock::now() - t0));
    if (!r) {
      std::printf("probe failed: %s\n", r.error().c_str());
    }
    reported.push_back(r.ok() ? static_cast<double>(*r) : -1);
  }
  auto rep = summarize(reported);
  auto w = summarize(wall);
  std::printf(
      "loopback listener (200 probes): reported ms min %.0f median %.0f max %.0f; "
      "call time us median %.0f p90 %.0f\n\n",
      rep.min, rep.median, rep.max, w.median, w.p90);
}

}  // namespace

int main() {
  orvyn::testing::IsolatedNetwork net;
  if (!net.ready()) {
    std::printf("skipped: no network namespace of its own: %s\n", net.error().c_str());
    return 0;
  }
  loopback_baseline();
  int tun = open_tun();
  if (tun < 0) {
    return 0;
  }
  {
    DelayedResponder responder(tun);
    std::printf("added handshake delay (SYN-ACK held back by a TUN responder), %d probes each\n",
                kRuns);
    std::printf("%8s | %27s | %33s\n", "", "reported ms", "call time - added delay (us)");
    std::printf("%8s | %8s %8s %8s | %10s %10s %10s\n", "added", "min", "median", "max", "min",
                "median", "max");
    for (int delay : {0, 1, 5, 20, 50, 100, 250}) {
      responder.set_delay(std::chrono::milliseconds(delay));
      std::vector<double> reported;
      std::vector<double> excess;
      int failures = 0;
      for (int i = 0; i < kRuns; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = orvyn::latency::tcp_ping_blocking(kPeerAddress, kPeerPort, 2000);
        auto took = micros(std::chrono::steady_clock::now() - t0);
        if (!r) {
          ++failures;
          continue;
        }
        reported.push_back(static_cast<double>(*r));
        excess.push_back(took - delay * 1000.0);
      }
      auto rep = summarize(reported);
      auto ex = summarize(excess);
      std::printf("%6d ms | %8.0f %8.0f %8.0f | %10.0f %10.0f %10.0f%s\n", delay, rep.min,
                  rep.median, rep.max, ex.min, ex.median, ex.max,
                  failures != 0 ? (" (" + std::to_string(failures) + " failed)").c_str() : "");
    }

    std::printf("\ntimeout accuracy (added delay 300 ms, probe limit below it), %d probes each\n",
                kRuns / 4);
    responder.set_delay(300ms);
    for (int limit : {1, 10, 50, 100}) {
      std::vector<double> over;
      std::string text;
      for (int i = 0; i < kRuns / 4; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = orvyn::latency::tcp_ping_blocking(kPeerAddress, kPeerPort, limit);
        over.push_back(micros(std::chrono::steady_clock::now() - t0) - limit * 1000.0);
        text = r ? "answered" : r.error();
      }
      auto o = summarize(over);
      std::printf("  limit %4d ms: \"%s\", returned after limit + %.0f us median (max %.0f us)\n",
                  limit, text.c_str(), o.median, o.max);
    }
  }
  ::close(tun);
  return 0;
}
