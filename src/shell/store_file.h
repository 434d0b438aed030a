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

/// Nesting depth of a store file's JSON beyond which it counts as corrupt.
inline constexpr int kMaxStoreDepth = 64;

/// A store file's content: its JSON object, or nullopt when it is not one (or nests too deep).
std::optional<Json> parse_store_text(std::string_view text);

class StoreFile {
 public:
  /// Opens (reads) the file. A missing file is an empty store; a corrupt one reads as empty,
  /// is logged, and is kept aside as "<name>.corrupt" before anything overwrites it. Any other
  /// failure to read it (no permission, an I/O error) fails the store: it reads as empty but
  /// refuses every change, so nothing is written over the file; ready() tells why.
  explicit StoreFile(std::filesystem::path file);

  /// Whether the file could be read; tries once more when it could not. The failure's text is
  /// "<file name>: <system text>".
  Status ready();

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
  mutable bool unsaved_ = false;           // a change that is not on disk yet
  std::optional<std::string> load_error_;  // the file exists but could not be read
};

/// Writes text to a file through a temporary file in the same folder and a rename, with the
/// given permission bits for a new file. The temporary file is flushed to the disk before the
/// rename and the folder after it, so that once this returns the new content survives a power
/// loss, and at any moment before it the old content does.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content,
                             unsigned mode = 0644);

/// The file's bytes; nullopt when there is no such file (a folder on the way that is missing or
/// is no folder); the system's text for any other failure (an unreadable file is not a missing
/// one).
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

/// True for the name of the temporary file that `write_file_atomically` writes first
/// ("<name>.tmp-<process id>"); a process ended before its rename leaves it behind.
bool is_interrupted_write(std::string_view file_name);

/// Removes the temporary files that writes of other processes (earlier runs ended by a crash or
/// a power loss) left in the folder; each removal is logged, a failure only as a warning.
void remove_interrupted_writes(const std::filesystem::path& dir);

}  // namespace orvyn::shell
