// The JSON source form of a rule set: {"version":N,"rules":[headless rules]}.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "lib/result.h"
#include "srs.h"

namespace orvyn::ruleset {

/// Parses a source document; unknown keys and wrong types are errors.
Result<RuleSet> parse_source(const nlohmann::json& doc);
/// Parses one headless rule (also used for inline rule sets).
Result<Rule> parse_headless_rule(const nlohmann::json& rule);
/// The source document of a rule set.
nlohmann::json to_source(const RuleSet& set);

}  // namespace orvyn::ruleset
