// The succinct domain trie of the binary rule-set format: exact domains and
// domain suffixes stored as code-point-reversed keys in a level-order trie.
#pragma once

#include <string>
#include <vector>

#include "bytes.h"
#include "lib/result.h"

namespace orvyn::ruleset {

/// Exact domains and suffixes. A suffix with a leading dot matches strict
/// sub-domains only; one without matches the domain itself and sub-domains.
struct DomainLists {
  std::vector<std::string> domain;
  std::vector<std::string> domain_suffix;
};

/// Writes the trie for the lists. Version 1 files store a dotless suffix as two
/// keys; version 2 and later use one marked key.
void write_domain_trie(ByteWriter& w, const DomainLists& lists, int version);
/// Reads a trie back into sorted lists.
Result<DomainLists> read_domain_trie(ByteReader& r);

/// Reverses a UTF-8 text by code point (bytes of invalid sequences one by one).
std::string reverse_code_points(const std::string& s);

}  // namespace orvyn::ruleset
