// The browser bridge's lasting identity: an Ed25519 key pair kept in the data folder
// ("bridge-key", private to the user), the same from one start of the launcher to the next.
//
// A page keeps the public key it was first served with and, before it trusts whatever answers on
// its address, asks GET /hello?nonce=<hex> for a signature over its own origin and a fresh nonce.
// Only this launcher can answer: another program on the port cannot sign, and a launcher of
// another port signs another origin. The page never needs a secret for the check, so a page of
// another program that later runs in the same origin learns nothing that would let it pass.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace launcher_app::shell {

class BridgeIdentity {
 public:
  // The key kept in `file`, or a new one written there when the file is missing or unusable (a
  // key that cannot be kept is still used for this run, and the failure logged).
  static std::shared_ptr<const BridgeIdentity> load_or_create(const std::filesystem::path& file);
  // A key for this run only (tests, a launcher without a data folder).
  static std::shared_ptr<const BridgeIdentity> ephemeral();

  ~BridgeIdentity();
  BridgeIdentity(const BridgeIdentity&) = delete;
  BridgeIdentity& operator=(const BridgeIdentity&) = delete;

  // The raw 32-byte public key as 64 lowercase hexadecimal digits.
  const std::string& public_key_hex() const { return public_hex_; }
  // The 64-byte signature of `message`, as 128 lowercase hexadecimal digits.
  std::string sign_hex(std::string_view message) const;

  struct Key;

 private:
  explicit BridgeIdentity(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
  std::string public_hex_;
};

// What /hello signs: the page's origin and its nonce, on lines of their own after a fixed label.
std::string bridge_hello_message(std::string_view origin, std::string_view nonce);

// A nonce the bridge signs: 32 to 128 hexadecimal digits.
bool valid_hello_nonce(std::string_view nonce);

}  // namespace launcher_app::shell
