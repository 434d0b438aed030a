#include "install_marker/install_marker.h"

#include <filesystem>

#include "lib/log.h"
#include "lib/private_dir.h"
#include "lib/text.h"
#include "shell/store_file.h"

namespace orvyn::install_marker {
namespace fs = std::filesystem;

std::string make_install_id(std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return "macos-" + std::to_string(ms < 0 ? 0 : ms);
}

std::optional<std::string> read_install_id(shell::App& app) {
  auto dir = app.paths().app_data_dir();
  if (!dir) {
    return std::nullopt;
  }
  fs::path marker = *dir / kMarkerFile;
  // A marker that exists but cannot be read is an error: taking it for a missing one would make a
  // new identity, and the page would wipe the stored session (its credentials included) as after
  // a reinstall.
  auto stored = shell::read_file_if_present(marker);
  if (!stored) {
    log::warn(log::kInstallMarker, "read install_id: {}", stored.error());
    return std::nullopt;
  }
  if (const auto& text = *stored; text && is_valid_utf8(*text)) {
    std::string trimmed(trim(*text));
    if (!trimmed.empty()) {
      return trimmed;
    }
  }
  std::string id = make_install_id(app.clock().wall_now());
  if (auto created = ensure_private_dir(*dir); !created) {
    log::warn(log::kInstallMarker, "create app_data_dir for install_id: {}", created.error());
    return std::nullopt;
  }
  // Through a rename, flushed: a power loss after the first start must not leave an empty marker,
  // which the next start would take for a reinstall (and the page would wipe its settings).
  if (auto written = shell::write_file_atomically(marker, id, 0600); !written) {
    log::warn(log::kInstallMarker, "write install_id: {}", written.error());
    return std::nullopt;
  }
  return id;
}

void register_commands(Dispatcher& d) {
  d.add_sync("read_install_id", [](shell::App& app, const Args&) -> Result<Json> {
    auto id = read_install_id(app);
    return id ? Json(*id) : Json(nullptr);
  });
}

}  // namespace orvyn::install_marker
