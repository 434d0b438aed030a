// Shadowsocks AEAD (aes-128-gcm, aes-192-gcm, aes-256-gcm,
// chacha20-ietf-poly1305) over a stream, as the protocol's clients speak it:
// a random salt per direction, an HKDF-SHA1 session key, length-prefixed
// sealed chunks, and the target address in SOCKS form as the first payload.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "stream.h"

namespace sbsub {

/// An AEAD method's parameters.
struct AeadMethod {
  const EVP_CIPHER* (*cipher)();
  size_t key_size;
};

/// The method of that name; nothing when this engine does not implement it.
std::optional<AeadMethod> find_aead_method(const std::string& name);

/// The protocol's master key: OpenSSL's EVP_BytesToKey with MD5.
std::string derive_master_key(const std::string& password, size_t key_size);
/// HKDF-SHA1 of the master key with the salt and info "ss-subkey".
std::string derive_session_key(const std::string& master, const std::string& salt);

/// One direction's sealing or opening state: the key and a little-endian
/// nonce counter incremented after every operation.
class AeadState {
 public:
  AeadState(const AeadMethod& method, const std::string& key, bool encrypt);
  ~AeadState();
  AeadState(const AeadState&) = delete;
  AeadState& operator=(const AeadState&) = delete;

  /// Appends ciphertext plus the 16-byte tag.
  void seal(std::string_view plain, std::string& out);
  /// Opens ciphertext plus tag; false when authentication fails.
  bool open(std::string_view sealed, std::string& out);

 private:
  void bump();
  EVP_CIPHER_CTX* ctx_;
  std::array<unsigned char, 12> nonce_{};
};

/// The client side of a shadowsocks connection over `inner`.
class ShadowsocksStream : public Stream {
 public:
  /// `target` is the destination in SOCKS address form, sent with the first write.
  ShadowsocksStream(std::unique_ptr<Stream> inner, const AeadMethod& method, std::string master,
                    std::string target);
  awaitable<size_t> read_some(asio::mutable_buffer buf) override;
  awaitable<void> write(asio::const_buffer buf) override;
  void shutdown_send() override { inner_->shutdown_send(); }
  void close() override { inner_->close(); }
  /// Sends the salt and the target address without waiting for payload.
  awaitable<void> send_header();

 private:
  std::unique_ptr<Stream> inner_;
  AeadMethod method_;
  std::string master_;
  std::string pending_target_;
  std::unique_ptr<AeadState> sealer_;
  std::unique_ptr<AeadState> opener_;
  std::string plain_;  // opened bytes not yet handed out
  size_t plain_pos_ = 0;
  std::string out_;
};

/// The SOCKS address form: type, address, big-endian port.
std::string socks_address(const std::string& host, uint16_t port);

}  // namespace sbsub
