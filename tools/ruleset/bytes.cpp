#include "bytes.h"

namespace orvyn::ruleset {

namespace {
Error eof() {
  return Err("unexpected end of rule-set data");
}
}  // namespace

void ByteWriter::uvarint(uint64_t v) {
  while (v >= 0x80) {
    byte(static_cast<uint8_t>(v) | 0x80);
    v >>= 7;
  }
  byte(static_cast<uint8_t>(v));
}

void ByteWriter::u16be(uint16_t v) {
  byte(static_cast<uint8_t>(v >> 8));
  byte(static_cast<uint8_t>(v));
}

void ByteWriter::u64be(uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8)
    byte(static_cast<uint8_t>(v >> shift));
}

void ByteWriter::str(std::string_view s) {
  uvarint(s.size());
  bytes(s);
}

Result<uint8_t> ByteReader::byte() {
  if (pos_ >= in_.size())
    return eof();
  return static_cast<uint8_t>(in_[pos_++]);
}

Result<uint64_t> ByteReader::uvarint() {
  uint64_t v = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    auto b = byte();
    if (!b)
      return std::move(b).take_error();
    if (shift == 63 && *b > 1)
      return Err("varint overflows a 64-bit integer");
    v |= static_cast<uint64_t>(*b & 0x7f) << shift;
    if ((*b & 0x80) == 0)
      return v;
  }
  return Err("varint overflows a 64-bit integer");
}

Result<uint16_t> ByteReader::u16be() {
  auto b = bytes(2);
  if (!b)
    return std::move(b).take_error();
  auto u = [&](size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>((*b)[i])); };
  return static_cast<uint16_t>((u(0) << 8) | u(1));
}

Result<uint64_t> ByteReader::u64be() {
  auto b = bytes(8);
  if (!b)
    return std::move(b).take_error();
  uint64_t v = 0;
  for (char c : *b)
    v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}

Result<std::string_view> ByteReader::bytes(size_t n) {
  if (n > remaining())
    return eof();
  auto out = in_.substr(pos_, n);
  pos_ += n;
  return out;
}

Result<std::string_view> ByteReader::str() {
  auto n = uvarint();
  if (!n)
    return std::move(n).take_error();
  return bytes(*n);
}

}  // namespace orvyn::ruleset
