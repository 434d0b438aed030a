#include "schema.h"

#include <algorithm>
#include <cctype>

#include "duration.h"
#include "net_util.h"

namespace sbsub {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_discriminator(std::string_view key) {
  return key == "type" || key == "tag" || key == "action";
}

Status check_uint(const json& v, const std::string& path, uint64_t max, std::string_view go) {
  if (v.is_number_unsigned() && v.get<uint64_t>() <= max)
    return Ok();
  if (v.is_number_integer() && v.get<int64_t>() >= 0 &&
      static_cast<uint64_t>(v.get<int64_t>()) <= max) {
    return Ok();
  }
  if (v.is_number()) {
    return Err(path + ": json: cannot unmarshal number " + v.dump() + " into Go value of type " +
               std::string(go));
  }
  return type_error(path, v, go);
}

Status check_string_list(const json& v, const std::string& path, bool allow_single) {
  if (v.is_string() && allow_single)
    return Ok();
  if (!v.is_array())
    return type_error(path, v, allow_single ? "string" : "[]string");
  for (const auto& item : v) {
    if (!item.is_string() && !item.is_null())
      return type_error(path, item, "string");
  }
  return Ok();
}

}  // namespace

Fields join(std::initializer_list<const Fields*> groups) {
  Fields out;
  for (const auto* g : groups)
    out.insert(out.end(), g->begin(), g->end());
  return out;
}

std::string child_path(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string index_path(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

std::string json_kind(const json& v) {
  if (v.is_string())
    return "string";
  if (v.is_boolean())
    return "bool";
  if (v.is_number())
    return "number";
  if (v.is_array())
    return "array";
  if (v.is_object())
    return "object";
  return "null";
}

Error type_error(const std::string& path, const json& v, std::string_view go_type) {
  return Err(path + ": json: cannot unmarshal " + json_kind(v) + " into Go value of type " +
             std::string(go_type));
}

std::vector<std::string> string_list(const json* v) {
  std::vector<std::string> out;
  if (v == nullptr || v->is_null())
    return out;
  if (v->is_string())
    return {v->get<std::string>()};
  for (const auto& item : *v) {
    if (item.is_string())
      out.push_back(item.get<std::string>());
  }
  return out;
}

const json* find_key(const json& obj, std::string_view key) {
  if (!obj.is_object())
    return nullptr;
  auto it = obj.find(std::string(key));
  if (it != obj.end())
    return &*it;
  if (is_discriminator(key))
    return nullptr;
  for (auto i = obj.begin(); i != obj.end(); ++i) {
    if (iequals(i.key(), key))
      return &i.value();
  }
  return nullptr;
}

Status check_value(const json& v, const Field& f, const std::string& path) {
  if (v.is_null())
    return Ok();
  switch (f.ty) {
    case Ty::kString:
      return v.is_string() ? Ok() : type_error(path, v, "string");
    case Ty::kBool:
      return v.is_boolean() ? Ok() : type_error(path, v, "bool");
    case Ty::kUint8:
      return check_uint(v, path, 0xff, "uint8");
    case Ty::kUint16:
      return check_uint(v, path, 0xffff, "uint16");
    case Ty::kUint32:
      return check_uint(v, path, 0xffffffffu, "uint32");
    case Ty::kInt:
      return v.is_number_integer() ? Ok() : type_error(path, v, "int");
    case Ty::kNumber:
      return v.is_number() ? Ok() : type_error(path, v, "float64");
    case Ty::kDuration: {
      if (!v.is_string())
        return type_error(path, v, "badoption.Duration");
      auto d = parse_duration(v.get<std::string>());
      if (!d)
        return Err(path + ": " + d.error());
      return Ok();
    }
    case Ty::kIpLiteral: {
      if (!v.is_string())
        return type_error(path, v, "badoption.Addr");
      auto s = v.get<std::string>();
      if (s.empty() || parse_ip_literal(s))
        return Ok();
      return Err(path + ": ParseAddr(\"" + s + "\"): unable to parse IP");
    }
    case Ty::kStringList:
      return check_string_list(v, path, true);
    case Ty::kStringArray:
      return check_string_list(v, path, false);
    case Ty::kUint16List: {
      if (!v.is_array())
        return check_uint(v, path, 0xffff, "uint16");
      for (const auto& item : v) {
        if (auto st = check_uint(item, path, 0xffff, "uint16"); !st)
          return st;
      }
      return Ok();
    }
    case Ty::kStringOrUint:
      if (v.is_string())
        return Ok();
      return check_uint(v, path, 0xffffffffu, "uint32");
    case Ty::kObject:
      if (!v.is_object())
        return type_error(path, v, "object");
      return check_object(v, *f.nested, path);
    case Ty::kObjectList: {
      if (!v.is_array())
        return type_error(path, v, "[]object");
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_object())
          return type_error(index_path(path, i), v[i], "object");
        if (auto st = check_object(v[i], *f.nested, index_path(path, i)); !st)
          return st;
      }
      return Ok();
    }
    case Ty::kLenientObject:
      return v.is_object() ? Ok() : type_error(path, v, "object");
    case Ty::kResolver:
      return v.is_string() || v.is_object() ? Ok() : type_error(path, v, "DomainResolveOptions");
    case Ty::kBoolOrObject:
      if (v.is_boolean())
        return Ok();
      if (!v.is_object())
        return type_error(path, v, "UDPOverTCPOptions");
      return f.nested ? check_object(v, *f.nested, path) : Ok();
    case Ty::kHeaders: {
      if (!v.is_object())
        return type_error(path, v, "badoption.HTTPHeader");
      for (const auto& [key, value] : v.items()) {
        if (auto st = check_string_list(value, child_path(path, key), true); !st)
          return st;
      }
      return Ok();
    }
    case Ty::kAny:
      return Ok();
  }
  return Ok();
}

Status check_object(const json& obj, const Fields& fields, const std::string& path,
                    std::initializer_list<std::string_view> skip) {
  if (!obj.is_object())
    return type_error(path, obj, "object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    if (std::find(skip.begin(), skip.end(), key) != skip.end())
      continue;
    const Field* match = nullptr;
    for (const auto& f : fields) {
      if (f.name == key) {
        match = &f;
        break;
      }
    }
    if (match == nullptr && !is_discriminator(key)) {
      for (const auto& f : fields) {
        if (!is_discriminator(f.name) && iequals(f.name, key)) {
          match = &f;
          break;
        }
      }
    }
    if (match == nullptr) {
      return Err(child_path(path, key) + ": json: unknown field \"" + key + "\"");
    }
    if (auto st = check_value(it.value(), *match, child_path(path, key)); !st)
      return st;
  }
  return Ok();
}

}  // namespace sbsub
