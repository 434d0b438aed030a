// Byte-level helpers for the binary rule-set format: Go-style unsigned varints
// and big-endian fixed integers, written to a buffer and read from a view.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace orvyn::ruleset {

/// Appends bytes to a growing buffer.
class ByteWriter {
 public:
  void byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void uvarint(uint64_t v);
  void u16be(uint16_t v);
  void u64be(uint64_t v);
  void bytes(std::string_view b) { out_.append(b); }
  /// uvarint length followed by the bytes.
  void str(std::string_view s);
  [[nodiscard]] const std::string& data() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

/// Reads from a byte view; every read fails cleanly at the end of input.
class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : in_(in) {}
  Result<uint8_t> byte();
  Result<uint64_t> uvarint();
  Result<uint16_t> u16be();
  Result<uint64_t> u64be();
  Result<std::string_view> bytes(size_t n);
  /// uvarint length followed by that many bytes.
  Result<std::string_view> str();
  [[nodiscard]] size_t remaining() const { return in_.size() - pos_; }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

}  // namespace orvyn::ruleset
