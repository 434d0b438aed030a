// Strict decoding of configuration objects against field tables, the way the
// engine's JSON decoder does it: unknown keys and wrong types are errors that
// name the dotted path of the offending key.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace sbsub {

using nlohmann::json;

/// The JSON shape a field accepts.
enum class Ty {
  kString,
  kBool,
  kUint8,
  kUint16,
  kUint32,
  kInt,
  kNumber,
  kDuration,       // "10s", "1h30m", "2d"
  kIpLiteral,      // an IP address, not a host name
  kStringList,     // one string or a list of strings
  kStringArray,    // a list of strings only
  kUint16List,     // one number or a list
  kStringOrUint,   // routing marks
  kObject,         // strictly decoded with the nested table
  kObjectList,     // a list of strictly decoded objects
  kLenientObject,  // any object, unknown keys ignored
  kResolver,       // a server tag or a lenient object
  kBoolOrObject,   // `true` or an object (udp_over_tcp)
  kHeaders,        // object of name -> string or list
  kAny,
};

struct Field;
using Fields = std::vector<Field>;

struct Field {
  std::string_view name;
  Ty ty = Ty::kString;
  const Fields* nested = nullptr;
};

/// Joins field groups into one table.
Fields join(std::initializer_list<const Fields*> groups);

/// "a.b" or "b" when the parent path is empty.
std::string child_path(const std::string& path, std::string_view key);
/// "a[3]".
std::string index_path(const std::string& path, size_t i);

/// Decodes `obj` strictly. Keys in `skip` (discriminators already read) are
/// passed over. Keys match exactly, or ignoring case like Go's decoder except
/// the discriminators `type`, `tag` and `action`.
Status check_object(const json& obj, const Fields& fields, const std::string& path,
                    std::initializer_list<std::string_view> skip = {});
/// Checks one value against a field type.
Status check_value(const json& value, const Field& field, const std::string& path);

/// Go's name of a JSON value's kind ("string", "number", "bool", "array", "object").
std::string json_kind(const json& v);
/// Error for a value of the wrong JSON kind.
Error type_error(const std::string& path, const json& v, std::string_view go_type);

/// Looks a key up the way the decoder matches struct fields (exact, then
/// ignoring case); null when absent.
const json* find_key(const json& obj, std::string_view key);

/// The strings of a listable value (a string or an array of them); other items are skipped,
/// and an absent or null value gives none.
std::vector<std::string> string_list(const json* v);

}  // namespace sbsub
