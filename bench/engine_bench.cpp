// Prints the substitute engine's figures: start-up time until the REST port
// answers, and download throughput through the mixed inbound to a local
// server, direct and through a local shadowsocks-libev ss-server.
//
//   engine_bench [MEBIBYTES]   (default 1024; 0: start-up only)
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "engine_process.h"
#include "net_helpers.h"

using nlohmann::json;
using namespace sbtest;
using Clock = std::chrono::steady_clock;

namespace {

// Answers every request with the number of bytes in its path, as fast as
// the socket takes them.
class SourceServer {
 public:
  SourceServer() {
    fd_ = listen_loopback(port_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
          continue;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
          continue;
        std::string rest;
        auto head = read_head(c, rest);
        auto path = head.substr(head.find(' ') + 1);
        size_t n = std::stoull(path.substr(1, path.find(' ') - 1));
        send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) +
                        "\r\nConnection: close\r\n\r\n");
        std::string block(1 << 20, 'x');
        for (size_t sent = 0; sent < n;) {
          size_t k = std::min(block.size(), n - sent);
          if (!send_all(c, block.substr(0, k)))
            break;
          sent += k;
        }
        close(c);
      }
    });
  }
  ~SourceServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  [[nodiscard]] uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Downloads n bytes from the source through a CONNECT tunnel (or directly
// when proxy is 0); returns MiB/s.
double download(uint16_t proxy, uint16_t source, size_t n) {
  auto start = Clock::now();
  int fd = connect_loopback(proxy ? proxy : source, std::chrono::seconds(30));
  if (fd < 0)
    return 0;
  std::string rest;
  if (proxy) {
    send_all(fd, "CONNECT 127.0.0.1:" + std::to_string(source) + " HTTP/1.1\r\n\r\n");
    read_head(fd, rest);
  }
  send_all(fd, "GET /" + std::to_string(n) + " HTTP/1.1\r\nHost: x\r\n\r\n");
  size_t got = rest.size();
  std::vector<char> buf(1 << 20);
  while (true) {
    auto k = recv(fd, buf.data(), buf.size(), 0);
    if (k <= 0)
      break;
    got += static_cast<size_t>(k);
  }
  close(fd);
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (got < n)
    std::fprintf(stderr, "short transfer: %zu of %zu bytes\n", got, n);
  return static_cast<double>(got) / (1 << 20) / secs;
}

json engine_config(uint16_t mixed, uint16_t api, const json& line) {
  json c = {{"log", {{"level", "warn"}}},
            {"inbounds", json::array({{{"type", "mixed"},
                                       {"tag", "mixed-in"},
                                       {"listen", "127.0.0.1"},
                                       {"listen_port", mixed}}})},
            {"outbounds", json::array({line})},
            {"route", {{"final", line["tag"]}}},
            {"experimental",
             {{"clash_api", {{"external_controller", "127.0.0.1:" + std::to_string(api)}}}}}};
  return c;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? std::stoul(argv[1]) : 1024;
  size_t bytes = mib << 20;
  SourceServer source;
  std::printf("substitute engine benchmark (%zu MiB per transfer, loopback)\n", mib);

  // Start-up: spawn until the REST port accepts (inbounds open before it).
  std::vector<double> starts;
  for (int i = 0; i < 7; ++i) {
    uint16_t mixed = free_port();
    uint16_t api = free_port();
    auto t0 = Clock::now();
    Engine engine(engine_config(mixed, api, {{"type", "direct"}, {"tag", "direct"}}));
    if (!wait_listening(api, std::chrono::seconds(5))) {
      std::fprintf(stderr, "engine did not start: %s\n", engine.process().stderr_text().c_str());
      return 1;
    }
    starts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    engine.process().signal(SIGTERM);
    engine.process().wait(std::chrono::seconds(5));
  }
  std::printf("start-up to listeners up: median %.1f ms (min %.1f, max %.1f, 7 runs)\n",
              median(starts), *std::min_element(starts.begin(), starts.end()),
              *std::max_element(starts.begin(), starts.end()));
  // The same figures for bench/run, one JSON line.
  std::printf("{\"bench\":\"engine\",\"startMs\":%s}\n", json(starts).dump().c_str());
  std::fflush(stdout);
  if (mib == 0) {
    return 0;  // start-up only
  }

  std::printf("baseline without the engine:   %8.0f MiB/s\n", download(0, source.port(), bytes));
  {
    uint16_t mixed = free_port();
    uint16_t api = free_port();
    Engine engine(engine_config(mixed, api, {{"type", "direct"}, {"tag", "direct"}}));
    wait_listening(api, std::chrono::seconds(5));
    std::printf("mixed inbound, direct:          %8.0f MiB/s\n",
                download(mixed, source.port(), bytes));
  }
  if (!std::filesystem::exists("/usr/bin/ss-server")) {
    std::printf("shadowsocks: skipped (ss-server missing)\n");
    return 0;
  }
  for (const char* method : {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"}) {
    TempFolder dir;
    uint16_t ss_port = free_port();
    ChildProcess ss({"/usr/bin/ss-server", "-s", "127.0.0.1", "-p", std::to_string(ss_port), "-k",
                     "bench", "-m", method},
                    {}, dir.path());
    wait_listening(ss_port, std::chrono::seconds(5));
    uint16_t mixed = free_port();
    uint16_t api = free_port();
    Engine engine(engine_config(mixed, api,
                                {{"type", "shadowsocks"},
                                 {"tag", "ss"},
                                 {"server", "127.0.0.1"},
                                 {"server_port", ss_port},
                                 {"method", method},
                                 {"password", "bench"}}));
    wait_listening(api, std::chrono::seconds(5));
    std::printf("mixed inbound, shadowsocks %-22s %8.0f MiB/s\n", method,
                download(mixed, source.port(), bytes));
    ss.signal(SIGTERM);
    ss.wait(std::chrono::seconds(5));
  }
  return 0;
}
