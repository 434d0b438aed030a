#include "shell/facilities.h"

#include "lib/log.h"
#include "shell/url_scope.h"

namespace orvyn::shell {

StoreFacility::StoreFacility()
    : StoreFacility(std::make_shared<UnavailableSecretStore>("no credential store in this shell")) {
}

StoreFacility::StoreFacility(std::shared_ptr<SecretStore> secrets) : secrets_(std::move(secrets)) {}

Result<StoreFile*> StoreFacility::open(App& app, std::string_view name) {
  auto store = open_store(app, name);
  if (!store) {
    return std::move(store).take_error();
  }
  return store->file;
}

Result<OpenStore> StoreFacility::open_store(App& app, std::string_view name) {
  auto valid = validate_store_name(name);
  if (!valid) {
    return std::move(valid).take_error();
  }
  if (auto it = stores_.find(name); it != stores_.end()) {
    return OpenStore{it->second.file.get(), it->second.vault.get()};
  }
  auto dir = app.paths().app_data_dir();
  if (!dir) {
    return std::move(dir).take_error();
  }
  Entry entry;
  entry.file = std::make_unique<StoreFile>(*dir / *valid);
  entry.vault = std::make_shared<CredentialVault>(app, secrets_, *entry.file, *valid);
  OpenStore open{entry.file.get(), entry.vault.get()};
  stores_.emplace(*valid, std::move(entry));
  return open;
}

Status ToolUrlOpener::open_url(App& app, const std::string& url) {
  if (auto ok = check_openable_url(url); !ok) {
    return ok;
  }
  // The opener may stay until the browser it started ends, holding whatever output it was
  // given: it is started detached and not waited for.
  return app.tools().launch(Tool::Opener, {url});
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

using DeferredHandler = Dispatcher::DeferredHandler;

// Finds the facility and the named store before the operation runs. A store whose file exists
// but cannot be read answers every operation with that failure: nothing the page does then (a
// reinstall's wipe, say) may write over the file or remove the credentials.
Result<OpenStore> open_named(App& app, std::string_view command, const Args& args) {
  auto facility = stores(app, command);
  if (!facility) {
    return std::move(facility).take_error();
  }
  auto path = args.required<std::string>("path");
  if (!path) {
    return std::move(path).take_error();
  }
  auto store = (*facility)->open_store(app, *path);
  if (!store) {
    return store;
  }
  if (auto ready = store->file->ready(); !ready) {
    return std::move(ready).take_error();
  }
  return store;
}

// Wraps a store operation that answers at once.
template <class F>
Handler store_op(std::string command, F&& op) {
  return [command = std::move(command), op = std::forward<F>(op)](
             App& app, const Args& args) -> Result<Json> {
    auto store = open_named(app, command, args);
    if (!store) {
      return std::move(store).take_error();
    }
    return op(*store->file, args);
  };
}

// Wraps a store operation that may wait for the credential store (off the main thread).
template <class F>
DeferredHandler store_deferred(std::string command, F&& op) {
  return [command = std::move(command), op = std::forward<F>(op)](App& app, const Args& args,
                                                                  Responder reply) {
    auto store = open_named(app, command, args);
    if (!store) {
      reply(std::move(store).take_error());
      return;
    }
    op(*store, args, std::move(reply));
  };
}

Json get_answer(const std::optional<Json>& v) {
  return Json::array({v.has_value(), v.value_or(Json(nullptr))});
}

// The file's entries with the credentials that exist (read through the vault) after them.
void all_entries(OpenStore store,
                 std::function<void(std::vector<std::pair<std::string, Json>>)> done) {
  StoreFile* file = store.file;
  store.vault->present(
      [file, done = std::move(done)](std::vector<std::pair<std::string, Json>> credentials) {
        std::vector<std::pair<std::string, Json>> out;
        for (auto& [k, v] : file->entries()) {
          if (!CredentialVault::is_credential_key(k)) {
            out.emplace_back(k, std::move(v));
          }
        }
        for (auto& entry : credentials) {
          out.push_back(std::move(entry));
        }
        done(std::move(out));
      });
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
  // get answers [exists, value]: a stored null and a missing key differ.
  d.add_deferred(
      "plugin:store|get",
      store_deferred("plugin:store|get", [](OpenStore s, const Args& a, const Responder& reply) {
        auto key = a.required<std::string>("key");
        if (!key) {
          reply(std::move(key).take_error());
        } else if (CredentialVault::is_credential_key(*key)) {
          s.vault->get(*key, [reply](const std::optional<Json>& v) { reply(get_answer(v)); });
        } else {
          reply(get_answer(s.file->get(*key)));
        }
      }));
  d.add_deferred(
      "plugin:store|set",
      store_deferred("plugin:store|set", [](OpenStore s, const Args& a, const Responder& reply) {
        auto key = a.required<std::string>("key");
        if (!key) {
          reply(std::move(key).take_error());
          return;
        }
        auto value = a.optional<Json>("value");
        Json v = value && *value ? **value : Json(nullptr);
        if (CredentialVault::is_credential_key(*key)) {
          s.vault->set(*key, std::move(v),
                       [reply](Status st) { reply(status_to_json(std::move(st))); });
        } else {
          reply(status_to_json(s.file->set(*key, std::move(v))));
        }
      }));
  d.add_deferred(
      "plugin:store|has",
      store_deferred("plugin:store|has", [](OpenStore s, const Args& a, const Responder& reply) {
        auto key = a.required<std::string>("key");
        if (!key) {
          reply(std::move(key).take_error());
        } else if (CredentialVault::is_credential_key(*key)) {
          s.vault->get(*key, [reply](const std::optional<Json>& v) { reply(Json(v.has_value())); });
        } else {
          reply(Json(s.file->has(*key)));
        }
      }));
  d.add_deferred(
      "plugin:store|delete",
      store_deferred("plugin:store|delete", [](OpenStore s, const Args& a, const Responder& reply) {
        auto key = a.required<std::string>("key");
        if (!key) {
          reply(std::move(key).take_error());
          return;
        }
        auto answer = [reply](Result<bool> r) {
          if (!r) {
            reply(std::move(r).take_error());
          } else {
            reply(Json(*r));
          }
        };
        if (CredentialVault::is_credential_key(*key)) {
          s.vault->remove(*key, answer);
        } else {
          answer(s.file->remove(*key));
        }
      }));
  for (std::string name : {"plugin:store|clear", "plugin:store|reset"}) {
    d.add_deferred(
        name, store_deferred(name, [](OpenStore s, const Args&, const Responder& reply) {
          auto cleared = std::make_shared<Status>(s.file->clear());
          s.vault->clear([reply, cleared] { reply(status_to_json(std::move(*cleared))); });
        }));
  }
  d.add_deferred(
      "plugin:store|keys",
      store_deferred("plugin:store|keys", [](OpenStore s, const Args&, const Responder& reply) {
        all_entries(s, [reply](const std::vector<std::pair<std::string, Json>>& entries) {
          Json out = Json::array();
          for (const auto& [k, v] : entries) {
            out.push_back(k);
          }
          reply(std::move(out));
        });
      }));
  d.add_deferred(
      "plugin:store|values",
      store_deferred("plugin:store|values", [](OpenStore s, const Args&, const Responder& reply) {
        all_entries(s, [reply](const std::vector<std::pair<std::string, Json>>& entries) {
          Json out = Json::array();
          for (const auto& [k, v] : entries) {
            out.push_back(v);
          }
          reply(std::move(out));
        });
      }));
  d.add_deferred(
      "plugin:store|entries",
      store_deferred("plugin:store|entries", [](OpenStore s, const Args&, const Responder& reply) {
        all_entries(s, [reply](const std::vector<std::pair<std::string, Json>>& entries) {
          Json out = Json::array();
          for (const auto& [k, v] : entries) {
            out.push_back(Json::array({k, v}));
          }
          reply(std::move(out));
        });
      }));
  d.add_deferred(
      "plugin:store|length",
      store_deferred("plugin:store|length", [](OpenStore s, const Args&, const Responder& reply) {
        all_entries(s, [reply](const std::vector<std::pair<std::string, Json>>& entries) {
          reply(Json(entries.size()));
        });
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
