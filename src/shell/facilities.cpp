#include "shell/facilities.h"

#include "lib/log.h"
#include "shell/url_scope.h"

namespace orvyn::shell {

Result<StoreFile*> StoreFacility::open(App& app, std::string_view name) {
  auto valid = validate_store_name(name);
  if (!valid) {
    return std::move(valid).take_error();
  }
  if (auto it = stores_.find(name); it != stores_.end()) {
    return it->second.get();
  }
  auto dir = app.paths().app_data_dir();
  if (!dir) {
    return std::move(dir).take_error();
  }
  auto store = std::make_unique<StoreFile>(*dir / *valid);
  StoreFile* raw = store.get();
  stores_.emplace(*valid, std::move(store));
  return raw;
}

Status ToolUrlOpener::open_url(App& app, const std::string& url) {
  if (auto ok = check_openable_url(url); !ok) {
    return ok;
  }
  auto out = app.tools().run(Tool::XdgOpen, {url});
  if (!out) {
    return std::move(out).take_error();
  }
  if (!out->success()) {
    std::string text = out->err.empty() ? out->out : out->err;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    return Err(text.empty() ? fmt::format("Failed to open url {}", url) : text);
  }
  return Ok();
}

std::string facility_refused_text(std::string_view name) {
  return fmt::format("{} not allowed", name);
}

void route_call(App& app, const Dispatcher& commands, const Dispatcher& facilities,
                const std::string& name, Json args, Responder reply) {
  bool facility = name.rfind(kFacilityPrefix, 0) == 0;
  const Dispatcher& table = facility ? facilities : commands;
  // dispatch only consumes reply when it finds the name.
  Responder keep = reply;
  if (!table.dispatch(app, name, std::move(args), std::move(reply))) {
    keep(Err(facility ? facility_refused_text(name) : command_not_found_text(name)));
  }
}

namespace {

using Handler = Dispatcher::Handler;

Result<StoreFacility*> stores(App& app, std::string_view command) {
  return managed_state<StoreFacility>(app, command);
}

// Wraps a store operation: finds the facility and the named store first.
template <class F>
Handler store_op(std::string command, F&& op) {
  return [command = std::move(command), op = std::forward<F>(op)](
             App& app, const Args& args) -> Result<Json> {
    auto facility = stores(app, command);
    if (!facility) {
      return std::move(facility).take_error();
    }
    auto path = args.required<std::string>("path");
    if (!path) {
      return std::move(path).take_error();
    }
    auto store = (*facility)->open(app, *path);
    if (!store) {
      return std::move(store).take_error();
    }
    return op(**store, args);
  };
}

Result<Json> status_to_json(Status s) {
  if (!s) {
    return std::move(s).take_error();
  }
  return Json(nullptr);
}

}  // namespace

void install_facilities(Dispatcher& d) {
  d.add_sync("plugin:store|load", store_op("plugin:store|load", [](StoreFile&, const Args&) {
               return Result<Json>(Json(nullptr));
             }));
  // get answers [exists, value]: a stored null and a missing key differ.
  d.add_sync("plugin:store|get",
             store_op("plugin:store|get", [](StoreFile& s, const Args& a) -> Result<Json> {
               auto key = a.required<std::string>("key");
               if (!key) {
                 return std::move(key).take_error();
               }
               auto v = s.get(*key);
               return Json::array({v.has_value(), v.value_or(Json(nullptr))});
             }));
  d.add_sync("plugin:store|set",
             store_op("plugin:store|set", [](StoreFile& s, const Args& a) -> Result<Json> {
               auto key = a.required<std::string>("key");
               if (!key) {
                 return std::move(key).take_error();
               }
               auto value = a.optional<Json>("value");
               return status_to_json(s.set(*key, value && *value ? **value : Json(nullptr)));
             }));
  d.add_sync("plugin:store|has",
             store_op("plugin:store|has", [](StoreFile& s, const Args& a) -> Result<Json> {
               auto key = a.required<std::string>("key");
               if (!key) {
                 return std::move(key).take_error();
               }
               return Json(s.has(*key));
             }));
  d.add_sync("plugin:store|delete",
             store_op("plugin:store|delete", [](StoreFile& s, const Args& a) -> Result<Json> {
               auto key = a.required<std::string>("key");
               if (!key) {
                 return std::move(key).take_error();
               }
               auto r = s.remove(*key);
               if (!r) {
                 return std::move(r).take_error();
               }
               return Json(*r);
             }));
  d.add_sync("plugin:store|clear", store_op("plugin:store|clear", [](StoreFile& s, const Args&) {
               return status_to_json(s.clear());
             }));
  d.add_sync("plugin:store|reset", store_op("plugin:store|reset", [](StoreFile& s, const Args&) {
               return status_to_json(s.reset());
             }));
  d.add_sync("plugin:store|keys", store_op("plugin:store|keys", [](StoreFile& s, const Args&) {
               return Result<Json>(Json(s.keys()));
             }));
  d.add_sync("plugin:store|values", store_op("plugin:store|values", [](StoreFile& s, const Args&) {
               Json out = Json::array();
               for (auto& v : s.values()) {
                 out.push_back(std::move(v));
               }
               return Result<Json>(std::move(out));
             }));
  d.add_sync("plugin:store|entries",
             store_op("plugin:store|entries", [](StoreFile& s, const Args&) {
               Json out = Json::array();
               for (auto& [k, v] : s.entries()) {
                 out.push_back(Json::array({k, std::move(v)}));
               }
               return Result<Json>(std::move(out));
             }));
  d.add_sync("plugin:store|length", store_op("plugin:store|length", [](StoreFile& s, const Args&) {
               return Result<Json>(Json(s.length()));
             }));
  d.add_sync("plugin:store|reload", store_op("plugin:store|reload", [](StoreFile& s, const Args&) {
               s.reload();
               return Result<Json>(Json(nullptr));
             }));
  d.add_sync("plugin:store|save", store_op("plugin:store|save", [](StoreFile& s, const Args&) {
               return status_to_json(s.save());
             }));

  d.add_async("plugin:opener|open_url", [](App& app, const Args& a) -> Result<Json> {
    auto url = a.required<std::string>("url");
    if (!url) {
      return std::move(url).take_error();
    }
    auto opener = managed_state<OpenerFacility>(app, "plugin:opener|open_url");
    if (!opener) {
      return std::move(opener).take_error();
    }
    return status_to_json((*opener)->impl->open_url(app, *url));
  });

  d.add_sync("plugin:log|log", [](App&, const Args& a) -> Result<Json> {
    auto level = a.required<std::string>("level");
    auto message = a.required<std::string>("message");
    if (!level) {
      return std::move(level).take_error();
    }
    if (!message) {
      return std::move(message).take_error();
    }
    log::Level l = *level == "error"  ? log::Level::Error
                   : *level == "warn" ? log::Level::Warn
                                      : log::Level::Info;
    log::write(l, log::kWebview, *message);
    return Json(nullptr);
  });
}

}  // namespace orvyn::shell
