/*
 * Keeps one API key, either in the system's credential store or in a member of the object, a mode
 * fixed at construction. Reading, storing and removing each take the lock and then branch on that
 * mode, and `open_key_store` picks it for the run.
 */
#include "core/curseforge/key_store.h"

#include "base/log.h"
#include "core/redact.h"
#include "platform/credentials.h"

namespace launcher_core::curseforge {

namespace {

namespace creds = launcher_platform::credentials;
constexpr std::string_view kKeyStoreLog = "launcher_core::curseforge::key";

}  // namespace

std::optional<std::string> KeyStore::read() {
  std::lock_guard lock(mu_);
  if (in_memory_) return memory_;
  auto r = creds::read(kKeyStoreService, kKeyStoreUser);
  if (!r) {
    log::warn(kKeyStoreLog, "读取 CurseForge 密钥失败", {{"error", r.error().text}});
    return std::nullopt;
  }
  // `r` tells whether the store could be read and `*r` whether it holds a key, so a missing key is
  // no failure and is not logged.
  if (*r) redact::register_secret(**r);
  return std::move(r).value();
}

Status<std::string> KeyStore::store(std::string_view key) {
  // Registration comes first, so the redactor knows the key even if storing it then fails.
  redact::register_secret(std::string(key));
  std::lock_guard lock(mu_);
  if (in_memory_) {
    memory_ = std::string(key);
    return ok_unit();
  }
  auto r = creds::store(kKeyStoreService, kKeyStoreUser, key,
                        std::string(kKeyStoreService) + " (" + std::string(kKeyStoreUser) + ")");
  if (!r) return err(r.error().text);
  return ok_unit();
}

Status<std::string> KeyStore::remove() {
  std::lock_guard lock(mu_);
  if (in_memory_) {
    memory_.reset();
    return ok_unit();
  }
  auto r = creds::remove(kKeyStoreService, kKeyStoreUser);
  if (!r) return err(r.error().text);
  return ok_unit();
}

std::shared_ptr<KeyStore> open_key_store(bool portable) {
  if (portable) return std::make_shared<KeyStore>(true);
  std::string why;
  // Availability is asked once. A store that fails later returns errors; the object does not
  // switch to memory.
  if (creds::available(&why)) return std::make_shared<KeyStore>(false);
  log::warn(kKeyStoreLog, "系统没有可用的密钥服务，CurseForge 密钥只保存在内存中，重启后需要重新填写", {{"error", why}});
  return std::make_shared<KeyStore>(true);
}

bool plausible_api_key(std::string_view key) {
  if (key.empty() || key.size() > 256) return false;
  // Space is 32 and '~' is 126, so control characters and DEL are refused. Bytes above 127 are
  // refused too, whether char is signed (below space) or not (above '~').
  for (char c : key)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace launcher_core::curseforge
