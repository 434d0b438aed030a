#include "net_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace sbtest {

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

void set_timeout(int fd, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = t.count() / 1000;
  tv.tv_usec = (t.count() % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string lower(std::string s) {
  for (auto& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

HttpResponse finish_request(int fd, const std::string& request) {
  HttpResponse r;
  if (fd < 0)
    return r;
  if (send_all(fd, request))
    r = parse_response(read_all(fd));
  close(fd);
  return r;
}

std::string get_request(const std::string& target, const std::string& host_header) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host_header + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

int connect_loopback(uint16_t port, std::chrono::milliseconds timeout) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  auto a = loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  set_timeout(fd, timeout);
  return fd;
}

bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    auto n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    auto n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string read_head(int fd, std::string& rest) {
  std::string data;
  char buf[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    auto n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      return data;
    data.append(buf, static_cast<size_t>(n));
  }
  auto end = data.find("\r\n\r\n") + 4;
  rest = data.substr(end);
  return data.substr(0, end);
}

bool port_is_free(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  auto a = loopback(port);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0;
  close(fd);
  return ok;
}

bool wait_listening(uint16_t port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = connect_loopback(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  auto a = loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

int listen_loopback(uint16_t& port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  auto a = loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, backlog);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

HttpResponse parse_response(const std::string& raw) {
  HttpResponse r;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos || raw.rfind("HTTP/", 0) != 0)
    return r;
  r.raw_head = raw.substr(0, end + 4);
  r.body = raw.substr(end + 4);
  r.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
  size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    auto line_end = raw.find("\r\n", pos);
    auto line = raw.substr(pos, line_end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      auto value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      auto name = lower(line.substr(0, colon));
      if (r.headers.count(name)) {
        r.headers[name] += ", " + value;
      } else {
        r.headers[name] = value;
      }
    }
    pos = line_end + 2;
  }
  return r;
}

HttpResponse http_request(uint16_t port, const std::string& method, const std::string& target,
                          const std::string& body, const std::vector<std::string>& extra_headers) {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  for (const auto& h : extra_headers)
    req += h + "\r\n";
  if (!body.empty() || method == "PUT" || method == "PATCH") {
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n" + body;
  return finish_request(connect_loopback(port), req);
}

HttpResponse get_via_http_proxy(uint16_t proxy, const std::string& host, uint16_t port,
                                const std::string& path) {
  std::string authority = host + ":" + std::to_string(port);
  return finish_request(connect_loopback(proxy),
                        get_request("http://" + authority + path, authority));
}

HttpResponse get_via_connect(uint16_t proxy, const std::string& host, uint16_t port,
                             const std::string& path) {
  int fd = connect_loopback(proxy);
  if (fd < 0)
    return {};
  std::string authority = host + ":" + std::to_string(port);
  send_all(fd, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
  std::string rest;
  auto head = read_head(fd, rest);
  auto answer = parse_response(head);
  if (answer.status != 200) {
    close(fd);
    return answer;
  }
  send_all(fd, get_request(path, authority));
  auto r = parse_response(rest + read_all(fd));
  close(fd);
  return r;
}

HttpResponse get_via_socks5(uint16_t proxy, const std::string& host, uint16_t port,
                            const std::string& path) {
  int fd = connect_loopback(proxy);
  if (fd < 0)
    return {};
  char reply[16];
  std::string req("\x05\x01\x00", 3);
  send_all(fd, req);
  if (recv(fd, reply, 2, MSG_WAITALL) != 2 || reply[1] != 0) {
    close(fd);
    return {};
  }
  std::string connect("\x05\x01\x00\x03", 4);
  connect.push_back(static_cast<char>(host.size()));
  connect += host;
  connect.push_back(static_cast<char>(port >> 8));
  connect.push_back(static_cast<char>(port & 0xff));
  send_all(fd, connect);
  if (recv(fd, reply, 10, MSG_WAITALL) != 10 || reply[1] != 0) {
    close(fd);
    HttpResponse failed;
    failed.status = -static_cast<int>(static_cast<uint8_t>(reply[1]));
    return failed;
  }
  return finish_request(fd, get_request(path, host + ":" + std::to_string(port)));
}

OriginServer::OriginServer(std::string name) : name_(std::move(name)) {
  listen_fd_ = listen_loopback(port_, 64);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0)
        continue;
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

OriginServer::~OriginServer() {
  stop_ = true;
  thread_.join();
  for (auto& w : workers_)
    w.join();
  close(listen_fd_);
}

void OriginServer::serve(int fd) {
  set_timeout(fd, std::chrono::seconds(5));
  std::string rest;
  auto head = read_head(fd, rest);
  if (head.empty()) {
    close(fd);
    return;
  }
  ++requests_;
  auto sp1 = head.find(' ');
  auto sp2 = head.find(' ', sp1 + 1);
  std::string method = head.substr(0, sp1);
  std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  auto reply = [&](int code, const std::string& body) {
    std::string r = "HTTP/1.1 " + std::to_string(code) +
                    " X\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n";
    if (method != "HEAD")
      r += body;
    send_all(fd, r);
  };
  if (path == "/generate_204") {
    send_all(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  } else if (path == "/slow") {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    reply(200, "slow");
  } else if (path.rfind("/bytes/", 0) == 0) {
    size_t n = std::stoul(path.substr(7));
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) +
                     "\r\nConnection: close\r\n\r\n");
    // Slices with pauses, so that a transfer spans several seconds when asked.
    std::string slice(std::min<size_t>(n, 256 * 1024), 'x');
    size_t sent = 0;
    while (sent < n && !stop_) {
      size_t k = std::min(slice.size(), n - sent);
      if (!send_all(fd, slice.substr(0, k)))
        break;
      sent += k;
      if (n > 16 * 1024 * 1024)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    reply(200, "hello from " + name_);
  }
  shutdown(fd, SHUT_WR);
  char drain[256];
  while (recv(fd, drain, sizeof drain, 0) > 0) {
  }
  close(fd);
}

WsClient::WsClient(uint16_t port, const std::string& target,
                   const std::vector<std::string>& headers) {
  fd_ = connect_loopback(port);
  if (fd_ < 0)
    return;
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  for (const auto& h : headers)
    req += h + "\r\n";
  send_all(fd_, req + "\r\n");
  auto head = read_head(fd_, buf_);
  status_ = parse_response(head).status;
}

WsClient::~WsClient() {
  if (fd_ >= 0)
    close(fd_);
}

std::optional<std::string> WsClient::next(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // A frame: FIN/opcode, length (7, 16 or 64 bits), unmasked payload.
    if (buf_.size() >= 2) {
      auto b1 = static_cast<uint8_t>(buf_[1]) & 0x7f;
      size_t header = 2;
      uint64_t len = b1;
      if (b1 == 126 && buf_.size() >= 4) {
        len = (static_cast<uint8_t>(buf_[2]) << 8) | static_cast<uint8_t>(buf_[3]);
        header = 4;
      } else if (b1 == 127 && buf_.size() >= 10) {
        len = 0;
        for (int i = 2; i < 10; ++i)
          len = (len << 8) | static_cast<uint8_t>(buf_[i]);
        header = 10;
      }
      if ((b1 < 126 || header > 2) && buf_.size() >= header + len) {
        auto opcode = static_cast<uint8_t>(buf_[0]) & 0x0f;
        std::string payload = buf_.substr(header, len);
        buf_.erase(0, header + len);
        if (opcode == 1)
          return payload;
        if (opcode == 8)
          return std::nullopt;
        continue;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
      return std::nullopt;
    char tmp[4096];
    auto n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0)
      return std::nullopt;
    buf_.append(tmp, static_cast<size_t>(n));
  }
}

}  // namespace sbtest

namespace sbtest {

RecordingProxy::RecordingProxy(std::string name) : name_(std::move(name)) {
  listen_fd_ = listen_loopback(port_, 64);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0)
        continue;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd >= 0)
        workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

RecordingProxy::~RecordingProxy() {
  stop_ = true;
  thread_.join();
  for (auto& w : workers_)
    w.join();
  close(listen_fd_);
}

std::vector<std::string> RecordingProxy::seen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

void RecordingProxy::serve(int fd) {
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  unsigned char b[512];
  auto need = [&](size_t n) { return recv(fd, b, n, MSG_WAITALL) == static_cast<ssize_t>(n); };
  std::string host;
  if (need(2) && need(b[1])) {
    send_all(fd, std::string("\x05\x00", 2));
    if (need(4)) {
      unsigned char atyp = b[3];
      if (atyp == 1 && need(4)) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, b, text, sizeof text);
        host = text;
      } else if (atyp == 3 && need(1)) {
        size_t n = b[0];
        if (need(n))
          host.assign(reinterpret_cast<char*>(b), n);
      } else if (atyp == 4 && need(16)) {
        char text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, b, text, sizeof text);
        host = text;
      }
      if (!host.empty() && need(2)) {
        {
          std::lock_guard<std::mutex> lock(mu_);
          seen_.push_back(host);
        }
        send_all(fd, std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10));
        std::string rest;
        read_head(fd, rest);
        std::string body = name_ + " saw " + host;
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body);
      }
    }
  }
  shutdown(fd, SHUT_WR);
  close(fd);
}

}  // namespace sbtest
