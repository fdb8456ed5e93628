/*
 * Keeps secrets in the desktop's Secret Service through libsecret's blocking calls. Reading,
 * storing and removing all use the same schema and the same service and user attributes, so an
 * entry written by one is found by the others. Failures come back as a GError, which take_error
 * turns into the Error handed to the caller.
 */
#include "platform/credentials.h"

#include <libsecret/secret.h>

namespace launcher_platform::credentials {

namespace {

// Entries are found by two attributes, the service and the user name.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "org.orvi.Launcher.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// Takes ownership of `e` and frees it, so callers must not touch it afterwards. With a null `e`
// the text is just `what`.
Error take_error(GError* e, std::string_view what) {
  Error out{std::string(what)};
  if (e != nullptr) {
    out.text += "：";
    out.text += e->message != nullptr ? e->message : "unknown";
    g_error_free(e);
  }
  return out;
}

}  // namespace

bool available(std::string* why) {
  GError* e = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e);
  if (service == nullptr) {
    Error err = take_error(e, "无法连接系统密钥服务");
    if (why) *why = err.text;
    return false;
  }
  // The bus answered; ask the service itself once, so a bus without a Secret Service counts as
  // none.
  GError* probe = nullptr;
  GHashTable* none = g_hash_table_new(g_str_hash, g_str_equal);
  // The matches are thrown away; only whether the call set an error counts.
  GList* found = secret_service_search_sync(service, schema(), none, SECRET_SEARCH_NONE, nullptr, &probe);
  g_list_free_full(found, g_object_unref);
  g_hash_table_unref(none);
  g_object_unref(service);
  if (probe != nullptr) {
    Error err = take_error(probe, "系统密钥服务没有应答");
    if (why) *why = err.text;
    return false;
  }
  return true;
}

launcher_core::Result<std::optional<std::string>, Error> read(std::string_view service, std::string_view user) {
  // The views need not end in a null character, which the C calls require, so they are copied
  // first. The attribute list is variadic and must close with nullptr.
  const std::string s(service), u(user);
  GError* e = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &e, "service", s.c_str(), "user", u.c_str(), nullptr);
  if (e != nullptr) return launcher_core::err(take_error(e, "读取凭据失败"));
  // No secret and no error means there is no such entry, which is a success holding an empty
  // optional.
  if (secret == nullptr) return std::optional<std::string>();
  std::optional<std::string> out{std::string(secret)};
  secret_password_free(secret);
  return out;
}

launcher_core::Status<Error> store(std::string_view service, std::string_view user, std::string_view secret,
                                   std::string_view label) {
  const std::string s(service), u(user), value(secret), l(label);
  GError* e = nullptr;
  const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), value.c_str(), nullptr,
                                                 &e, "service", s.c_str(), "user", u.c_str(), nullptr);
  if (!ok || e != nullptr) return launcher_core::err(take_error(e, "保存凭据失败"));
  return launcher_core::ok_unit();
}

launcher_core::Status<Error> remove(std::string_view service, std::string_view user) {
  const std::string s(service), u(user);
  GError* e = nullptr;
  secret_password_clear_sync(schema(), nullptr, &e, "service", s.c_str(), "user", u.c_str(), nullptr);
  // Only the error is checked: the call's own result is also false when nothing matched, and that
  // counts as success here.
  if (e != nullptr) return launcher_core::err(take_error(e, "删除凭据失败"));
  return launcher_core::ok_unit();
}

}  // namespace launcher_platform::credentials
