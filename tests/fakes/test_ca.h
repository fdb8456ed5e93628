// A certificate authority made at test time with OpenSSL, and server certificates it signs.
// Fakes serve TLS with a certificate of this authority (subject alternative names cover the real
// host names a test uses, plus localhost and 127.0.0.1); the client under test is told to trust
// the authority's certificate (ca_pem() / ca_file()). Nothing is read from or written to the
// system's trust store.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvi_test {

struct ServerCert {
  std::string cert_pem;  // the server certificate followed by nothing else (the CA is not sent)
  std::string key_pem;   // PKCS#8 private key
};

class TestCa {
 public:
  // A new authority with a fresh P-256 key, valid from an hour ago for two days.
  explicit TestCa(std::string common_name = "Orvi Test Authority");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& ca_pem() const { return ca_pem_; }
  // The authority's certificate written once to a temporary file (removed with the authority).
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // A server certificate for the given names (IP literals become IP names); "localhost" and IP
  // 127.0.0.1 are always added.
  ServerCert issue(const std::vector<std::string>& dns_names) const;

  // The authority every test of the process can share (made on first use).
  static const TestCa& shared();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string ca_pem_;
  std::filesystem::path ca_file_;
};

}  // namespace orvi_test
