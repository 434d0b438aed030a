// sing-box (development substitute): runs a configuration of the engine's
// format on loopback well enough that the client can be exercised for real.
//
//   sing-box run [-c FILE]... [-C DIR]... [-D DIR] [--disable-color]
//   sing-box check [-c FILE]... [-D DIR]
//   sing-box version
#include <unistd.h>

#include <cstring>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config_tables.h"
#include "engine.h"
#include "faults.h"
#include "logger.h"
#include "options.h"

namespace {

using namespace sbsub;
namespace fs = std::filesystem;

constexpr const char* kVersion = "1.13.2";

struct Cli {
  std::string command;
  std::vector<std::string> configs;
  std::vector<std::string> config_dirs;
  std::string work_dir;
  bool disable_color = false;
};

Result<Cli> parse_cli(int argc, char** argv) {
  Cli cli;
  if (argc < 2)
    return Err("missing command");
  cli.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= argc)
        return Err("flag needs an argument: " + a);
      return std::string(argv[++i]);
    };
    if (a == "-c" || a == "--config") {
      auto v = value();
      if (!v)
        return std::move(v).take_error();
      cli.configs.push_back(*v);
    } else if (a == "-C" || a == "--config-directory") {
      auto v = value();
      if (!v)
        return std::move(v).take_error();
      cli.config_dirs.push_back(*v);
    } else if (a == "-D" || a == "--directory") {
      auto v = value();
      if (!v)
        return std::move(v).take_error();
      cli.work_dir = *v;
    } else if (a == "--disable-color") {
      cli.disable_color = true;
    } else {
      return Err("unknown flag: " + a);
    }
  }
  return cli;
}

[[noreturn]] void finish(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

[[noreturn]] void fatal(Logger& log, const std::string& message) {
  log.console(Level::kFatal, message);
  finish(1);
}

// Objects merge key by key, lists are appended, anything else is replaced.
void merge_into(json& dst, const json& src) {
  if (dst.is_object() && src.is_object()) {
    for (const auto& [k, v] : src.items()) {
      if (dst.contains(k)) {
        merge_into(dst[k], v);
      } else {
        dst[k] = v;
      }
    }
  } else if (dst.is_array() && src.is_array()) {
    dst.insert(dst.end(), src.begin(), src.end());
  } else {
    dst = src;
  }
}

const char* env_lookup(const char* name) {
  return std::getenv(name);
}

// Reads, parses, decodes and builds; the error is the complete FATAL text.
Result<Options> load(const Cli& cli, Logger& log) {
  std::vector<std::string> files = cli.configs;
  for (const auto& dir : cli.config_dirs) {
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (e.path().extension() == ".json")
        found.push_back(e.path().string());
    }
    if (ec)
      return Err("read config directory at " + dir + ": " + ec.message());
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  if (files.empty())
    files.push_back("config.json");
  json merged;
  for (const auto& path : files) {
    std::string text;
    if (path == "stdin") {
      std::stringstream ss;
      ss << std::cin.rdbuf();
      text = ss.str();
    } else {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::error_code ec;
        bool exists = fs::exists(path, ec);
        std::string message = "read config at " + path;
        message.append(": open ").append(path).append(": ").append(
            exists ? "permission denied" : "no such file or directory");
        return Err(message);
      }
      std::stringstream ss;
      ss << in.rdbuf();
      text = ss.str();
    }
    auto doc = parse_config_text(text);
    if (!doc)
      return Err("decode config at " + path + ": " + doc.error());
    if (auto st = decode_options(*doc); !st)
      return Err("decode config at " + path + ": " + st.error());
    if (merged.is_null()) {
      merged = std::move(*doc);
    } else {
      merge_into(merged, *doc);
    }
  }
  auto sink = [&log](const Deprecation& d) {
    const char* v = env_lookup(d.env.c_str());
    if (v != nullptr && std::string(v) == "true") {
      log.console(Level::kWarn, d.message);
      return true;
    }
    log.console(Level::kError, d.message);
    return false;
  };
  return build_options(merged, sink);
}

class Runner {
 public:
  Runner(Cli cli, Logger& log, Faults faults, Options options)
      : cli_(std::move(cli)),
        log_(log),
        faults_(std::move(faults)),
        signals_(io_, SIGINT, SIGTERM, SIGHUP) {
    engine_ = std::make_unique<Engine>(io_, std::move(options), faults_, log_);
  }

  int run() {
    started_at_ = std::chrono::steady_clock::now();
    if (auto st = engine_->create(); !st)
      fatal(log_, "create service: " + st.error());
    wait_signal();
    engine_->start([this](const Status& st) {
      if (!st)
        fatal(log_, "start service: " + st.error());
      auto secs =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at_).count();
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2fs", secs);
      log_.info(std::string("sing-box started (") + buf + ")");
    });
    if (faults_.exit_after_ms) {
      auto t = std::make_shared<asio::steady_timer>(
          io_, std::chrono::milliseconds(*faults_.exit_after_ms));
      t->async_wait([this, t](boost::system::error_code) {
        if (faults_.exit_code != 0)
          log_.console(Level::kFatal, "SBSUB crash");
        finish(faults_.exit_code);
      });
    }
    io_.run();
    return 0;
  }

 private:
  void wait_signal() {
    signals_.async_wait([this](boost::system::error_code ec, int sig) {
      if (ec)
        return;
      if (sig == SIGHUP) {
        reload();
      } else {
        on_stop_signal();
      }
      wait_signal();
    });
  }

  void on_stop_signal() {
    if (closing_)
      return;  // further signals while closing are swallowed
    if (faults_.ignore_sigterm)
      return;
    auto since = std::chrono::steady_clock::now() - started_at_;
    if (since < std::chrono::milliseconds(faults_.ignore_sigterm_ms))
      return;
    closing_ = true;
    engine_->close();
    if (faults_.close_delay_ms <= 0)
      finish(0);
    auto wait = std::min<int64_t>(faults_.close_delay_ms, 10000);
    auto t = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(wait));
    t->async_wait([this, t](boost::system::error_code) {
      if (faults_.close_delay_ms > 10000)
        fatal(log_, "sing-box did not close!");
      finish(0);
    });
  }

  void reload() {
    auto options = load(cli_, log_);
    if (!options) {
      log_.error("reload service: " + options.error());
      return;
    }
    // The old instance stays allocated: its last coroutines may still finish.
    engine_->close();
    retired_.push_back(std::move(engine_));
    engine_ = std::make_unique<Engine>(io_, std::move(*options), faults_, log_);
    if (auto st = engine_->create(); !st) {
      log_.error("reload service: create service: " + st.error());
      return;
    }
    engine_->start([this](const Status& st) {
      if (!st)
        log_.error("reload service: start service: " + st.error());
    });
  }

  Cli cli_;
  Logger& log_;
  Faults faults_;
  asio::io_context io_;
  asio::signal_set signals_;
  std::unique_ptr<Engine> engine_;
  std::vector<std::unique_ptr<Engine>> retired_;
  bool closing_ = false;
  std::chrono::steady_clock::time_point started_at_;
};

void usage() {
  std::cerr << "Usage:\n  sing-box run [-c FILE]... [-C DIR]... [-D DIR] [--disable-color]\n"
               "  sing-box check [-c FILE]... [-D DIR]\n  sing-box version\n";
}

}  // namespace

int main(int argc, char** argv) {
  auto cli = parse_cli(argc, argv);
  if (!cli) {
    std::cerr << "Error: " << cli.error() << "\n";
    usage();
    return 1;
  }
  if (cli->command == "version") {
    std::cout << "sing-box version " << kVersion << "\n\nEnvironment: development substitute\n";
    return 0;
  }
  if (cli->command != "run" && cli->command != "check") {
    std::cerr << "Error: unknown command \"" << cli->command << "\"\n";
    usage();
    return 1;
  }
  Logger log(!cli->disable_color);
  if (!cli->work_dir.empty()) {
    std::error_code ec;
    fs::create_directories(cli->work_dir, ec);
    if (chdir(cli->work_dir.c_str()) != 0) {
      fatal(log, "chdir " + cli->work_dir + ": " + std::strerror(errno));
    }
  }
  auto options = load(*cli, log);
  if (!options)
    fatal(log, options.error());
  auto faults = read_faults(env_lookup);
  if (!faults)
    fatal(log, faults.error());
  if (cli->command == "check") {
    asio::io_context io;
    Engine engine(io, *options, *faults, log);
    if (auto st = engine.create(); !st)
      fatal(log, "create service: " + st.error());
    return 0;
  }
  if (faults->fatal)
    fatal(log, *faults->fatal);
  if (auto st = log.configure(options->log); !st)
    fatal(log, st.error());
  Runner runner(std::move(*cli), log, std::move(*faults), std::move(*options));
  return runner.run();
}
