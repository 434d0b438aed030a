// The Clash-compatible REST interface: CORS first, then the bearer secret,
// then the routes (/configs, /proxies, delay tests, /traffic, /connections).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <string>

#include "result.h"
#include "stream.h"

namespace sbsub {

class Engine;

class ClashApi {
 public:
  explicit ClashApi(Engine& engine);
  /// Binds the controller address (errors after "start service: ").
  Status start();
  void close();

 private:
  awaitable<void> accept_loop();
  awaitable<void> session(tcp::socket socket);

  Engine& engine_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
};

}  // namespace sbsub
