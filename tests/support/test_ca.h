// A certificate authority made up at test time, and server certificates it
// signs (EC P-256, valid from an hour ago for a day).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvyn::testing {

/// A certificate and its private key, both PEM.
struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
};

class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "ORVYN Test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  /// The authority's own certificate (what a client trusts).
  [[nodiscard]] const std::string& cert_pem() const;

  /// A server certificate for these DNS names and IP addresses ("DNS:..." or "IP:..." entries).
  [[nodiscard]] TlsIdentity issue(const std::vector<std::string>& subject_alt_names) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvyn::testing
