#include "shell/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "lib/durable.h"
#include "lib/log.h"
#include "lib/posix.h"
#include "lib/private_dir.h"
#include "lib/sys_error.h"
#include "lib/text.h"

namespace orvyn::shell {
namespace fs = std::filesystem;

Result<std::string> validate_store_name(std::string_view name) {
  bool ok = !name.empty() && name.size() <= 128 && name.front() != '.';
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '_' || c == '-';
    ok = ok && allowed;
  }
  if (!ok) {
    return Err(fmt::format("invalid store path: {}", name));
  }
  return std::string(name);
}

Status write_file_atomically(const fs::path& path, std::string_view content, unsigned mode) {
  fs::path tmp = path;
  tmp += fmt::format(".tmp-{}", getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    return Err(errno_text(errno));
  }
  // An earlier temporary file may have had wider bits.
  if (fchmod(fd, mode) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return Err(errno_text(e));
  }
  if (int e = write_all(fd, content); e != 0) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Err(errno_text(e));
  }
  // The data reaches the disk before the name points at it: a power loss leaves the old file or
  // the whole new one, never a new name over missing data.
  if (posix::flush_to_disk(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Err(errno_text(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Err(errno_text(e));
  }
  // Only the folder's flush makes the rename itself survive a power loss: until then the write is
  // not done, and the caller is not told it is.
  return sync_folder(path.parent_path());
}

bool is_interrupted_write(std::string_view file_name) {
  constexpr std::string_view kMark = ".tmp-";
  const size_t at = file_name.rfind(kMark);
  if (at == std::string_view::npos || at == 0) {
    return false;
  }
  const std::string_view digits = file_name.substr(at + kMark.size());
  return !digits.empty() && digits.size() <= 10 &&
         digits.find_first_not_of("0123456789") == std::string_view::npos;
}

void remove_interrupted_writes(const fs::path& dir) {
  const std::string own = fmt::format(".tmp-{}", getpid());
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // This process's own writes are in progress, not interrupted.
    if (!is_interrupted_write(name) || name.ends_with(own) || !it->is_regular_file(ec)) {
      continue;
    }
    std::error_code removed;
    if (fs::remove(it->path(), removed)) {
      log::info(log::kLib, "removed the temporary file of an interrupted write: {}",
                it->path().string());
    } else if (removed) {
      log::warn(log::kLib, "remove the temporary file of an interrupted write {}: {}",
                it->path().string(), error_text(removed));
    }
  }
}

StoreFile::StoreFile(fs::path file) : file_(std::move(file)) {
  reload();
}

Result<std::optional<std::string>> read_file_if_present(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::optional<std::string>();
    }
    return Err(errno_text(errno));
  }
  auto bytes = read_to_end_and_close(fd);
  if (!bytes) {
    return std::move(bytes).take_error();
  }
  return std::optional<std::string>(std::move(*bytes));
}

std::optional<Json> parse_store_text(std::string_view text) {
  // Nesting deeper than any value the page stores is refused: writing it back out would
  // recurse once per level.
  bool too_deep = false;
  auto limit = [&too_deep](int level, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    too_deep = too_deep || (opens && level >= kMaxStoreDepth);
    return !too_deep;
  };
  Json parsed = Json::parse(text, limit, false);
  if (too_deep || parsed.is_discarded() || !parsed.is_object()) {
    return std::nullopt;
  }
  return parsed;
}

Status StoreFile::ready() {
  if (load_error_) {
    reload();  // a passing failure (too many open files, say) may be over now
  }
  if (load_error_) {
    return Err(*load_error_);
  }
  return Ok();
}

void StoreFile::reload() {
  data_ = Json::object();
  unsaved_ = false;
  auto previous = std::exchange(load_error_, std::nullopt);
  auto bytes = read_file_if_present(file_);
  if (!bytes) {
    // Not "missing": nothing may be written over a file that could not be read.
    load_error_ = fmt::format("{}: {}", file_.filename().string(), bytes.error());
    if (load_error_ != previous) {  // logged once, not at every call that tries again
      log::warn(log::kLib, "store {} cannot be read: {}", file_.string(), bytes.error());
    }
    return;
  }
  if (!bytes->has_value()) {
    return;  // missing: empty store
  }
  if (auto parsed = parse_store_text(**bytes)) {
    data_ = std::move(*parsed);
    return;
  }
  fs::path aside = file_;
  aside += ".corrupt";
  std::error_code ec;
  fs::rename(file_, aside, ec);
  log::warn(log::kLib, "store {} is not a JSON object; starting empty (old file kept as {}{})",
            file_.string(), aside.string(), ec ? ": " + error_text(ec) : std::string());
}

std::optional<Json> StoreFile::get(std::string_view key) const {
  auto it = data_.find(std::string(key));
  if (it == data_.end()) {
    return std::nullopt;
  }
  return *it;
}

Status StoreFile::set(std::string_view key, Json value) {
  if (load_error_) {
    return Err(*load_error_);
  }
  data_[std::string(key)] = std::move(value);
  return changed();
}

bool StoreFile::has(std::string_view key) const {
  return data_.contains(std::string(key));
}

Result<bool> StoreFile::remove(std::string_view key) {
  if (load_error_) {
    return Err(*load_error_);
  }
  bool existed = data_.erase(std::string(key)) > 0;
  if (existed) {
    if (auto s = changed(); !s) {
      return std::move(s).take_error();
    }
  }
  return existed;
}

Status StoreFile::clear() {
  if (load_error_) {
    return Err(*load_error_);
  }
  data_ = Json::object();
  return changed();
}

Status StoreFile::reset() {
  return clear();
}

std::vector<std::string> StoreFile::keys() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : data_.items()) {
    out.push_back(k);
  }
  return out;
}

std::vector<Json> StoreFile::values() const {
  std::vector<Json> out;
  for (const auto& [k, v] : data_.items()) {
    out.push_back(v);
  }
  return out;
}

std::vector<std::pair<std::string, Json>> StoreFile::entries() const {
  std::vector<std::pair<std::string, Json>> out;
  for (const auto& [k, v] : data_.items()) {
    out.emplace_back(k, v);
  }
  return out;
}

std::size_t StoreFile::length() const {
  return data_.size();
}

Status StoreFile::save() const {
  if (load_error_) {
    return Err(*load_error_);
  }
  if (!unsaved_) {
    return Ok();
  }
  if (auto dir = ensure_private_dir(file_.parent_path()); !dir) {
    return dir;
  }
  auto written = write_file_atomically(file_, data_.dump(2), 0600);
  if (written) {
    unsaved_ = false;
  }
  return written;
}

Status StoreFile::changed() {
  unsaved_ = true;
  return save();
}

}  // namespace orvyn::shell
