#include "singbox/commands.h"

#include "singbox/config_file.h"
#include "singbox/supervisor.h"

namespace orvyn::singbox {

void register_commands(Dispatcher& d) {
  d.add_async("start_singbox", [](shell::App& app, const Args& args) -> Result<Json> {
    auto tun_mode = args.required<bool>("tunMode");
    if (!tun_mode) {
      return std::move(tun_mode).take_error();
    }
    auto state = managed_state<SingboxState>(app, "start_singbox");
    if (!state) {
      return std::move(state).take_error();
    }
    if (auto started = start_singbox(app, **state, *tun_mode); !started) {
      return std::move(started).take_error();
    }
    return json_null();
  });
  d.add_sync("stop_singbox", [](shell::App& app, const Args&) -> Result<Json> {
    auto state = managed_state<SingboxState>(app, "stop_singbox");
    if (!state) {
      return std::move(state).take_error();
    }
    stop_singbox(app, **state);
    return json_null();
  });
  d.add_sync("singbox_status", [](shell::App& app, const Args&) -> Result<Json> {
    auto state = managed_state<SingboxState>(app, "singbox_status");
    if (!state) {
      return std::move(state).take_error();
    }
    return to_json(singbox_status(**state));
  });
  d.add_sync("write_singbox_config", [](shell::App& app, const Args& args) -> Result<Json> {
    auto config = args.required<std::string>("configJson");
    if (!config) {
      return std::move(config).take_error();
    }
    auto path = write_singbox_config(app, *config);
    if (!path) {
      return std::move(path).take_error();
    }
    return Json(*path);
  });
  d.add_sync("read_singbox_config", [](shell::App& app, const Args&) -> Result<Json> {
    auto text = read_singbox_config(app);
    if (!text) {
      return std::move(text).take_error();
    }
    return Json(*text);
  });
}

}  // namespace orvyn::singbox
