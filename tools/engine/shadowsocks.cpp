#include "shadowsocks.h"

#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

#include "net_util.h"

namespace sbsub {

namespace {

constexpr size_t kTag = 16;
constexpr size_t kMaxChunk = 0x3fff;

}  // namespace

std::optional<AeadMethod> find_aead_method(const std::string& name) {
  if (name == "aes-128-gcm")
    return AeadMethod{EVP_aes_128_gcm, 16};
  if (name == "aes-192-gcm")
    return AeadMethod{EVP_aes_192_gcm, 24};
  if (name == "aes-256-gcm")
    return AeadMethod{EVP_aes_256_gcm, 32};
  if (name == "chacha20-ietf-poly1305")
    return AeadMethod{EVP_chacha20_poly1305, 32};
  return std::nullopt;
}

std::string derive_master_key(const std::string& password, size_t key_size) {
  std::string key;
  std::string prev;
  while (key.size() < key_size) {
    std::string data = prev + password;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    prev.assign(reinterpret_cast<char*>(md), len);
    key += prev;
  }
  key.resize(key_size);
  return key;
}

std::string derive_session_key(const std::string& master, const std::string& salt) {
  std::string out(master.size(), '\0');
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  size_t len = out.size();
  static const char kInfo[] = "ss-subkey";
  bool ok = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha1()) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_salt(ctx, reinterpret_cast<const unsigned char*>(salt.data()),
                                        static_cast<int>(salt.size())) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_key(ctx, reinterpret_cast<const unsigned char*>(master.data()),
                                       static_cast<int>(master.size())) > 0 &&
            EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(kInfo),
                                        sizeof kInfo - 1) > 0 &&
            EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), &len) > 0;
  EVP_PKEY_CTX_free(ctx);
  if (!ok)
    throw DialError("shadowsocks: key derivation failed");
  return out;
}

AeadState::AeadState(const AeadMethod& method, const std::string& key, bool encrypt)
    : ctx_(EVP_CIPHER_CTX_new()) {
  auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  if (!ctx_ || init(ctx_, method.cipher(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) != 1 ||
      init(ctx_, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr) !=
          1) {
    EVP_CIPHER_CTX_free(ctx_);
    throw DialError("shadowsocks: cipher initialisation failed");
  }
}

AeadState::~AeadState() {
  EVP_CIPHER_CTX_free(ctx_);
}

void AeadState::bump() {
  for (auto& b : nonce_) {
    if (++b != 0)
      break;
  }
}

void AeadState::seal(std::string_view plain, std::string& out) {
  size_t at = out.size();
  out.resize(at + plain.size() + kTag);
  auto* dst = reinterpret_cast<unsigned char*>(out.data() + at);
  int len = 0;
  int fin = 0;
  if (EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce_.data()) != 1 ||
      EVP_EncryptUpdate(ctx_, dst, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx_, dst + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, kTag, dst + plain.size()) != 1) {
    throw DialError("shadowsocks: encryption failed");
  }
  bump();
}

bool AeadState::open(std::string_view sealed, std::string& out) {
  if (sealed.size() < kTag)
    return false;
  size_t n = sealed.size() - kTag;
  size_t at = out.size();
  out.resize(at + n);
  auto* dst = reinterpret_cast<unsigned char*>(out.data() + at);
  int len = 0;
  int fin = 0;
  std::array<unsigned char, kTag> tag;
  std::memcpy(tag.data(), sealed.data() + n, kTag);
  bool ok =
      EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce_.data()) == 1 &&
      EVP_DecryptUpdate(ctx_, dst, &len, reinterpret_cast<const unsigned char*>(sealed.data()),
                        static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, kTag, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx_, dst + len, &fin) == 1;
  bump();
  if (!ok)
    out.resize(at);
  return ok;
}

std::string socks_address(const std::string& host, uint16_t port) {
  std::string out;
  if (auto ip = parse_ip_literal(host)) {
    if (ip->is_v4()) {
      out.push_back(1);
      auto b = ip->to_v4().to_bytes();
      out.append(reinterpret_cast<const char*>(b.data()), b.size());
    } else {
      out.push_back(4);
      auto b = ip->to_v6().to_bytes();
      out.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
  } else {
    if (host.size() > 255)
      throw DialError("domain name too long: " + host);
    out.push_back(3);
    out.push_back(static_cast<char>(host.size()));
    out += host;
  }
  out.push_back(static_cast<char>(port >> 8));
  out.push_back(static_cast<char>(port & 0xff));
  return out;
}

ShadowsocksStream::ShadowsocksStream(std::unique_ptr<Stream> inner, const AeadMethod& method,
                                     std::string master, std::string target)
    : inner_(std::move(inner)),
      method_(method),
      master_(std::move(master)),
      pending_target_(std::move(target)) {}

awaitable<void> ShadowsocksStream::send_header() {
  if (sealer_)
    co_return;
  co_await write(asio::const_buffer(nullptr, 0));
}

awaitable<void> ShadowsocksStream::write(asio::const_buffer buf) {
  out_.clear();
  if (!sealer_) {
    std::string salt(method_.key_size, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()));
    sealer_ = std::make_unique<AeadState>(method_, derive_session_key(master_, salt), true);
    out_ = salt;
  }
  std::string_view data(static_cast<const char*>(buf.data()), buf.size());
  std::string first;
  if (!pending_target_.empty()) {
    first = std::move(pending_target_);
    pending_target_.clear();
    size_t take = std::min(data.size(), kMaxChunk - first.size());
    first.append(data.substr(0, take));
    data.remove_prefix(take);
  }
  auto seal_chunk = [&](std::string_view chunk) {
    unsigned char len[2] = {static_cast<unsigned char>(chunk.size() >> 8),
                            static_cast<unsigned char>(chunk.size() & 0xff)};
    sealer_->seal(std::string_view(reinterpret_cast<char*>(len), 2), out_);
    sealer_->seal(chunk, out_);
  };
  if (!first.empty())
    seal_chunk(first);
  while (!data.empty()) {
    auto chunk = data.substr(0, kMaxChunk);
    seal_chunk(chunk);
    data.remove_prefix(chunk.size());
  }
  if (!out_.empty())
    co_await inner_->write(asio::buffer(out_));
}

awaitable<size_t> ShadowsocksStream::read_some(asio::mutable_buffer buf) {
  while (plain_pos_ >= plain_.size()) {
    plain_.clear();
    plain_pos_ = 0;
    if (!opener_) {
      auto salt = co_await read_exact(*inner_, method_.key_size);
      opener_ = std::make_unique<AeadState>(method_, derive_session_key(master_, salt), false);
    }
    std::string len_plain;
    auto sealed_len = co_await read_exact(*inner_, 2 + kTag);
    if (!opener_->open(sealed_len, len_plain))
      throw DialError("shadowsocks: bad length chunk");
    size_t n =
        (static_cast<uint8_t>(len_plain[0]) << 8 | static_cast<uint8_t>(len_plain[1])) & kMaxChunk;
    auto sealed = co_await read_exact(*inner_, n + kTag);
    if (!opener_->open(sealed, plain_))
      throw DialError("shadowsocks: bad payload chunk");
  }
  size_t n = std::min(buf.size(), plain_.size() - plain_pos_);
  std::memcpy(buf.data(), plain_.data() + plain_pos_, n);
  plain_pos_ += n;
  co_return n;
}

}  // namespace sbsub
