#include "engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace sbtest {

namespace fs = std::filesystem;

fs::path build_dir() {
  return ORVYN_BUILD_DIR;
}

std::string strip_ansi(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      i += 2;
      while (i < s.size() && s[i] != 'm')
        ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty())
      out.push_back(line);
  }
  return out;
}

TempFolder::TempFolder() {
  std::string tmpl = (fs::temp_directory_path() / "sbsub-test-XXXXXX").string();
  path_ = mkdtemp(tmpl.data());
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env,
                           const fs::path& output_dir) {
  err_path_ = output_dir / "stderr.txt";
  auto out_path = output_dir / "stdout.txt";
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto name = entry.substr(0, entry.find('='));
    if (name.rfind("SBSUB_", 0) == 0 || name.rfind("ENABLE_DEPRECATED_", 0) == 0)
      continue;
    if (!env.count(name))
      env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env)
    env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args)
    cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), envp.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

ExitResult ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (exited_ || pid_ <= 0)
    return result_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      if (WIFEXITED(status))
        result_.code = WEXITSTATUS(status);
      if (WIFSIGNALED(status))
        result_.signal = WTERMSIG(status);
      result_.stderr_text = stderr_text();
      return result_;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ExitResult running;
      running.stderr_text = stderr_text();
      return running;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::signal(int sig) const {
  if (pid_ > 0 && !exited_)
    kill(pid_, sig);
}

std::string ChildProcess::stderr_text() const {
  std::ifstream in(err_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return strip_ansi(ss.str());
}

Engine::Engine(const nlohmann::json& config, const std::map<std::string, std::string>& env,
               const std::string& command) {
  for (const char* name : {"geosite-cn.srs", "geoip-cn.srs", "geosite-geolocation-!cn.srs"}) {
    fs::copy_file(build_dir() / "resources" / "rules" / name, dir() / name);
  }
  std::ofstream(dir() / "config.json") << config.dump(2);
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{(build_dir() / "sing-box").string(), command, "-c", "config.json",
                               "-D", dir().string()},
      env, dir());
}

ExitResult run_text_to_end(const std::string& config_text, const std::string& command,
                           const std::map<std::string, std::string>& env) {
  TempFolder dir;
  for (const char* name : {"geosite-cn.srs", "geoip-cn.srs", "geosite-geolocation-!cn.srs"}) {
    fs::copy_file(build_dir() / "resources" / "rules" / name, dir.path() / name);
  }
  std::ofstream(dir.path() / "config.json") << config_text;
  ChildProcess p({(build_dir() / "sing-box").string(), command, "-c", "config.json", "-D",
                  dir.path().string()},
                 env, dir.path());
  return p.wait(std::chrono::seconds(10));
}

ExitResult run_to_end(const nlohmann::json& config, const std::string& command,
                      const std::map<std::string, std::string>& env) {
  return run_text_to_end(config.dump(2), command, env);
}

}  // namespace sbtest
