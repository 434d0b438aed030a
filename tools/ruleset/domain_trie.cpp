#include "domain_trie.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace orvyn::ruleset {

namespace {

constexpr char kSuffixMark = '\r';  // ".x": strict sub-domains
constexpr char kRootMark = '\n';    // "x": the domain and its sub-domains

void set_bit(std::vector<uint64_t>& bm, size_t i, bool v) {
  while ((i >> 6) >= bm.size())
    bm.push_back(0);
  bm[i >> 6] |= static_cast<uint64_t>(v) << (i & 63);
}

bool get_bit(const std::vector<uint64_t>& bm, size_t i) {
  return (i >> 6) < bm.size() && ((bm[i >> 6] >> (i & 63)) & 1);
}

size_t utf8_len(unsigned char c) {
  if (c < 0x80)
    return 1;
  if ((c >> 5) == 0x6)
    return 2;
  if ((c >> 4) == 0xe)
    return 3;
  if ((c >> 3) == 0x1e)
    return 4;
  return 1;
}

std::vector<std::string> build_keys(const DomainLists& lists, int version) {
  std::set<std::string> keys;
  for (const auto& s : lists.domain_suffix) {
    if (!s.empty() && s.front() == '.') {
      keys.insert(kSuffixMark + s);
    } else if (version >= 2) {
      keys.insert(kRootMark + s);
    } else {
      keys.insert(s);
      keys.insert(std::string(1, kSuffixMark) + "." + s);
    }
  }
  for (const auto& d : lists.domain)
    keys.insert(d);
  std::vector<std::string> reversed;
  reversed.reserve(keys.size());
  for (const auto& k : keys)
    reversed.push_back(reverse_code_points(k));
  std::sort(reversed.begin(), reversed.end());
  reversed.erase(std::unique(reversed.begin(), reversed.end()), reversed.end());
  return reversed;
}

void write_words(ByteWriter& w, const std::vector<uint64_t>& words) {
  w.uvarint(words.size());
  for (auto word : words)
    w.u64be(word);
}

Result<std::vector<uint64_t>> read_words(ByteReader& r) {
  auto n = r.uvarint();
  if (!n)
    return std::move(n).take_error();
  if (*n > r.remaining() / 8)
    return Err("domain trie bitmap is longer than the data");
  std::vector<uint64_t> words;
  words.reserve(*n);
  for (uint64_t i = 0; i < *n; ++i) {
    auto word = r.u64be();
    if (!word)
      return std::move(word).take_error();
    words.push_back(*word);
  }
  return words;
}

}  // namespace

std::string reverse_code_points(const std::string& s) {
  std::vector<std::string_view> units;
  for (size_t i = 0; i < s.size();) {
    size_t n = std::min(utf8_len(static_cast<unsigned char>(s[i])), s.size() - i);
    units.emplace_back(s.data() + i, n);
    i += n;
  }
  std::string out;
  out.reserve(s.size());
  for (size_t k = units.size(); k-- > 0;)
    out.append(units[k]);
  return out;
}

void write_domain_trie(ByteWriter& w, const DomainLists& lists, int version) {
  auto keys = build_keys(lists, version);
  std::vector<uint64_t> leaves;
  std::vector<uint64_t> label_bitmap;
  std::string labels;
  struct Node {
    size_t begin, end, col;
  };
  std::vector<Node> queue;
  if (!keys.empty())
    queue.push_back({0, keys.size(), 0});
  size_t bit = 0;
  for (size_t i = 0; i < queue.size(); ++i) {
    Node node = queue[i];
    if (node.col == keys[node.begin].size()) {
      ++node.begin;
      set_bit(leaves, i, true);
    }
    for (size_t j = node.begin; j < node.end;) {
      size_t from = j;
      char label = keys[from][node.col];
      while (j < node.end && keys[j][node.col] == label)
        ++j;
      queue.push_back({from, j, node.col + 1});
      labels.push_back(label);
      set_bit(label_bitmap, bit++, false);
    }
    set_bit(label_bitmap, bit++, true);
  }
  w.byte(0);
  write_words(w, leaves);
  write_words(w, label_bitmap);
  w.str(labels);
}

Result<DomainLists> read_domain_trie(ByteReader& r) {
  auto trie_version = r.byte();
  if (!trie_version)
    return std::move(trie_version).take_error();
  auto leaves = read_words(r);
  if (!leaves)
    return std::move(leaves).take_error();
  auto bitmap = read_words(r);
  if (!bitmap)
    return std::move(bitmap).take_error();
  auto labels = r.str();
  if (!labels)
    return std::move(labels).take_error();

  // Node 0 is the root; the k-th zero bit creates node k+1 under the node
  // whose run of zeros it belongs to.
  std::vector<std::string> paths{""};
  size_t node = 0;
  size_t total_bits = bitmap->size() * 64;
  for (size_t i = 0; i < total_bits && node < paths.size(); ++i) {
    if (get_bit(*bitmap, i)) {
      ++node;
      continue;
    }
    size_t k = paths.size() - 1;
    if (k >= labels->size())
      return Err("domain trie labels are shorter than its bitmap");
    paths.push_back(paths[node] + (*labels)[k]);
  }

  std::set<std::string> exact;
  std::set<std::string> suffix;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!get_bit(*leaves, i))
      continue;
    std::string key = reverse_code_points(paths[i]);
    if (!key.empty() && (key.front() == kSuffixMark || key.front() == kRootMark)) {
      suffix.insert(key.substr(1));
    } else {
      exact.insert(key);
    }
  }
  DomainLists out;
  // A version 1 pair {x, ".x" strict} stands for the suffix x.
  for (const auto& s : suffix) {
    if (s.size() > 1 && s.front() == '.' && exact.count(s.substr(1)))
      continue;
    out.domain_suffix.push_back(s);
  }
  for (const auto& d : exact) {
    if (suffix.count("." + d)) {
      out.domain_suffix.push_back(d);
    } else {
      out.domain.push_back(d);
    }
  }
  std::sort(out.domain_suffix.begin(), out.domain_suffix.end());
  out.domain_suffix.erase(std::unique(out.domain_suffix.begin(), out.domain_suffix.end()),
                          out.domain_suffix.end());
  return out;
}

}  // namespace orvyn::ruleset
