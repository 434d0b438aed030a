// The key-value store facility behind the UI layer's settings: a JSON object
// kept in a file of the per-user data folder, saved atomically.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result.h"

namespace orvyn::shell {

using Json = nlohmann::ordered_json;

/// Accepts a store name the page may use: a plain file name, no folders.
Result<std::string> validate_store_name(std::string_view name);

class StoreFile {
 public:
  /// Opens (reads) the file. A missing file is an empty store; a corrupt one reads as empty,
  /// is logged, and is kept aside as "<name>.corrupt" before anything overwrites it.
  explicit StoreFile(std::filesystem::path file);

  [[nodiscard]] std::optional<Json> get(std::string_view key) const;
  Status set(std::string_view key, Json value);
  [[nodiscard]] bool has(std::string_view key) const;
  Result<bool> remove(std::string_view key);
  Status clear();
  Status reset();  // no default values: the same as clear
  [[nodiscard]] std::vector<std::string> keys() const;
  [[nodiscard]] std::vector<Json> values() const;
  [[nodiscard]] std::vector<std::pair<std::string, Json>> entries() const;
  [[nodiscard]] std::size_t length() const;
  /// Reads the file again, dropping unsaved changes.
  void reload();
  /// Writes the file through a temporary file and a rename, unless every change is already
  /// on disk (each change is saved at once; an explicit save then has nothing left to do).
  Status save() const;

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  Status changed();  // saves after a change (automatic saving)

  std::filesystem::path file_;
  Json data_ = Json::object();
  mutable bool unsaved_ = false;  // a change that is not on disk yet
};

/// Writes text to a file through a temporary file in the same folder and a rename, with the
/// given permission bits for a new file.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content,
                             unsigned mode = 0644);

}  // namespace orvyn::shell
