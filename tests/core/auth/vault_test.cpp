// The credential vault: in memory, and through the real Secret Service (a private keyring in the
// test run; see scripts/with-keyring).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/auth/vault.h"
#include "platform/credentials.h"

using namespace launcher_core::auth;

namespace {

void round_trip(CredentialVault& vault, const std::string& id) {
  ASSERT_TRUE(vault.remove(id).ok());
  auto none = vault.read(id);
  ASSERT_TRUE(none.ok()) << none.error().text;
  EXPECT_FALSE(none.value());
  ASSERT_TRUE(vault.store(id, "ORVI-SECRET-RT-1").ok());
  ASSERT_TRUE(vault.store(id, "ORVI-SECRET-RT-2 with spaces").ok());  // replaced
  EXPECT_EQ(vault.read(id).value(), "ORVI-SECRET-RT-2 with spaces");
  EXPECT_FALSE(vault.read(id + "x").value());
  ASSERT_TRUE(vault.remove(id).ok());
  EXPECT_FALSE(vault.read(id).value());
  EXPECT_TRUE(vault.remove(id).ok());  // removing nothing is fine
}

}  // namespace

TEST(CredentialVault, InMemoryInPortableMode) {
  auto vault = open_vault(true);
  EXPECT_EQ(vault->kind(), CredentialVault::Kind::Memory);
  round_trip(*vault, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(vault_user("abc"), "microsoft:abc");
}

TEST(CredentialVault, SecretServiceKeepsOneEntryPerAccount) {
  std::string why;
  const bool available = launcher_platform::credentials::available(&why);
  if (!available) {
    const char* required = std::getenv("ORVI_REQUIRE_SECRET_SERVICE");
    ASSERT_FALSE(required && std::string(required) == "1") << "no Secret Service in a run that needs one: " << why;
    GTEST_SKIP() << "no Secret Service on this session bus (run under scripts/with-keyring): " << why;
  }
  auto vault = open_vault(false);
  ASSERT_EQ(vault->kind(), CredentialVault::Kind::SecretService);
  round_trip(*vault, "fedcba9876543210fedcba9876543210");
  // The entry is the one other programs see: service "Orvi Launcher", user "microsoft:<id>".
  ASSERT_TRUE(vault->store("aaaa", "ORVI-SECRET-RT-X").ok());
  auto raw = launcher_platform::credentials::read("Orvi Launcher", "microsoft:aaaa");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw.value(), "ORVI-SECRET-RT-X");
  EXPECT_TRUE(vault->remove("aaaa").ok());
}
